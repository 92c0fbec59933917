#include "corvane/frame/PressyardApp.h"
#include "corvane/shell/LogManager.h"

#include "corvane/dialogs/config/BomAllSettingDlg.h"
#include "corvane/dialogs/config/BomSettingDlg.h"
#include "corvane/dialogs/config/BomTableSetDlg.h"
#include "corvane/dialogs/config/DrawingSetDlg.h"
#include "corvane/dialogs/output/FrameListDlg.h"
#include "corvane/dialogs/output/PageSetDlg.h"
#include "corvane/dialogs/output/PaperListDlg.h"
#include "corvane/dialogs/output/PdfOrPltOutputSetingsDlg.h"
#include "corvane/dialogs/output/ScaleListDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/PdfReadSettingsDlg.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/printing/ViewRenderer.h"
#include "corvane/shell/AppMessage.h"
#include "corvane/shell/BackgroundIdle.h"
#include "corvane/shell/ErrorWarningCode.h"
#include "corvane/shell/HostCallbacks.h"
#include "corvane/shell/KestrinProgressMeter.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "quillstone/reader/OfdTemplateAhead.h"
#include "quillstone/reader/PDFUserPreference.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QMessageBox>
#include <QThread>
#include <QThreadPool>

namespace
{
void ShowReportInMainFrame(const CReport* pReport)
{
    if (CMainFrame* pFrame = TheMainFrame())
        pFrame->ShowReport(pReport);
}

// The menu font gets at least 13 pixels of text height.
void EnsureMinimumMenuFont()
{
    QFont font = QApplication::font("QMenu");
    const QFontInfo info(font);
    const int nHeight = MinimumMenuFontHeight(info.pixelSize(), info.pixelSize());
    if (nHeight != info.pixelSize())
    {
        font.setPixelSize(nHeight);
        QApplication::setFont(font, "QMenu");
        QApplication::setFont(font, "QMenuBar");
    }
}

// Qt's raster engine hands the parts of a large fill to its global thread pool and waits for them inside the
// paint. On a busy machine each of those threads waits for a core, and the paint for the last of them: with
// one thread the window waits once. Nothing of the program's own runs on that pool.
void KeepPaintsToOneHelperThread()
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}
} // namespace

void FillDefaultPrintSettings()
{
    QString strFolder;
    const bool bFolder = CSharedGlobals::GetPersonalWorkFoldPath(eSettingsFolder, strFolder, 0) != 0;
    if (bFolder && QFileInfo(strFolder + QStringLiteral("/ LastSettings/PrintSettingConfig.xml")).isFile())
        return;
    CPrintSettingConfig& config = MainUserPreference::m_cPrintSettingConfig;
    config.m_nHGap = 2;
    config.m_nVGap = 10;
    config.m_bDeflate = 1;
    config.m_nLeftDeflate = 60;
    config.m_nRightDeflate = 60;
    config.m_nTopDeflate = 0;
    config.m_nBottomDeflate = 0;
    config.m_nArrangeSortMode = 1;
}

CPressyardApp::CPressyardApp()
{
    CSharedGlobals::GetAppPath(m_strProgramFolder);
}

CPressyardApp::~CPressyardApp()
{
    if (m_bStarted)
        ExitInstance();
}

void CPressyardApp::MessageBox(const QString& strText, const QString& strCaption)
{
    QMessageBox::critical(nullptr, strCaption, strText);
}

