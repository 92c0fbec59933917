#pragma once

#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PredefineDrawingFormList.h"
#include "morrowfen/settings/PreferenceKey.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "morrowfen/settings/ProportionList.h"
#include "morrowfen/settings/RegistryPreference.h"

#include <QVariant>

#include <span>

// The application-wide defaults: the preferences kept under the key "Config" of the current profile and
// the default settings objects that a new task starts from, kept in the set " LastSettings". Static members
// only; the host reads everything at start-up (after installing its call-backs) and writes it back at
// shut-down. Used on the user-interface thread; the preview's renderer reads the task type and the default
// print and PDF settings.
class MainUserPreference
{
public:
    MainUserPreference() = delete;

    // Opens (creating) the preference key, reads the preferences and loads the default settings objects.
    static void readFromRegistry();
    // Writes the preferences (deleting those equal to their defaults) and saves the settings objects.
    static void writeToRegistry();
    // The current value of a preference by its value name (letter case ignored): 0, or -1 with value
    // untouched.
    static int GetPreferenceValue(const QString& strKey, QVariant& value);

    // Ids of the default settings objects; they open once readFromRegistry has bound them.
    static CInforDbObjectID ProportionList() { return CInforDbObjectID(&m_stubProportionList); }
    static CInforDbObjectID PredefineDrawingFormList()
    {
        return CInforDbObjectID(&m_stubPredefineDrawingFormList);
    }
    static CInforDbObjectID PrintSettingConfig() { return CInforDbObjectID(&m_stubPrintSettingConfig); }
    static CInforDbObjectID PdfConvertConfig() { return CInforDbObjectID(&m_stubPdfConvertConfig); }
    static CInforDbObjectID CandidatePaperList() { return CInforDbObjectID(&m_stubCandidatePaperList); }
    static CInforDbObjectID InforKestrinConfig() { return CInforDbObjectID(&m_stubInforKestrinConfig); }
    static CInforDbObjectID BomConfig() { return CInforDbObjectID(&m_stubBomConfig); }

    static IntPreference m_nTaskType;
    static BooleanPreference m_bDigInformation;
    static IntPreference m_nShowPrintOptionDlg;
    static StringPreference m_strDefaultAddFilePath;
    static StringPreference m_strCurrentIndustry;
    static BooleanPreference m_bRemoveDrawingFromDocSynchronously;
    static BooleanPreference m_bShowSettingDlgWhileNewTask;
    static BooleanPreference m_bShowDrawingExportProgressDlg;
    static StringPreference m_strTmpFileDirectory;
    static IntPreference m_nFileOutputTimeout;
    static BooleanPreference m_bClearTmpFileWhileBeginExport;
    static BooleanPreference m_bDisablePrintLog;
    static IntPreference m_nFileRehandleOption;
    // Where the print log is kept: empty for the user's own file, or a postgresql:// location that an
    // office's machines share (never with a password in it: libpq reads it from a password file).
    static StringPreference m_strPrintLogLocation;
    // An OFD invoice the user took in last (empty for a user who never has): the window's start gets the
    // workers that write OFD files ready with it, before the next intake of them.
    static StringPreference m_strLastOfdInvoice;

    // The default settings objects, in the order they are loaded and saved.
    static CProportionList m_cProportionList;
    static CPredefineDrawingFormList m_cPredefineDrawingFormList;
    static CCandidatePaperList m_cCandidatePaperList;
    static CPrintSettingConfig m_cPrintSettingConfig;
    static CPdfConvertConfig m_cPdfConvertConfig;
    static CInforKestrinConfig m_cInforKestrinConfig;
    static CBOMConfig m_cBomConfig;

private:
    struct DefaultObject
    {
        CSettingConfig* m_pObject;
        CInforDbStub* m_pStub;
    };
    static std::span<const DefaultObject> DefaultObjects();

    static PreferenceKey m_preferenceKey;
    static CInforDbStub m_stubProportionList;
    static CInforDbStub m_stubPredefineDrawingFormList;
    static CInforDbStub m_stubCandidatePaperList;
    static CInforDbStub m_stubPrintSettingConfig;
    static CInforDbStub m_stubPdfConvertConfig;
    static CInforDbStub m_stubInforKestrinConfig;
    static CInforDbStub m_stubBomConfig;
};
