#include "corvane/printing/ExportSession.h"

#include "corvane/printing/OutputNames.h"
#include "corvane/shell/DesktopOpener.h"
#include "corvane/shell/KestrinProgressMeter.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/LogManager.h"
#include "corvane/shell/PressyardProject.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>

namespace
{
int& RunCounter()
{
    static int nCount = 0;
    return nCount;
}

int& WaitingRunCounter()
{
    static int nCount = 0;
    return nCount;
}

// The project's settings object of that kind for writing, or the application's defaults.
template <class Config> QvSmartPtr<Config> OpenSettings(CPressyardProject* pProject, CInforDbObjectID id)
{
    if (pProject)
    {
        QvSmartPtr<Config> config(id.SafeOpenObject(QvDw::eWrite));
        if (config)
            return config;
    }
    return QvSmartPtr<Config>();
}

CPrintSettingConfig& PrintSettings(CPressyardProject* pProject, QvSmartPtr<CPrintSettingConfig>& holder)
{
    if (pProject)
        holder = OpenSettings<CPrintSettingConfig>(pProject, pProject->PrintSettingConfig());
    return holder ? *holder : MainUserPreference::m_cPrintSettingConfig;
}

CPdfConvertConfig& PdfSettings(CPressyardProject* pProject, QvSmartPtr<CPdfConvertConfig>& holder)
{
    if (pProject)
        holder = OpenSettings<CPdfConvertConfig>(pProject, pProject->PdfConvertConfig());
    return holder ? *holder : MainUserPreference::m_cPdfConvertConfig;
}
} // namespace

void OpenFolderOnDesktop(const QString& strFolder, QObject* pContext,
                         const std::function<void(const QString&)>& fnWhyNot)
{
    OpenOnDesktop(strFolder, pContext,
                  [strFolder, fnWhyNot]
                  {
                      if (fnWhyNot)
                          fnWhyNot(OutputText(41214, u"无法打开文件夹%s：没有可以打开文件夹的程序")
                                       .replace(QLatin1String("%s"), strFolder));
                  });
}

int CExportSession::GetRunCount()
{
    return RunCounter() + WaitingRunCounter();
}

void CExportSession::CountWaitingRun(bool bWaiting)
{
    WaitingRunCounter() = std::max(WaitingRunCounter() + (bWaiting ? 1 : -1), 0);
}

void CExportSession::LetWindowPaint()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString CExportSession::BusyText()
{
    return LoadResString(IDS_OUTPUT_BUSY);
}

void CExportSession::QueueForPrintCommand()
{
    Reset();
    CPressyardProject* pProject = view->GetProject();
    QvSmartPtr<CPrintSettingConfig> holder;
    const int nTaskType = pProject ? pProject->TaskType : QvOutputKind::Printer;
    if (nTaskType == QvOutputKind::Pdf)
        AddKind(3);
    else if (PrintSettings(pProject, holder).m_bPrintToPltFile)
        AddKind(1);
    else
        AddKind(4);
}

void CExportSession::Reset()
{
    kinds.clear();
    folders.clear();
    current = kinds.end();
}

void CExportSession::AddKind(int nKind)
{
    kinds.push_back(nKind);
}

void CExportSession::AddOutputFolder(const QString& strFolder)
{
    if (openFolders && !folders.contains(strFolder, Qt::CaseInsensitive))
        folders.append(strFolder);
    openFolders = 0;
}

void CExportSession::OpenOutputFolders()
{
    for (const QString& strFolder : folders)
        view->OpenFolder(strFolder);
}

