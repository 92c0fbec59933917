/*
 * Destroys the report and meter, then nulls both so a second call deletes nothing.
 */
#include "morrowfen/drawing/ViewContex.h"

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"

void CViewContex::Clear()
{
    delete m_pReport;
    m_pReport = nullptr;
    delete m_pProgressMeter;
    m_pProgressMeter = nullptr;
}
