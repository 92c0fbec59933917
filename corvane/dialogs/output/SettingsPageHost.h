#pragma once

#include <QString>

class CCandidatePaperList;
class CPdfConvertConfig;
class CPrintSettingConfig;
class CProportionList;

// What a settings page needs of the configuration-set dialog that hosts it: the set it edits, the
// active task's own settings objects when the dialog edits the current task, and the working bundle
// that takes the pages' objects when the dialog keeps their edits itself. The host owns everything the
// pointers reach; a page without a host works on the application-wide defaults.
struct CSettingsPageHost
{
    // Empty: the set in use, " LastSettings".
    QString m_strSetName;
    bool m_bCurrentProject = false;
    // The active task's objects and its configuration set; null pointers when there is no active task.
    CPrintSettingConfig* m_pTaskPrint = nullptr;
    CCandidatePaperList* m_pTaskPapers = nullptr;
    CPdfConvertConfig* m_pTaskPdf = nullptr;
    CProportionList* m_pTaskScales = nullptr;
    QString m_strTaskIndustry;
    bool m_bKeepInBundle = false;
    CPrintSettingConfig* m_pBundlePrint = nullptr;
    CCandidatePaperList* m_pBundlePapers = nullptr;
    CPdfConvertConfig* m_pBundlePdf = nullptr;
    CProportionList* m_pBundleScales = nullptr;
};
