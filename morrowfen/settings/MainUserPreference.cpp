#include "morrowfen/settings/MainUserPreference.h"

CProportionList MainUserPreference::m_cProportionList;
CPredefineDrawingFormList MainUserPreference::m_cPredefineDrawingFormList;