bool CPressyardApp::InitInstance(const QStringList& arguments)
{
    m_bStarted = true;
    bool bWatched = false;
    CViewRenderer::Init();

    OnStartupStep("launcher");
    QString strProductName;
    if (GetProductGlobalName(strProductName))
    {
        CSharedGlobals::SetAutoUpdProductGlobalName(strProductName);
        QString strAppPath;
        CSharedGlobals::GetAppPath(strAppPath);
        if (RegisterWithLauncher(strProductName, strAppPath))
            bWatched = TheLauncherRegistration().BeginWatchedStart();
    }

    OnStartupStep("menu font");
    EnsureMinimumMenuFont();
    KeepPaintsToOneHelperThread();

    OnStartupStep("language");
    const QString strLibrary = CLanguageResources::LibraryPath(m_strProgramFolder);
    if (m_language.Load(strLibrary))
    {
        CSharedGlobals::SetResourceInstance(&m_language);
    }
    else
    {
        MessageBox(QStringLiteral("Can't load ") + strLibrary, QStringLiteral("Brelmont Soft"));
        CSharedGlobals::SetResourceInstance(&BuiltInStringTable());
    }

    OnStartupStep("error codes");
    RegisterErrorWarningCodes();

    OnStartupStep("profile");
    QString strProfile;
    GetCurrentRegistryProfileName(strProfile);
    SetCurrentRegistryProfileName(strProfile);

    OnStartupStep("host call-backs");
    InstallHostCallbacks();

    OnStartupStep("preferences");
    MainUserPreference::readFromRegistry();
    FillDefaultPrintSettings();
    PDFUserPreference::readFromRegistry();
    // The print log the settings name (the office's server, or the user's own file when none).
    CLogManager::SetDatabasePath(MainUserPreference::m_strPrintLogLocation);
    // A user who has taken OFD invoices before gets the workers that write them ready while the window comes
    // up (on a thread of their own); one who never has starts nothing.
    if (!MainUserPreference::m_strLastOfdInvoice.Value().isEmpty())
        COfdTemplateAhead::Start(MainUserPreference::m_strLastOfdInvoice);

    OnStartupStep("main frame");
    m_pMainFrame = std::make_unique<CMainFrame>();
    if (!m_pMainFrame->Create(m_nProcessors))
    {
        m_pMainFrame.reset();
        return false;
    }
    m_pMainFrame->SetProgramTitle(LoadResString(278));
    m_pMainFrame->SetDialogOpener(ID_PRINT_SETTINGS, [](QWidget* pParent)
                                  { return CPageSetDlg(pParent).exec() == QDialog::Accepted ? 1 : 0; });
    m_pMainFrame->SetDialogOpener(
        ID_PRINTER_PAPERS,
        [](QWidget* pParent) { return CCurSetPageSizeDlg(pParent).exec() == QDialog::Accepted ? 1 : 0; });
    m_pMainFrame->SetDialogOpener(ID_EXTRACTION_TABLES,
                                  [](QWidget* pParent)
                                  {
                                      CCurDrawingSetDlg dialog(MainUserPreference::m_cInforKestrinConfig,
                                                               pParent);
                                      return dialog.exec() == QDialog::Accepted ? 1 : 0;
                                  });
    m_pMainFrame->SetDialogOpener(ID_CONFIG_SET_MANAGER, [](QWidget* pParent)
                                  { return CBomSettingDlg(pParent).exec() == QDialog::Accepted ? 1 : 0; });
    m_pMainFrame->SetDialogOpener(
        ID_SHEET_FORMAT_LIST,
        [](QWidget* pParent) { return CCurFrameListEditDlg(pParent).exec() == QDialog::Accepted ? 1 : 0; });
    m_pMainFrame->SetDialogOpener(
        ID_SCALE_LIST,
        [](QWidget* pParent) { return CCurScaleListEditDlg(pParent).exec() == QDialog::Accepted ? 1 : 0; });
    m_pMainFrame->SetDialogOpener(
        ID_BOM_DEFINITIONS,
        [](QWidget* pParent) { return CCurBomTableSetDlg(pParent).exec() == QDialog::Accepted ? 1 : 0; });
    // The configuration dialogs' project mode works on the active task's project.
    CMainFrame* pFrame = m_pMainFrame.get();
    auto activeProject = [pFrame]() -> CInforProject*
    {
        CTaskDocument* pDocument = pFrame->GetActiveTaskDocument();
        return pDocument ? pDocument->GetProject() : nullptr;
    };
    CBomAllSettingDlg::SetActiveProjectGetter(activeProject);
    CBomSettingDlg::SetActiveProjectGetter(activeProject);
    m_pMainFrame->m_fnNewTaskSettings = [this](QWidget* pParent) { return RunNewTaskSettings(pParent); };
    CPdfOrPltOutputSetingsDlg::InstallAsPltOpener();
    PDFUserPreference::m_pfnEditPdfSetting = &CPdfReadSettingsDlg::Edit;
    m_pMainFrame->SetDialogOpener(ID_OUTPUT_LOCATION,
                                  [](QWidget* pParent)
                                  {
                                      CPdfOrPltOutputSetingsDlg dialog(
                                          1, &MainUserPreference::m_cPrintSettingConfig, nullptr,
                                          MainUserPreference::m_nFileOutputTimeout, pParent);
                                      return dialog.exec() == QDialog::Accepted ? 1 : 0;
                                  });
    SetReportShower(&ShowReportInMainFrame);

    OnStartupStep("command line");
    ProcessCommandLine(arguments);

    OnStartupStep("show");
    if (!m_pMainFrame->RestoreLayout())
        m_pMainFrame->PlaceAtFirstStart();
    m_pMainFrame->show();
    CSharedGlobals::SetMainThreadID(
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(QThread::currentThreadId())));
    if (bWatched)
        TheLauncherRegistration().EndWatchedStart(true);
    return true;
}

int CPressyardApp::RunNewTaskSettings(QWidget* pParent)
{
    return CPageSetDlg(pParent).exec() == QDialog::Accepted ? 1 : 0;
}

bool CPressyardApp::ProcessCommandLine(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return m_pMainFrame->NewTask() != nullptr;
    // A task file that cannot be opened leaves the user with a new task and the reason, not with nothing.
    QString strError;
    if (m_pMainFrame->OpenTask(arguments.first(), &strError))
        return true;
    MessageBox(strError, LoadResString(278));
    m_pMainFrame->NewTask();
    return false;
}

int CPressyardApp::ExitInstance()
{
    if (!m_bStarted)
        return 0;
    m_bStarted = false;
    SetReportShower(nullptr);
    CBomAllSettingDlg::SetActiveProjectGetter(nullptr);
    CBomSettingDlg::SetActiveProjectGetter(nullptr);
    PDFUserPreference::m_pfnEditPdfSetting = nullptr;
    m_pMainFrame.reset();
    CViewRenderer::Term();
    MainUserPreference::writeToRegistry();
    PDFUserPreference::writeToRegistry();
    PDFUserPreference::OnBeforeExitApp();
    CSharedGlobals::SetResourceInstance(nullptr);
    m_language.Unload();
    return 0;
}
