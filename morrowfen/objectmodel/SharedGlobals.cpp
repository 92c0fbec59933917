#include "morrowfen/objectmodel/SharedGlobals.h"

int CSharedGlobals::m_nLastErrorCode = 0;