void CExportSession::Begin()
{
    view->ClearUserAbort();
    finished = 0;
    CPressyardProject* pProject = view->GetProject();
    savedTaskType = pProject ? pProject->TaskType : QvOutputKind::Printer;
    {
        QvSmartPtr<CPrintSettingConfig> holder;
        savedPrintToPlt = PrintSettings(pProject, holder).m_bPrintToPltFile;
    }

    RunCounter() = std::max(RunCounter(), 0) + 1;
    {
        CKestrinReport report;
        CKestrinContex context;
        context.m_pProject = pProject;
        context.m_pReport = &report;
        CLogManager::EnterRun(&context);
        m_bLogEntered = true;
    }

    {
        QString strTemp;
        GetTempOutputFolder(strTemp);
        ShareTempOutputFolder(strTemp, MainUserPreference::m_bClearTmpFileWhileBeginExport);
    }

    current = kinds.begin();
    bool bAborted = false;
    if (!kinds.empty())
    {
        // Opening the run's log and arranging are each a long turn of the window's thread; no input is
        // taken in between, as below.
        LetWindowPaint();
        RunCurrentKind();
        bAborted = !view->AbortProc();
    }
    if ((kinds.empty() || bAborted) && !finished)
        Finish(false);
}

void CExportSession::RunCurrentKind()
{
    if (current == kinds.end())
        return;
    ClearVersionFolderMap();
    CPressyardProject* pProject = view->GetProject();
    const int nKind = *current;
    if (nKind == 3)
    {
        QvSmartPtr<CPdfConvertConfig> holder;
        openFolders = PdfSettings(pProject, holder).m_bAutoOpenPDFFilePath ? 1 : 0;
        if (pProject)
            pProject->TaskType = QvOutputKind::Pdf;
    }
    else if (nKind == 1)
    {
        QvSmartPtr<CPrintSettingConfig> holder;
        CPrintSettingConfig& settings = PrintSettings(pProject, holder);
        openFolders = settings.m_bAutoOpenPLTFilePath ? 1 : 0;
        if (pProject)
            pProject->TaskType = QvOutputKind::Printer;
        settings.m_bPrintToPltFile = 1;
    }
    if (nKind == 1 || nKind == 3 || nKind == 4)
    {
        view->Arrange();
        // The arranging and the pass's start are each a long turn of the window's thread: what the first
        // changed is painted before the second, and no input is taken before the pass holds the window.
        LetWindowPaint();
        view->OnFilePrint();
        return;
    }
    // No pass writes DWG files: the user hears so, and a run that waited here would keep the program
    // from printing or ending until the next print command.
    if (nKind == 2)
        view->OutputLine(LoadResString(IDS_NO_DWG_OUTPUT));
    StepDone();
}

void CExportSession::StepDone()
{
    bool bOpen = false;
    if (!finished)
    {
        if (current != kinds.end())
            ++current;
        const bool bGoOn = view->AbortProc() != 0;
        if (bGoOn && current != kinds.end())
        {
            RunCurrentKind();
            return;
        }
        bOpen = bGoOn;
    }
    Finish(bOpen);
}

void CExportSession::Finish(bool bOpenFolders)
{
    CPressyardProject* pProject = view->GetProject();
    QvSmartPtr<CPrintSettingConfig> holder;
    CPrintSettingConfig& settings = PrintSettings(pProject, holder);
    const int nTaskType = pProject ? pProject->TaskType : QvOutputKind::Printer;
    if (nTaskType != savedTaskType || settings.m_bPrintToPltFile != savedPrintToPlt)
    {
        if (pProject)
            pProject->TaskType = savedTaskType;
        settings.m_bPrintToPltFile = savedPrintToPlt;
        view->Arrange();
    }
    if (bOpenFolders)
        OpenOutputFolders();
    if (m_bLogEntered)
    {
        RunCounter() = std::max(RunCounter() - 1, 0);
        CKestrinReport report;
        CKestrinContex context;
        context.m_pProject = pProject;
        context.m_pReport = &report;
        CLogManager::LeaveRun(&context);
        m_bLogEntered = false;
        if (report.nRecords() > 0)
            view->ShowLogRecords(report);
    }
    Reset();
    finished = 1;
}
