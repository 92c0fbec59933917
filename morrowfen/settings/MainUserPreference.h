#pragma once

#include "morrowfen/settings/PredefineDrawingFormList.h"
#include "morrowfen/settings/ProportionList.h"

// The application-wide defaults: registry preferences and the default settings objects that a new task
// starts from. Static members only, read and written on the user-interface thread.
class MainUserPreference
{
public:
    MainUserPreference() = delete;

    static CProportionList m_cProportionList;
    static CPredefineDrawingFormList m_cPredefineDrawingFormList;
};
