#pragma once

#include "morrowfen/settings/MainUserPreference.h"

// The application's extraction tables as start-up leaves them when the user has no saved set: the built-in
// title block and parts list. A new task's product structure takes its columns from them. Restores the
// tables the test found.
class BuiltInTables
{
public:
    BuiltInTables() : m_saved(MainUserPreference::m_cInforKestrinConfig)
    {
        MainUserPreference::m_cInforKestrinConfig.Initial(1);
    }
    BuiltInTables(const BuiltInTables&) = delete;
    BuiltInTables& operator=(const BuiltInTables&) = delete;
    ~BuiltInTables() { MainUserPreference::m_cInforKestrinConfig = m_saved; }

private:
    CInforKestrinConfig m_saved;
};
