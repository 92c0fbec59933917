/*
 * Builds the main window's menus, bars and panes, holds each task in an MDI sub-window, and routes
 * commands through OnCommand to the frame, a dialog or the active task's batch print view. Files
 * taken in go through QueueFile to the scheduler's workers; their results come back as messages in
 * event(), where OnTaskDone hands over one file and OnTasksFinished queues closing steps that run
 * one per turn of the event loop. Feed, finish steps, scheduler and renderer together decide
 * whether the frame is busy, and commands that need a settled task ask EnsureBackgroundIdle first.
 * Create has to run before the bars, timers and panes are used.
 */
#include "corvane/frame/MainFrame.h"

#include "corvane/dialogs/task/AddFileDialog.h"
#include "corvane/dialogs/task/BrowseFileDlg.h"
#include "corvane/dialogs/task/PrintSumDlg.h"
#include "corvane/dialogs/task/ProjectPackagingDlg.h"
#include "corvane/frame/AboutDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/FrameExportProgress.h"
#include "corvane/frame/FrameSettings.h"
#include "corvane/frame/IconTheme.h"
#include "corvane/frame/MenuPruning.h"
#include "corvane/frame/OutputWnd.h"
#include "corvane/frame/ProgressDialogs.h"
#include "corvane/frame/StatusBarCancel.h"
#include "corvane/frame/SteadyProgressBar.h"
#include "corvane/frame/TablePanesHost.h"
#include "corvane/frame/TaskChildFrame.h"
#include "corvane/frame/TaskTreeFrameHost.h"
#include "corvane/panes/DrawingPropGridCtrl.h"
#include "corvane/panes/InforProperViewBar.h"
#include "corvane/panes/InforTableViewBar.h"
#include "corvane/panes/PaneFeeds.h"
#include "corvane/panes/PropertiesWnd.h"
#include "corvane/panes/tasktree/ConfirmDialogs.h"
#include "corvane/panes/tasktree/DrawingView.h"
#include "corvane/printing/ExportSession.h"
#include "corvane/printing/ViewRenderer.h"
#include "corvane/shell/AppMessage.h"
#include "corvane/shell/DesktopOpener.h"
#include "corvane/shell/KestrinProgressMeter.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardTaskDocument.h"
#include "corvane/shell/TaskDocument.h"
#include "corvane/shell/ThemeIcon.h"
#include "corvane/tables/ProductStructureView.h"
#include "corvane/tables/TableViewBase.h"
#include "corvane/tables/TaskTabsHost.h"
#include "corvane/views/SheafrunView.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "quillstone/reader/PDFUserPreference.h"
#include "quillstone/reader/PdfBoundedWork.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace
{
// The task tree shows the active task anew after the frame changed it.
void RefillTaskTree(CMainFrame* pFrame)
{
    // Until CreatePanes has made the tree and its host, one of the two lookups gives null and
    // nothing is filled. The host is found as a child object of the frame, since no member keeps
    // it.
    CTaskTreeLink* pTree = TheTaskTree();
    auto* pHost = pFrame->findChild<CTaskTreeFrameHost*>();
    if (pTree && pHost)
        pTree->FillTree(pHost->ActiveDocument(), 1);
}

// Set near the end of Create by the first frame that gets there, and cleared by that frame's
// destructor, so TheMainFrame() answers null before and after. A second frame does not take the
// place of the first.
CMainFrame* g_pMainFrame = nullptr;

// The output kinds of command 32966, asked with the choice dialog.
bool AskOutputTypes(QWidget* pParent, int& nKinds)
{
    // False means cancelled and leaves nKinds as it was, so the caller has to look at the result
    // before it uses the kinds.
    CSelectOutputTypeDlg dialog(pParent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // One bit per kind: PDF 1, PLT 2, DWG 4. PDF and DWG ticked together give 5; nothing ticked
    // gives 0, still with a true result.
    nKinds = (dialog.m_bPdf ? 1 : 0) | (dialog.m_bPlt ? 2 : 0) | (dialog.m_bDwg ? 4 : 0);
    return true;
}

// Commands that touch no task: panes, windows, help.
bool IsHarmlessDuringOutput(int nId)
{
    // Asked by OnCommand while an export session runs. An id that is not listed is refused then,
    // unless the active batch print view claims it, so a new command that leaves the tasks alone
    // has to be added here to stay usable during output.
    switch (nId)
    {
    case ID_VIEW_PROPERTIES:
    case ID_VIEW_INFOR_TABLES:
    case ID_VIEW_OUTPUT:
    case ID_VIEW_INVOICE_LIST:
    case ID_VIEW_NODE_PROPERTIES:
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE_HORZ:
    case ID_APP_ABOUT:
    case ID_HELP:
        return true;
    default:
        return false;
    }
}

// The program's own file dialog, so that it looks and answers alike wherever it runs; the chosen path of a
// task file, with the task files' extension, or empty when cancelled.
QString AskTaskFilePath(QWidget* pParent, const QString& strProposed, bool bSave)
{
    // Opening is settled inside this branch; the dialog below it serves saving. Both give an empty
    // path for a cancel, and the callers test for that.
    if (!bSave)
    {
        // The add-invoices dialog without its preview: it lists and opens files whose names are not UTF-8.
        CAddFileDialog dialog(QString(), pParent);
        dialog.PreviewFrame()->hide();
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(LoadResString(IDS_TASK_FILE_FILTER));
        dialog.setDefaultSuffix(QStringLiteral("qzt"));
        dialog.setObjectName(QStringLiteral("OpenTaskDialog"));
        // An accepted dialog without a file is treated as a cancel, because first() must not be
        // called on an empty list.
        if (dialog.exec() != QDialog::Accepted || dialog.ChosenFiles().isEmpty())
            return {};
        return dialog.ChosenFiles().first();
    }
    QFileDialog dialog(pParent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(bSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(bSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(LoadResString(IDS_TASK_FILE_FILTER));
    dialog.setDefaultSuffix(QStringLiteral("qzt"));
    dialog.setObjectName(bSave ? QStringLiteral("SaveTaskDialog") : QStringLiteral("OpenTaskDialog"));
    // Each '*' is taken out of the proposed name before the extension is added, so "July*" is
    // offered as "July" with the task files' extension. Without a proposal the name field stays
    // empty.
    if (bSave && !strProposed.isEmpty())
        dialog.selectFile(QString(strProposed).remove(u'*') + QString::fromUtf16(kTaskFileExtension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    QString strPath = dialog.selectedFiles().first();
    // The dialog's default suffix is added to names that have none. A name typed with another
    // ending, such as "july.txt", gets the extension appended here, while one that carries it in
    // capitals is left alone.
    if (bSave && !strPath.endsWith(QString::fromUtf16(kTaskFileExtension), Qt::CaseInsensitive))
        strPath += QString::fromUtf16(kTaskFileExtension);
    return strPath;
}

// The extensions a dropped file may have (its last four characters, in lower case).
const char16_t* const g_droppedExtensions[] = {u".dwg", u".dxf", u".plt", u".emf", u".pdf", u".kmg",
                                               u".gxk", u".kmt", u".kmi", u".prj", u".bom", u".ijs",
                                               u".out", u".ksd", u".chs", u".xml", u".cha", u".ofd"};

bool IsDroppableFile(const QString& strPath)
{
    // Exactly four characters are compared: "plan.DWG" gives ".dwg" and passes, "list.json" gives
    // "json" and fails. An entry of the list must therefore be a dot and three characters in lower
    // case; a longer one could never match.
    const QString strTail = strPath.right(4).toLower();
    return std::any_of(std::begin(g_droppedExtensions), std::end(g_droppedExtensions),
                       [&](const char16_t* lpsz) { return strTail == QString::fromUtf16(lpsz); });
}

QString CodeText(int nCode)
{
    // A code without a resource id, or one whose resource text is empty, falls back to the text
    // that CSharedGlobals gives for the code itself, so a gap in the language resources does not
    // leave an empty line.
    const int nId = CSharedGlobals::ResourceIDFromErrorWarningCode(nCode);
    const QString strText = nId ? LoadResString(nId) : QString();
    return strText.isEmpty() ? CSharedGlobals::GlobalStringFromErrorWarningCode(nCode) : strText;
}

// "%d" and "%s" of a resource text, filled in order.
QString FormatResString(QString strFormat, const QStringList& args)
{
    // nFrom moves past each argument put in, so a '%' inside an argument is not taken for the next
    // placeholder: "Read %d of %s" with "3" and "50%d" gives "Read 3 of 50%d".
    qsizetype nFrom = 0;
    for (const QString& strArg : args)
    {
        qsizetype nAt = strFormat.indexOf(u'%', nFrom);
        // Passes over a '%' followed by something other than d or s: in "5% of %d" the first one
        // is skipped and the second is filled. Which of the two letters stands there makes no
        // difference, as the arguments are text already.
        while (nAt >= 0 && nAt + 1 < strFormat.size() && strFormat[nAt + 1] != u'd' &&
               strFormat[nAt + 1] != u's')
            nAt = strFormat.indexOf(u'%', nAt + 1);
        // Arguments beyond the last placeholder are dropped. With fewer arguments than
        // placeholders the loop ends earlier, and the unfilled "%d" or "%s" stays in the text.
        if (nAt < 0 || nAt + 1 >= strFormat.size())
            break;
        strFormat.replace(nAt, 2, strArg);
        nFrom = nAt + strArg.size();
    }
    return strFormat;
}
} // namespace

CMainFrame* TheMainFrame()
{
    return g_pMainFrame;
}

// Gives the task documents a set of callbacks, so that they can ask questions, report and queue
// files without knowing the frame. The lambdas hold this, and SetDialogs is static and serves all
// tasks, which is why the destructor has to replace the set before the frame goes. Some members
// they use do not exist until Create has run, hence the null tests in several of them.
CMainFrame::CMainFrame(QWidget* pParent) : QMainWindow(pParent)
{
    setAcceptDrops(true);
    setWindowIcon(QvThemeIconExact(QStringLiteral("document-print")));
    CPressyardTaskDocument::Dialogs dialogs;
    dialogs.m_fnPageSettings = [this] { return RunNewTaskSettings(); };
    dialogs.m_fnInvoiceFiles = [this](const QString& strFilter, const QString& strInitial, QStringList& paths)
    { return AskInvoiceFiles(strFilter, strInitial, paths); };
    dialogs.m_fnEnsureBackgroundIdle = [this] { return EnsureBackgroundIdle(); };
    dialogs.m_fnShowReport = [this](const CReport& report) { ShowReport(&report); };
    // Goes through WaitBackgroundIdle, so even with a wait of 0 the steps left of an intake's end
    // are run before the answer is given. IsBackgroundIdle() would answer without running them.
    dialogs.m_fnIsBackgroundIdle = [this] { return WaitBackgroundIdle(0); };
    dialogs.m_fnIsIntakeUnderWay = [this] { return IsIntakeUnderWay(); };
    dialogs.m_fnIsViewFree = [] { return RendererIsIdle(); };
    dialogs.m_fnQueueFile = [this](CPressyardTaskDocument* pTask, const QString& strPath,
                                   const QString& strHash, int nFlags,
                                   const std::shared_ptr<CPdfSource>& source)
    { return QueueFile(pTask, strPath, strHash, nFlags, source); };
    // The numbers of documents and windows from before the intake are kept until its end, where
    // PrintLoadSummary subtracts them from the numbers it finds then.
    dialogs.m_fnIntakeQueued = [this](CPressyardTaskDocument* pTask, const ::LoadSummary& summary)
    {
        m_loadSummary = {pTask, summary.m_nFilesHanded, summary.m_nDocumentsBefore, summary.m_nWindowsBefore};
        ShowIntakeProgress();
    };
    dialogs.m_fnFeedIntake = [this](CPressyardTaskDocument* pTask, const std::function<bool()>& fnStep,
                                    const std::function<void()>& fnDone)
    { FeedIntake(pTask, fnStep, fnDone); };
    dialogs.m_fnAskSavePath = [this](const QString& strProposed, bool, QString& strPath)
    {
        strPath = AskTaskFilePath(this, strProposed, true);
        return !strPath.isEmpty();
    };
    dialogs.m_fnAskFolderFiles = [this](QStringList& paths)
    {
        // When m_fnAskFolderFiles is set it takes the place of the folder dialog altogether,
        // result included.
        if (m_fnAskFolderFiles)
            return m_fnAskFolderFiles(this, paths);
        CBrowseFileDlg dialog(this);
        const bool bOk = dialog.exec() == QDialog::Accepted;
        // The paths are filled in after a cancel too, so the caller must go by the result and not
        // by whether the list is empty.
        paths = dialog.Result();
        return bOk;
    };
    dialogs.m_fnShowMessage = [this](const QString& strText)
    { QMessageBox::information(this, m_strProgramTitle, strText); };
    // Qt keeps override cursors on a stack: two calls with true need two calls with false before
    // the normal cursor is back. Each request to wait must have its counterpart.
    dialogs.m_fnSetWaitCursor = [](bool bWait)
    {
        if (bWait)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    };
    // Closing or re-reading one task stops the loading only while files are read for that task.
    dialogs.m_fnCancelLoading = [this](CPressyardTaskDocument* pTask, bool bWait)
    {
        // The feed is looked at as well as the set, because a task whose files are just being
        // queued may not have a file accepted yet and so is not in m_loadingFor. The set holds
        // CTaskDocument addresses, hence the cast, as in QueueFile.
        if (m_loadingFor.contains(static_cast<CTaskDocument*>(pTask)) || m_feed.m_pTask == pTask)
            CancelLoading(bWait);
    };
    dialogs.m_fnOfferCancel = [this](bool bOffered)
    {
        if (m_pCancel)
            m_pCancel->Offer(bOffered);
    };
    // Before CreateStatusBar has made the cancel control there is nothing to poll, and the answer
    // is that no cancel was asked for.
    dialogs.m_fnCancelRequested = [this] { return m_pCancel && m_pCancel->Poll(); };
    dialogs.m_fnTaskChanged = [this](CTaskDocument* pDocument)
    {
        // The background reading adds to a task's project on its worker threads, which marks the task
        // modified there: the windows hear of it on their own thread. The task is only compared, never
        // reached through, so one closed meanwhile does no harm.
        if (QThread::currentThread() != thread())
        {
            QMetaObject::invokeMethod(
                this, [this, pDocument] { OnTaskChanged(pDocument); }, Qt::QueuedConnection);
            return;
        }
        OnTaskChanged(pDocument);
    };
    dialogs.m_fnAddToRecentFiles = [this](const QString& strPath) { AddRecentFile(strPath); };
    dialogs.m_fnViewsChanged =
        [this](CPressyardDoc* pDocument, CPressyardTaskDocument::Dialogs::ViewsChange eChange)
    { OnViewsChanged(pDocument, static_cast<int>(eChange)); };
    dialogs.m_fnClearInforTablePane = [this]
    {
        if (QDockWidget* pPane = Pane(185))
        {
            if (auto* pBar = qobject_cast<CInforTableViewBar*>(pPane->widget()))
                pBar->Clear();
        }
    };
    CPressyardTaskDocument::SetDialogs(std::move(dialogs));
}

CMainFrame::~CMainFrame()
{
    // Threads that send from now on get no answer instead of reaching a frame half gone.
    if (CAppMessenger::MainWindow() == this)
        CAppMessenger::SetMainWindow(nullptr);
    if (g_pMainFrame == this)
        g_pMainFrame = nullptr;
    // An empty set takes the place of the lambdas that hold this, while the members they reach
    // still exist.
    CPressyardTaskDocument::SetDialogs({});
    if (QDockWidget* pPane = Pane(220))
    {
        // The property display keeps a plain pointer to this grid, and the grid goes when the
        // child widgets are deleted. It is taken back only if it is still this frame's grid, so
        // that another current grid is left in place.
        if (auto* pWnd = qobject_cast<CPropertiesWnd*>(pPane->widget());
            pWnd && CDrawingPropertyDisplay::Current() == pWnd->Grid())
            CDrawingPropertyDisplay::SetCurrent(nullptr);
    }
    // The sub-windows go after this object's members; their going must not reach back here.
    if (m_pMdiArea)
    {
        m_pMdiArea->disconnect(this);
        for (QMdiSubWindow* pSub : m_pMdiArea->subWindowList())
            pSub->disconnect(this);
    }
    // The application object outlives the frame, and deleting the child widgets may move the
    // focus. Without this the focus handlers would run on a frame whose members are already gone.
    disconnect(qApp, nullptr, this, nullptr);
    // The dialog was made with the frame as its parent. Deleting it here takes it off the frame's
    // list of children, so it is not deleted a second time with the others.
    delete m_pExportProgress;
    m_pExportProgress = nullptr;
}

bool CMainFrame::Create(int nProcessors)
{
    // The order matters: the theme comes before the actions that ask for icons, and the menus
    // before the tool bars, which take their actions out of m_actions with at() and would throw
    // for a missing one. The result tells whether the scheduler started. The window is complete
    // either way, but QueueFile takes no file while m_bCreated is false.
    QvUseIconTheme();
    m_pMdiArea = new QMdiArea(this);
    m_pMdiArea->setViewMode(QMdiArea::TabbedView);
    m_pMdiArea->setTabsClosable(true);
    m_pMdiArea->setTabsMovable(true);
    m_pMdiArea->setDocumentMode(true);
    setCentralWidget(m_pMdiArea);
    // The area has a tab bar only in the tabbed view, so the filter is installed after the view
    // mode was set. Through it eventFilter answers the tool tips of the task tabs.
    if (QTabBar* pTabBar = m_pMdiArea->findChild<QTabBar*>())
        pTabBar->installEventFilter(this);

    CreateMenus();
    CreateToolBars();
    CreateStatusBar();
    CreatePanes();
    m_pMultiProgress = new CMultiProgressBarDlg(QThread::idealThreadCount(), this);
    // It only reports: the keyboard stays where the user is working.
    m_pMultiProgress->setAttribute(Qt::WA_ShowWithoutActivating);
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, &CMainFrame::OnCurrentTaskChanged);
    // A pane, a menu, a dialog or another window taking the focus leaves the current task as it is; the
    // states are worked out again once the event loop is back.
    connect(qApp, &QApplication::focusChanged, this, [this] { ScheduleCommandStates(); });
    connect(qApp, &QApplication::focusChanged, this, &CMainFrame::OnFocusChanged);
    // A menu closed before its activation arrived takes the activation without any widget taking the focus,
    // so focusChanged says nothing; and the frame activated again while another window of ours still held the
    // keyboard may come back with none. Either way the keyboard would reach nothing.
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* pWindow)
            {
                // The zero timer puts the check off to a later turn of the event loop, when Qt has
                // finished the activation and TakeBackFocus sees where the keyboard ended up.
                if (pWindow && (!pWindow->isVisible() || pWindow == windowHandle()))
                    QTimer::singleShot(0, this, [this] { TakeBackFocus(); });
            });
    // Comes after the tool bars, so that the menus of the mode buttons, which are children of the
    // frame too, are found here. The ticks and enabled states are thus worked out anew whenever
    // one of these menus opens.
    for (QMenu* pMenu : findChildren<QMenu*>())
        connect(pMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);

    if (!g_pMainFrame)
        g_pMainFrame = this;
    if (!CAppMessenger::MainWindow())
        CAppMessenger::SetMainWindow(this);

    // Every bar and pane is shown at the first start; later starts take the layout the user left.
    m_pBrowseBar->hide();
    m_bCreated = StartTaskScheduler(nProcessors);
    UpdateCommandStates();
    return m_bCreated;
}

bool CMainFrame::StartTaskScheduler(int nProcessors)
{
    // The two calls report differently: Start gives 0 for success, Run gives true.
    if (m_scheduler.Start(nProcessors) != 0)
        return false;
    return m_scheduler.Run();
}

QAction* CMainFrame::AddCommand(QMenu* pMenu, int nId, const QString& strText, const QString& strIcon)
{
    // The id is kept in the action's data and in the lambda that calls OnCommand. pMenu may be
    // null for a command that has its place on a tool bar only.
    auto* pAction = new QAction(strText, this);
    pAction->setData(nId);
    if (!strIcon.isEmpty())
        pAction->setIcon(QvThemeIconExact(strIcon));
    connect(pAction, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
    if (pMenu)
        pMenu->addAction(pAction);
    // emplace keeps the first action filed under an id. If an id were added twice, FindAction and
    // with it UpdateCommandStates would go on serving the first action alone, so each id should
    // pass through here once.
    m_actions.emplace(nId, pAction);
    return pAction;
}

void CMainFrame::CreateMenus()
{
    QMenuBar* pBar = menuBar();

    QMenu* pFile = pBar->addMenu(LoadResString(IDS_MENU_FILE));
    AddCommand(pFile, ID_FILE_NEW, LoadResString(IDS_MENU_FILE_NEW), QStringLiteral("document-new"))
        ->setShortcut(QKeySequence::New);
    AddCommand(pFile, ID_FILE_OPEN, LoadResString(IDS_MENU_FILE_OPEN), QStringLiteral("document-open"))
        ->setShortcut(QKeySequence::Open);
    AddCommand(pFile, ID_FILE_CLOSE, LoadResString(IDS_MENU_FILE_CLOSE), QStringLiteral("window-close"));
    AddCommand(pFile, ID_FILE_SAVE, LoadResString(IDS_MENU_FILE_SAVE), QStringLiteral("document-save"))
        ->setShortcut(QKeySequence::Save);
    AddCommand(pFile, ID_FILE_SAVE_AS, LoadResString(IDS_MENU_FILE_SAVE_AS),
               QStringLiteral("document-save-as"));
    pFile->addSeparator();
    AddCommand(pFile, ID_ADD_INVOICES, LoadResString(IDS_MENU_ADD_INVOICES), QStringLiteral("list-add"));
    AddCommand(pFile, ID_ADD_FOLDER, LoadResString(IDS_MENU_ADD_FOLDER), QStringLiteral("folder-open"));
    AddCommand(pFile, ID_TASK_PACKAGING, LoadResString(IDS_MENU_TASK_PACKAGING),
               QStringLiteral("package-x-generic"));
    pFile->addSeparator();
    AddCommand(pFile, ID_FILE_PRINT, LoadResString(IDS_MENU_FILE_PRINT), QStringLiteral("document-print"))
        ->setShortcut(QKeySequence::Print);
    AddCommand(pFile, ID_FILE_PRINT_PREVIEW, LoadResString(IDS_MENU_FILE_PRINT_PREVIEW),
               QStringLiteral("document-print-preview"));
    AddCommand(pFile, ID_FILE_PRINT_SETUP, LoadResString(IDS_MENU_FILE_PRINT_SETUP),
               QStringLiteral("document-page-setup"));
    pFile->addSeparator();
    m_pRecentMenu = pFile->addMenu(LoadResString(IDS_MENU_RECENT_TASKS));
    pFile->addSeparator();
    AddCommand(pFile, ID_APP_EXIT, LoadResString(IDS_MENU_APP_EXIT), QStringLiteral("application-exit"));

    QMenu* pView = pBar->addMenu(LoadResString(IDS_MENU_VIEW));
    // The items take their texts from the same resources as the pane captions (40071, 40765, 178,
    // 123 and 135), so that menu and pane read alike. They are checkable because
    // UpdateCommandStates ticks the ones whose panes are shown.
    for (auto [nId, strText] :
         {std::pair{ID_VIEW_INVOICE_LIST, LoadResString(40071)},
          std::pair{ID_VIEW_PROPERTIES, LoadResString(40765)},
          std::pair{ID_VIEW_NODE_PROPERTIES, LoadResString(178)},
          std::pair{ID_VIEW_INFOR_TABLES, LoadResString(123)}, std::pair{ID_VIEW_OUTPUT, LoadResString(135)}})
        AddCommand(pView, nId, strText)->setCheckable(true);

    QMenu* pSettings = pBar->addMenu(LoadResString(IDS_MENU_SETTINGS));
    AddCommand(pSettings, ID_PRINT_SETTINGS, LoadResString(IDS_MENU_PRINT_SETTINGS),
               QStringLiteral("document-page-setup"));
    AddCommand(pSettings, ID_PRINTER_PAPERS, LoadResString(IDS_MENU_PRINTER_PAPERS));
    AddCommand(pSettings, ID_SCALE_LIST, LoadResString(IDS_MENU_SCALE_LIST));
    AddCommand(pSettings, ID_SHEET_FORMAT_LIST, LoadResString(IDS_MENU_SHEET_FORMAT_LIST));
    AddCommand(pSettings, ID_PDF_READ_SETTINGS, LoadResString(IDS_MENU_PDF_READ_SETTINGS));
    pSettings->addSeparator();
    AddCommand(pSettings, ID_EXTRACTION_TABLES, LoadResString(IDS_MENU_EXTRACTION_TABLES));
    AddCommand(pSettings, ID_BOM_DEFINITIONS, LoadResString(IDS_MENU_BOM_DEFINITIONS));
    AddCommand(pSettings, ID_DIG_INFORMATION, LoadResString(IDS_MENU_DIG_INFORMATION))->setCheckable(true);
    pSettings->addSeparator();
    AddCommand(pSettings, ID_CONFIG_SET_MANAGER, LoadResString(IDS_MENU_CONFIG_SET_MANAGER));
    pSettings->addSeparator();
    AddCommand(pSettings, ID_SHOW_PRINT_OPTIONS, LoadResString(IDS_MENU_SHOW_PRINT_OPTIONS))
        ->setCheckable(true);
    AddCommand(pSettings, ID_TOGGLE_PRINT_LOG, LoadResString(IDS_MENU_TOGGLE_PRINT_LOG))->setCheckable(true);
    QMenu* pOutput = pSettings->addMenu(LoadResString(IDS_MENU_OUTPUT));
    AddCommand(pOutput, ID_OUTPUT_LOCATION, LoadResString(IDS_MENU_OUTPUT_LOCATION));

    QMenu* pTask = pBar->addMenu(LoadResString(IDS_MENU_TASK));
    AddCommand(pTask, ID_PRINT_STATISTICS, LoadResString(IDS_MENU_PRINT_STATISTICS),
               QStringLiteral("x-office-spreadsheet"));
    AddCommand(pTask, ID_LOCATE, LoadResString(IDS_MENU_LOCATE), QStringLiteral("edit-find"));
    AddCommand(pTask, ID_CANCEL_LOADING, LoadResString(IDS_MENU_CANCEL_LOADING),
               QStringLiteral("process-stop"));
    pTask->addSeparator();
    AddCommand(pTask, ID_PRODUCT_STRUCTURE_VIEW, LoadResString(IDS_MENU_PRODUCT_STRUCTURE));
    // One report command per bill-of-materials definition of the active task, made when the menu opens.
    QMenu* pReports = pTask->addMenu(LoadResString(IDS_MENU_REPORTS));
    connect(pReports, &QMenu::aboutToShow, this,
            [this, pReports]
            {
                // Clearing deletes the actions that belong to this menu, and their connections
                // with them, so opening it again does not pile up entries. These actions are not
                // in m_actions; UpdateCommandStates does not touch them.
                pReports->clear();
                auto* pTaskDocument = dynamic_cast<CPressyardTaskDocument*>(GetActiveTaskDocument());
                QvSmartPtr<CInforObject> object(
                    pTaskDocument
                        ? pTaskDocument->Document().Project().BomConfig().SafeOpenObject(QvDw::eRead, false)
                        : nullptr);
                auto* pConfig = dynamic_cast<CBOMConfig*>(object.Get());
                // The n-th definition gets the id ID_REPORT_FIRST + n - 1, and OnReportCommand
                // counts back the same way: the third has ID_REPORT_FIRST + 2 and comes back as n
                // = 3. Definitions past ID_REPORT_LAST get no entry, since OnCommand would not
                // take their ids for reports. Without a task pConfig is null and the loop does not
                // start.
                for (int n = 1; pConfig && n <= pConfig->GetBomDefineCount() &&
                                ID_REPORT_FIRST + n - 1 <= ID_REPORT_LAST;
                     ++n)
                {
                    const int nId = ID_REPORT_FIRST + n - 1;
                    QAction* pAction = pReports->addAction(pConfig->GetBomDefineAt(n - 1)->m_strName);
                    pAction->setData(nId);
                    connect(pAction, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
                }
                if (pReports->isEmpty())
                    pReports->addAction(LoadResString(IDS_MENU_NONE))->setEnabled(false);
            });

    QMenu* pWindow = pBar->addMenu(LoadResString(IDS_MENU_WINDOW));
    AddCommand(pWindow, ID_WINDOW_CASCADE, LoadResString(IDS_MENU_WINDOW_CASCADE));
    AddCommand(pWindow, ID_WINDOW_TILE_HORZ, LoadResString(IDS_MENU_WINDOW_TILE));
    AddCommand(pWindow, ID_WINDOW_MANAGER, LoadResString(IDS_MENU_WINDOW_MANAGER));

    QMenu* pHelp = pBar->addMenu(LoadResString(IDS_MENU_HELP));
    AddCommand(pHelp, ID_HELP, LoadResString(IDS_MENU_HELP_TOPICS), QStringLiteral("help-contents"))
        ->setShortcut(QKeySequence::HelpContents);
    AddCommand(pHelp, ID_APP_ABOUT, LoadResString(IDS_MENU_APP_ABOUT), QStringLiteral("help-about"));

    // Every command the frame answers is a feature the program offers and stays; the pruning only
    // shortens the texts of the print commands.
    QSet<int> offered;
    for (const auto& [nId, pAction] : m_actions)
        offered.insert(nId);
    // actions() returns a list of its own, so an entry can be taken off the bar inside the loop
    // without upsetting it. A negative answer from PruneMenu removes the whole menu from the bar.
    for (QAction* pMenuAction : pBar->actions())
    {
        if (QMenu* pMenu = pMenuAction->menu())
        {
            if (PruneMenu(pMenu, offered) < 0)
                pBar->removeAction(pMenuAction);
        }
    }
    // Output files of the kinds the user ticks: added after the pruning, which takes whole the menus that
    // hold this command, so that PDF and PLT files are one command away.
    pTask->addSeparator();
    AddCommand(pTask, ID_SPLIT_OUTPUT, LoadResString(IDS_MENU_SPLIT_OUTPUT),
               QStringLiteral("document-export"));
    // Read before the menu is built for the first time. UpdateRecentMenu disables the submenu when
    // nothing was kept.
    m_recentFiles = FrameSettings::LoadRecentFiles();
    UpdateRecentMenu();
}

void CMainFrame::CreateToolBars()
{
    m_pStandardBar = addToolBar(LoadResString(158));
    // The bars need object names that stay the same from run to run: saveState and restoreState
    // recognise a bar by its name, and a renamed one would lose its kept place.
    m_pStandardBar->setObjectName(QStringLiteral("StandardToolBar"));
    m_pStandardBar->setIconSize(QSize(32, 32));
    for (int nId : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_ADD_INVOICES})
        m_pStandardBar->addAction(m_actions.at(nId));
    m_pStandardBar->addSeparator();
    auto* pZoom = new QComboBox(m_pStandardBar);
    pZoom->setObjectName(QStringLiteral("ZoomBox"));
    pZoom->setProperty("commandId", static_cast<int>(ID_ZOOM_BOX));
    pZoom->addItems({QStringLiteral("10%"), QStringLiteral("20%"), QStringLiteral("30%"),
                     QStringLiteral("50%"), QStringLiteral("100%")});
    pZoom->setCurrentIndex(0);
    pZoom->setMinimumWidth(100);
    m_pStandardBar->addWidget(pZoom);
    // textActivated comes when the user picks an entry, not when the index is set by code. The
    // view's own changes to the box, made through SetZoomBox in AddChild, therefore do not come
    // back here as zoom requests.
    connect(pZoom, &QComboBox::textActivated, this,
            [this](const QString& strText)
            {
                CTaskChildFrame* pChild = ActiveChild();
                if (pChild && pChild->SheafrunView())
                    pChild->SheafrunView()->OnZoomText(strText);
            });
    // The batch print view's arrangement, sort and alignment modes as menu buttons, and its preview.
    const struct
    {
        // nId is the command of the button itself; items pairs the command id of each menu entry
        // with the id of its text.
        int nId;
        std::vector<std::pair<int, int>> items;
    } modeButtons[] = {
        {33079,
         {{32946, IDS_MENU_ARRANGE_LEAST_PAPER},
          {32947, IDS_MENU_ARRANGE_EASY_CUTTING},
          {32948, IDS_MENU_ARRANGE_IN_ORDER}}},
        {33066,
         {{32937, IDS_MENU_SORT_NONE},
          {32940, IDS_MENU_SORT_NAME_UP},
          {32941, IDS_MENU_SORT_NAME_DOWN},
          {41930, IDS_MENU_SORT_INVOICE_NONE},
          {41931, IDS_MENU_SORT_INVOICE_NUMBER},
          {41932, IDS_MENU_SORT_INVOICE_DATE},
          {41933, IDS_MENU_SORT_INVOICE_AMOUNT}}},
        {350,
         {{356, IDS_MENU_ALIGN_TOP_LEFT},
          {358, IDS_MENU_ALIGN_TOP_RIGHT},
          {32959, IDS_MENU_ALIGN_BOTTOM_LEFT},
          {359, IDS_MENU_ALIGN_BOTTOM_RIGHT},
          {355, IDS_MENU_ALIGN_CENTRE}}},
    };
    for (const auto& button : modeButtons)
    {
        auto* pMenu = new QMenu(this);
        for (auto [nId, nTextId] : button.items)
            AddCommand(pMenu, nId, LoadResString(nTextId))->setCheckable(true);
        // An action that a menu has already made for this id is used again rather than a second
        // one added, as m_actions would not file the second. A button made here takes its text
        // from the resource with the same number as its command.
        QAction* pAction = m_actions.count(button.nId)
                               ? m_actions.at(button.nId)
                               : AddCommand(nullptr, button.nId, LoadResString(button.nId));
        pAction->setMenu(pMenu);
        m_pStandardBar->addAction(pAction);
        // The tool button exists only after the action was added to the bar. With MenuButtonPopup
        // a press on 33079 runs the command and its arrow opens the menu; the other two open their
        // menu at once when pressed.
        if (auto* pButton = qobject_cast<QToolButton*>(m_pStandardBar->widgetForAction(pAction)))
            pButton->setPopupMode(button.nId == 33079 ? QToolButton::MenuButtonPopup
                                                      : QToolButton::InstantPopup);
    }
    m_pStandardBar->addAction(m_actions.at(ID_FILE_PRINT));
    m_pStandardBar->addAction(m_actions.at(ID_FILE_PRINT_PREVIEW));
    AddCommand(nullptr, 33052, LoadResString(IDS_MENU_BRIEF_INFORMATION))->setCheckable(true);
    m_pStandardBar->addAction(m_actions.at(33052));
    m_pStandardBar->addSeparator();
    for (int nId : {ID_PRINT_SETTINGS, ID_PRINT_STATISTICS, ID_CANCEL_LOADING})
    {
        if (m_actions.count(nId))
            m_pStandardBar->addAction(m_actions.at(nId));
    }

    m_pBrowseBar = addToolBar(LoadResString(256));
    m_pBrowseBar->setObjectName(QStringLiteral("BrowseToolBar"));
    m_pBrowseBar->setIconSize(QSize(32, 32));
    m_pBrowseBar->addAction(m_actions.at(ID_LOCATE));
}

void CMainFrame::CreateStatusBar()
{
    m_pStatusText = new QLabel(LoadResString(168), this);
    statusBar()->addWidget(m_pStatusText, 1);
    m_pProgressBar = new CSteadyProgressBar(this);
    m_pIntakeProgress = new QTimer(this);
    m_pIntakeProgress->setObjectName(QStringLiteral("intakeProgress"));
    // Single shot: ShowIntakeProgress starts it when it is not running, so however many files end
    // within one interval, the bar is painted once for them.
    m_pIntakeProgress->setSingleShot(true);
    m_pIntakeProgress->setInterval(kFrameMilliseconds);
    connect(m_pIntakeProgress, &QTimer::timeout, this, &CMainFrame::PaintIntakeProgress);
    m_pFeedTimer = new QTimer(this);
    m_pFeedTimer->setObjectName(QStringLiteral("feed"));
    m_pFeedTimer->setSingleShot(true);
    // With an interval of 0 the timer fires as soon as the event loop comes round again. The files
    // are queued in slices this way, with the user's input handled in between.
    m_pFeedTimer->setInterval(0);
    connect(m_pFeedTimer, &QTimer::timeout, this, &CMainFrame::FeedSlice);
    m_pFinishTimer = new QTimer(this);
    m_pFinishTimer->setObjectName(QStringLiteral("finish"));
    m_pFinishTimer->setSingleShot(true);
    // As with the feed, a zero interval gives each finish step a turn of its own. RunFinishStep
    // starts the timer again while steps are left.
    m_pFinishTimer->setInterval(0);
    connect(m_pFinishTimer, &QTimer::timeout, this, &CMainFrame::RunFinishStep);
    m_pProgressBar->setTextVisible(false);
    m_pProgressBar->setFixedWidth(240);
    m_pProgressBar->hide();
    statusBar()->addPermanentWidget(m_pProgressBar);
    m_pCancel = new CStatusBarCancel(statusBar());
}

QDockWidget* CMainFrame::AddPane(int nTitleId, int nId, Qt::DockWidgetArea eArea)
{
    auto* pPane = new QDockWidget(LoadResString(nTitleId), this);
    // The kept docking state finds a pane by this name, built from its number as in "Pane171".
    // Changing the number or the pattern makes restoreState lose the pane's place. The output pane
    // follows the same pattern by hand.
    pPane->setObjectName(QStringLiteral("Pane%1").arg(nId));
    // The pane's own content comes with the pane's own work; until then it holds its place.
    pPane->setWidget(new QWidget(pPane));
    addDockWidget(eArea, pPane);
    m_panes[nId] = pPane;
    return pPane;
}

void CMainFrame::CreatePanes()
{
    // Panes are filed under numbers that the rest of the frame uses directly: 310 is the output,
    // 171 the task tree, 220 the properties, 179 the node's properties and 185 the information
    // tables. TogglePane, IdlePass, UpdateCommandStates and OnViewActivated repeat them, so a
    // number changed here has to be changed there too.
    m_pOutput = new COutputWnd(LoadResString(135), this);
    m_pOutput->setObjectName(QStringLiteral("Pane310"));
    m_pOutput->setWindowIcon(QvThemeIconExact(QStringLiteral("utilities-terminal")));
    addDockWidget(Qt::BottomDockWidgetArea, m_pOutput);
    m_panes[310] = m_pOutput;
    QDockWidget* pList = AddPane(40071, 171, Qt::LeftDockWidgetArea);
    auto* pTaskTree = new CDrawingView(pList);
    // Owned by the frame and kept in no member: RefillTaskTree, RefillTaskTreeStep and
    // OnCurrentTaskChanged look it up with findChild.
    auto* pTaskTreeHost = new CTaskTreeFrameHost(this);
    pTaskTree->SetFrameHost(pTaskTreeHost);
    pList->setWidget(pTaskTree);
    QDockWidget* pProperties = AddPane(40765, 220, Qt::LeftDockWidgetArea);
    splitDockWidget(pList, pProperties, Qt::Vertical);
    QDockWidget* pNode = AddPane(178, 179, Qt::RightDockWidgetArea);
    QDockWidget* pTables = AddPane(123, 185, Qt::RightDockWidgetArea);
    tabifyDockWidget(pNode, pTables);
    auto* pPropertiesWnd = new CPropertiesWnd(pProperties);
    pProperties->setWidget(pPropertiesWnd);
    // An edit goes to the batch print view of the active task, when that view is the active tab.
    pPropertiesWnd->Grid()->m_fnActiveTarget = [this]() -> CDrawingPropertyTarget*
    {
        CTaskChildFrame* pChild = ActiveChild();
        // A current tab that is no property target, or no task at all, gives null, so the grid has
        // nowhere to send an edit to.
        return pChild ? dynamic_cast<CDrawingPropertyTarget*>(pChild->TabView()->currentWidget()) : nullptr;
    };
    CDrawingPropertyDisplay::SetCurrent(pPropertiesWnd->Grid());
    pNode->setWidget(new CInforProperViewBar(pNode));
    pTables->setWidget(new CInforTableViewBar(pTables));
    new CTablePanesHost(this);
    resizeDocks({m_pOutput}, {100}, Qt::Vertical);
    resizeDocks({pList, pNode}, {200, 400}, Qt::Horizontal);
}

QDockWidget* CMainFrame::Pane(int nId) const
{
    // An unknown number gives null and leaves no empty entry behind in the map; the callers test
    // the pointer.
    const auto it = m_panes.find(nId);
    return it == m_panes.end() ? nullptr : it->second;
}

COutputList* CMainFrame::OutputList() const
{
    return m_pOutput ? m_pOutput->List() : nullptr;
}

QAction* CMainFrame::FindAction(int nId) const
{
    const auto it = m_actions.find(nId);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::ShowReport(const CReport* pReport)
{
    if (!pReport || !m_pOutput)
        return;
    // Held over the whole loop, on the same lock as in OutputMessage, so that the lines of one
    // report stay together in the pane.
    SingleThreadGuard guard(&m_outputLock);
    for (const OutputLine& line : FormatReport(pReport))
        m_pOutput->List()->AddLine(line);
}

void CMainFrame::OutputMessage(const QString& strText, int nCode)
{
    if (!m_pOutput)
        return;
    SingleThreadGuard guard(&m_outputLock);
    m_pOutput->List()->AddLine(FormatOutputMessage(strText, nCode));
}

void CMainFrame::Sleep(int nMilliseconds)
{
    // When m_fnSleep is set it replaces the waiting entirely, the answering of messages included.
    if (m_fnSleep)
    {
        m_fnSleep(nMilliseconds);
        return;
    }
    // Keeps answering what the scheduler's threads send while it waits.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        CAppMessenger::DispatchPending();
        // The naps are at most 4 ms, so a thread waiting for an answer is held up by little: a
        // wait of 500 ms naps 4 ms at a time, one of 2 ms naps 2. The end is looked at between
        // naps, so the whole may run over by about one nap.
        QThread::msleep(std::min<unsigned long>(4, static_cast<unsigned long>(nMilliseconds)));
    }
}

bool CMainFrame::WaitBackgroundIdle(int nMilliseconds)
{
    // The steps left of an intake's end are short: a command waits for them rather than being refused.
    RunFinishStepsNow();
    // m_finishSteps has just been emptied, so the condition leaves it out, unlike
    // IsBackgroundIdle. Waiting goes through Sleep, which keeps answering the worker threads; a
    // plain sleep could block a worker that the condition is waiting for.
    return ::WaitBackgroundIdle(
        nMilliseconds, [this] { return !m_feed.m_fnStep && m_scheduler.IsIdle() && RendererIsIdle(); },
        [this](int n) { Sleep(n); });
}

bool CMainFrame::IsBackgroundIdle()
{
    // Only looks and runs nothing: while finish steps are left the answer is no, where
    // WaitBackgroundIdle would run them first.
    return m_finishSteps.empty() && !m_feed.m_fnStep && m_scheduler.IsIdle() && RendererIsIdle();
}

bool CMainFrame::EnsureBackgroundIdle()
{
    // Work that ends within half a second lets the command go on. Otherwise the output pane gets a
    // line and the caller has to drop its command. Steps left of an intake may run in here and
    // change the task, so a caller should fetch what it needs from the task afterwards.
    if (WaitBackgroundIdle(500))
        return true;
    CReport report;
    report.addRecord(QvCode::CommandWhileLoading, CodeText(QvCode::CommandWhileLoading));
    ShowReport(&report);
    return false;
}

void CMainFrame::IdlePass()
{
    CTaskChildFrame* pChild = ActiveChild();
    // Kind 0 stands for no task as well as for a view that reports 0, so closing the last task
    // brings back the same bars as the batch print view.
    const int nKind = pChild ? pChild->ActiveViewKind() : 0;
    // Bars and panes are set only when the kind of view changes. Panes the user shows or hides
    // while the kind stays the same are left as the user put them.
    if (nKind == m_nLastViewKind)
        return;
    auto show = [this](int nPane, bool bShow)
    {
        if (QDockWidget* pPane = Pane(nPane))
            pPane->setVisible(bShow);
    };
    switch (nKind)
    {
    case 1:
    {
        m_pStandardBar->hide();
        m_pBrowseBar->show();
        show(171, true);
        show(220, true);
        // The browsed invoice's information is shown where the task extracts it.
        auto* pTask = dynamic_cast<CPressyardTaskDocument*>(pChild->Document());
        if (pTask && pTask->Document().Project().DigInformation)
        {
            show(179, true);
            show(185, true);
        }
        break;
    }
    case 2:
        m_pStandardBar->hide();
        m_pBrowseBar->hide();
        for (int nPane : {171, 220, 179, 185})
            show(nPane, true);
        break;
    default:
        m_pStandardBar->show();
        m_pBrowseBar->hide();
        // Without a task the tree and the properties pane keep their present state; with one they
        // are shown.
        if (pChild)
        {
            show(171, true);
            show(220, true);
        }
        show(185, false);
        show(179, false);
        break;
    }
    // Noted once the bars are set. RestoreLayout reads it as well, to let the bars of the current
    // view win over the kept layout.
    m_nLastViewKind = nKind;
    UpdateCommandStates();
}

bool CMainFrame::AllowTabChange()
{
    // Drawing is told to stop before the check, so that a page being drawn need not stand in the
    // way. Files being read are not stopped, and they do refuse the change.
    CViewRenderer::Stop();
    if (WaitBackgroundIdle(0))
        return true;
    CReport report;
    report.addRecord(QvCode::TabChangeWhileBusy, CodeText(QvCode::TabChangeWhileBusy));
    ShowReport(&report);
    return false;
}

// ---- task documents ----

QMdiSubWindow* CMainFrame::CurrentSubWindow() const
{
    if (!m_pMdiArea)
        return nullptr;
    // In this order the sub-window activated last stands at the end of the list, which is why
    // last() is the fallback when neither the area nor m_pCurrentSub names one.
    const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
    if (windows.isEmpty())
        return nullptr;
    // The area answers nothing while it is the active window's but none of its sub-windows holds the
    // activation (a pane has the focus, the frame has not been shown yet): the last one current stays so.
    if (QMdiSubWindow* pSub = m_pMdiArea->currentSubWindow())
        return pSub;
    // m_pCurrentSub may still point at a window that has left the area but is not deleted yet, so
    // it counts only while the area lists it.
    if (m_pCurrentSub && windows.contains(m_pCurrentSub.data()))
        return m_pCurrentSub;
    return windows.last();
}

CTaskChildFrame* CMainFrame::ActiveChild() const
{
    QMdiSubWindow* pSub = CurrentSubWindow();
    return pSub ? qobject_cast<CTaskChildFrame*>(pSub->widget()) : nullptr;
}

void CMainFrame::OnCurrentTaskChanged(QMdiSubWindow* pSub)
{
    // Losing the activation to a pane or another window changes nothing: the current task stays.
    if (!pSub && CurrentSubWindow())
    {
        ScheduleCommandStates();
        return;
    }
    // pSub is null here only when no window is left. m_pCurrentSub then stays as it is,
    // ActiveChild() gives null, and the caption, the bars and the tree are set for having no task.
    if (pSub)
        m_pCurrentSub = pSub;
    if (CTaskChildFrame* pChild = ActiveChild())
    {
        pChild->ActivateCurrentView();
        if (pChild->SheafrunView())
            pChild->SheafrunView()->OnActivateView(true);
    }
    UpdateCaption();
    UpdateCommandStates();
    // The panes are shown or hidden before OnViewActivated runs, because that fills the node pane
    // only while it is not hidden. The other way round, a pane shown by this very change would
    // miss its content.
    IdlePass();
    OnViewActivated();
    if (CTaskTreeLink* pTree = TheTaskTree())
        pTree->FillTree(findChild<CTaskTreeFrameHost*>()->ActiveDocument(), 0);
}

void CMainFrame::ScheduleCommandStates()
{
    // Any number of calls within one turn, as when the focus moves through several widgets, leads
    // to a single update.
    if (m_bStatesScheduled)
        return;
    m_bStatesScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            // Cleared before the update, so that a change reported while it runs schedules another
            // one and is not lost.
            m_bStatesScheduled = false;
            UpdateCommandStates();
        },
        Qt::QueuedConnection);
}

void CMainFrame::SetProgramTitle(const QString& strTitle)
{
    m_strProgramTitle = strTitle;
    UpdateCaption();
}

void CMainFrame::UpdateCaption()
{
    CTaskChildFrame* pChild = ActiveChild();
    const QString strTask = pChild ? pChild->windowTitle() : QString();
    setWindowTitle(strTask.isEmpty() ? m_strProgramTitle
                                     : strTask + QStringLiteral(" - ") + m_strProgramTitle);
}

void CMainFrame::OnTaskChanged(CTaskDocument* pDocument)
{
    for (CTaskChildFrame* pChild : Children())
    {
        if (pChild->Document() == pDocument)
            pChild->UpdateTitle();
    }
    UpdateCaption();
    ScheduleCommandStates();
}

CTaskDocument* CMainFrame::GetActiveTaskDocument() const
{
    CTaskChildFrame* pChild = ActiveChild();
    return pChild ? pChild->Document() : nullptr;
}

QList<CTaskChildFrame*> CMainFrame::Children() const
{
    QList<CTaskChildFrame*> children;
    if (!m_pMdiArea)
        return children;
    // The list is made anew at each call. A sub-window whose widget is no CTaskChildFrame is left
    // out, so positions in the result need not match the area's own list.
    for (QMdiSubWindow* pSub : m_pMdiArea->subWindowList())
    {
        if (auto* pChild = qobject_cast<CTaskChildFrame*>(pSub->widget()))
            children.append(pChild);
    }
    return children;
}

CTaskChildFrame* CMainFrame::AddChild(std::unique_ptr<CTaskDocument> pDocument)
{
    auto* pChild = new CTaskChildFrame(std::move(pDocument));
    pChild->SetTabChangeGuard([this] { return AllowTabChange(); });
    // Asked in this order, and the first no ends it: while files are still being read the task
    // stays open and the question about unsaved changes is not put.
    pChild->SetCloseGuard([this, pChild] { return EnsureBackgroundIdle() && QuerySaveTask(pChild); });
    if (CSheafrunView* pView = pChild->SheafrunView())
    {
        pView->SetZoomBox(
            [this](const QString& strText)
            {
                // A zoom that is not among the entries, such as "37%", can be shown only by an
                // editable box, so the box is made editable at the first such value and stays so.
                // Known values are chosen by their index.
                if (auto* pZoom = m_pStandardBar->findChild<QComboBox*>(QStringLiteral("ZoomBox")))
                {
                    const int nIndex = pZoom->findText(strText);
                    if (nIndex >= 0)
                        pZoom->setCurrentIndex(nIndex);
                    else
                    {
                        pZoom->setEditable(true);
                        pZoom->setEditText(strText);
                    }
                }
            });
        pView->m_fnForwardCommand = [this](int nId) { OnCommand(nId); };
        pView->SetExportProgressTarget(std::make_unique<CFrameExportProgress>(*this));
        pView->m_fnAskOutputTypes = [pView](int& nKinds) { return AskOutputTypes(pView, nKinds); };
    }
    connect(pChild, &CTaskChildFrame::ActiveViewChanged, this, &CMainFrame::IdlePass);
    connect(pChild, &CTaskChildFrame::ActiveViewChanged, this, &CMainFrame::OnViewActivated);
    connect(pChild->TabView(), &QTabWidget::currentChanged, this, &CMainFrame::ScheduleCommandStates);
    QMdiSubWindow* pSub = m_pMdiArea->addSubWindow(pChild);
    pSub->setAttribute(Qt::WA_DeleteOnClose);
    pSub->setWindowIcon(QvThemeIconExact(QStringLiteral("document-print")));
    // A closed task's window leaves the area at once, so that the next one is current at once.
    connect(pSub, &QObject::destroyed, this,
            [this]
            {
                // destroyed is sent while the window is being taken apart. The queued call comes
                // when that is over, so CurrentSubWindow sees the area's list without it. Null is
                // passed, as there is no new window to name.
                QMetaObject::invokeMethod(
                    this, [this] { OnCurrentTaskChanged(nullptr); }, Qt::QueuedConnection);
            });
    // Noted before the window is shown: while the frame itself is not on the screen the area may
    // name no current window, and CurrentSubWindow then falls back on this one.
    m_pCurrentSub = pSub;
    if (m_pMdiArea->viewMode() == QMdiArea::TabbedView)
        pSub->showMaximized();
    else
        pSub->show();
    m_pMdiArea->setActiveSubWindow(pSub);
    // Called directly as well, because subWindowActivated comes only with a real activation, which
    // may be missing while the frame is not shown yet.
    OnCurrentTaskChanged(pSub);
    return pChild;
}

CTaskChildFrame* CMainFrame::NewTask()
{
    std::unique_ptr<CTaskDocument> pDocument = CreateTaskDocument();
    CReport report;
    const bool bMade = pDocument->OnNewDocument(report);
    // Shown whether or not the task was made, so a failure tells its reasons. A document that was
    // not made is deleted when this method returns.
    ShowReport(&report);
    if (!bMade)
        return nullptr;
    return AddChild(std::move(pDocument));
}

CTaskChildFrame* CMainFrame::OpenTask(const QString& strPath, QString* pstrError)
{
    const QString strAbsolute = QFileInfo(strPath).absoluteFilePath();
    for (CTaskChildFrame* pChild : Children())
    {
        // A task that is open already is brought to the front instead of being read a second time.
        // The comparison is one of absolute paths as text, so a relative strPath is made absolute
        // first.
        if (pChild->Document()->GetPathName() == strAbsolute)
        {
            m_pMdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(pChild->parentWidget()));
            return pChild;
        }
    }
    std::unique_ptr<CTaskDocument> pDocument = CreateTaskDocument();
    CReport report;
    if (!pDocument->OnOpenDocument(strPath, report))
    {
        // A failure that left no record gets one with the path, so that the output pane and
        // pstrError below have something to say.
        if (report.nRecords() == 0)
            report.addRecord(QvCode::FileOpenError, CodeText(QvCode::FileOpenError), strPath);
        ShowReport(&report);
        if (pstrError)
            *pstrError = FormatReport(&report).front().m_strText;
        // A task whose opening the user cancelled stays among the recent ones.
        if (!pDocument->WasCancelled())
        {
            m_recentFiles.removeAll(strAbsolute);
            UpdateRecentMenu();
            SaveRecentFiles();
        }
        return nullptr;
    }
    ShowReport(&report);
    AddRecentFile(strAbsolute);
    CTaskChildFrame* pChild = AddChild(std::move(pDocument));
    // The task's stored bills of materials come back as tabs.
    if (auto* pTask = pChild ? dynamic_cast<CPressyardTaskDocument*>(pChild->Document()) : nullptr)
        AddStoredBomTabs(CTaskTabsHost::Of(pChild->TabView(), &pTask->Document(),
                                           [this](const CReport& shown) { ShowReport(&shown); }));
    return pChild;
}

bool CMainFrame::SaveTask(CTaskChildFrame* pChild, bool bAskForName)
{
    if (!pChild)
        return false;
    CTaskDocument* pDocument = pChild->Document();
    CReport report;
    if (bAskForName)
        pDocument->OnFileSaveAs(report);
    else
        pDocument->OnFileSave(report);
    ShowReport(&report);
    pChild->UpdateTitle();
    UpdateCaption();
    UpdateCommandStates();
    // Success is read from the modified flag and not from the save calls, so a save that leaves
    // the task modified answers false. For a task without changes the answer is true even when the
    // name dialog was cancelled; QuerySaveTask asks only about modified tasks.
    return !pDocument->IsModified();
}

bool CMainFrame::QuerySaveTask(CTaskChildFrame* pChild)
{
    if (!pChild || !pChild->Document()->IsModified())
        return true;
    // The task comes to the front first, so the user sees which one the question is about when
    // several are asked in a row, as in closeEvent.
    if (QMdiSubWindow* pSub = qobject_cast<QMdiSubWindow*>(pChild->parentWidget()))
        m_pMdiArea->setActiveSubWindow(pSub);
    QMessageBox question(QMessageBox::Question, m_strProgramTitle,
                         LoadResString(IDS_SAVE_CHANGES).arg(pChild->Document()->GetTitle()),
                         QMessageBox::NoButton, this);
    QPushButton* pSave = question.addButton(LoadResString(IDS_SAVE), QMessageBox::AcceptRole);
    QPushButton* pDiscard = question.addButton(LoadResString(IDS_DONT_SAVE), QMessageBox::DestructiveRole);
    QPushButton* pCancel = question.addButton(LoadResString(IDS_CANCEL), QMessageBox::RejectRole);
    question.setDefaultButton(pSave);
    question.setEscapeButton(pCancel);
    question.exec();
    // Three ways out: discarding lets the close go on, saving lets it go on if the save worked,
    // and anything else, Escape included, keeps the task open.
    if (question.clickedButton() == pDiscard)
        return true;
    if (question.clickedButton() != pSave)
        return false;
    // A save the user cancels, or one that fails, keeps the task open.
    return SaveTask(pChild, false);
}

void CMainFrame::AddRecentFile(const QString& strPath)
{
    // Taken out before it is put first, so a known path moves up instead of standing twice: with
    // A, B, C kept, opening B gives B, A, C. The loop below also shortens a stored list that was
    // longer than allowed.
    m_recentFiles.removeAll(strPath);
    m_recentFiles.prepend(strPath);
    while (m_recentFiles.size() > FrameSettings::kRecentFileCount)
        m_recentFiles.removeLast();
    UpdateRecentMenu();
    SaveRecentFiles();
}

void CMainFrame::SaveRecentFiles() const
{
    FrameSettings::SaveRecentFiles(m_recentFiles);
}

bool CMainFrame::RestoreLayout()
{
    const QByteArray geometry = FrameSettings::LoadLayout("WindowPlacement");
    const QByteArray state = FrameSettings::LoadLayout("DockingState");
    if (geometry.isEmpty() && state.isEmpty())
        return false;
    const bool bGeometry = !geometry.isEmpty() && restoreGeometry(geometry);
    if (!state.isEmpty())
        restoreState(state);
    // The bars of the current view win over what was kept: the browse bar shows only with the browser.
    m_pStandardBar->setVisible(m_nLastViewKind == 0);
    m_pBrowseBar->setVisible(m_nLastViewKind == 1);
    // Tells whether the window got its size and place back. When only the docking state was kept
    // the bars and panes are restored, yet the answer is false.
    return bGeometry;
}

void CMainFrame::PlaceAtFirstStart()
{
    QSize size(1280, 800);
    const QScreen* pScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!pScreen)
    {
        resize(size);
        return;
    }
    // The frame a window manager adds is known only once the window is shown: room is left for a title bar
    // and borders of the usual sizes, so that the status bar and the output pane's last lines are on the
    // screen.
    const QSize frameRoom(16, 48);
    const QRect available = pScreen->availableGeometry();
    const QSize room = available.size() - frameRoom;
    // On an available area of 1920 by 1080 the room is 1904 by 1032, so 1280 by 800 fits and the
    // window manager picks the place. On 1024 by 768 the room is 1008 by 720; the window gets
    // exactly that size and goes to the top left corner.
    if (size.width() <= room.width() && size.height() <= room.height())
    {
        resize(size);
        return;
    }
    resize(size.boundedTo(room));
    move(available.topLeft());
}

void CMainFrame::SaveLayout() const
{
    FrameSettings::SaveLayout("WindowPlacement", saveGeometry());
    FrameSettings::SaveLayout("DockingState", saveState());
}

void CMainFrame::UpdateRecentMenu()
{
    if (!m_pRecentMenu)
        return;
    m_pRecentMenu->clear();
    for (int i = 0; i < m_recentFiles.size(); ++i)
    {
        const QString strPath = m_recentFiles.at(i);
        QAction* pAction = m_pRecentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(strPath));
        pAction->setData(ID_FILE_MRU_FIRST + i);
        // The path is held by value, because OpenTask reorders m_recentFiles and rebuilds this
        // menu while the action is still being answered.
        connect(pAction, &QAction::triggered, this, [this, strPath] { OpenTask(strPath); });
    }
    m_pRecentMenu->setEnabled(!m_recentFiles.isEmpty());
}

// ---- commands ----

void CMainFrame::SetDialogOpener(int nCommandId, DialogOpener opener)
{
    // UpdateCommandStates enables most settings commands according to whether an opener is filed
    // here, so the refresh makes the new one usable at once. A later opener for the same command
    // replaces the earlier one.
    m_dialogOpeners[nCommandId] = std::move(opener);
    UpdateCommandStates();
}

void CMainFrame::TogglePane(int nId)
{
    // The same pairs stand in UpdateCommandStates and must be kept in step with these. at() throws
    // for a command that is not in the map, so OnCommand may send here only the ids listed.
    const std::map<int, int> paneOfCommand = {{ID_VIEW_PROPERTIES, 220},
                                              {ID_VIEW_INFOR_TABLES, 185},
                                              {ID_VIEW_OUTPUT, 310},
                                              {ID_VIEW_INVOICE_LIST, 171},
                                              {ID_VIEW_NODE_PROPERTIES, 179}};
    if (QDockWidget* pPane = Pane(paneOfCommand.at(nId)))
        pPane->setVisible(!pPane->isVisible());
    UpdateCommandStates();
}

void CMainFrame::RunSettingsCommand(int nId)
{
    if (!EnsureBackgroundIdle())
        return;
    CTaskDocument* pDocument = GetActiveTaskDocument();
    // The dialogs work on the defaults, so the active task's settings are copied there before one
    // opens. An answer of 1 applies the defaults back to the task; any other answer leaves the
    // task alone. ID_CONFIG_SET_MANAGER takes part in neither copy.
    if (pDocument && nId != ID_CONFIG_SET_MANAGER)
        pDocument->CopySettingsToDefaults();
    int nResult = 0;
    if (nId == ID_PDF_READ_SETTINGS)
    {
        nResult = PDFUserPreference::ChangeSetting(QStringLiteral(" LastSettings"));
    }
    else
    {
        const auto it = m_dialogOpeners.find(nId);
        // Without a registered opener there is nothing to show. ID_PDF_READ_SETTINGS is handled
        // above and needs none.
        if (it == m_dialogOpeners.end())
            return;
        nResult = it->second(this);
    }
    if (nResult == 1 && pDocument && nId != ID_CONFIG_SET_MANAGER)
        pDocument->ApplySettingsSet(QString());
}

QString CMainFrame::TabToolTip(int nIndex) const
{
    // The tab bar follows the sub-windows' creation order, moved tabs included.
    const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList(QMdiArea::CreationOrder);
    // tabAt gives -1 beside the tabs. That ends here as an empty text, for which eventFilter hides
    // the tip.
    if (nIndex < 0 || nIndex >= windows.size())
        return {};
    auto* pChild = qobject_cast<CTaskChildFrame*>(windows.at(nIndex)->widget());
    if (!pChild || !pChild->Document())
        return {};
    const QString strPath = pChild->Document()->GetPathName();
    // A task that has not been saved yet has no path, so its title is shown.
    return strPath.isEmpty() ? pChild->Document()->GetTitle() : strPath;
}

bool CMainFrame::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::ToolTip)
    {
        // The parent test keeps this to the area's own tab bar. Returning true afterwards keeps
        // the tab bar from showing a tip of its own over this one.
        if (auto* pTabBar = qobject_cast<QTabBar*>(pWatched); pTabBar && pTabBar->parent() == m_pMdiArea)
        {
            auto* pHelp = static_cast<QHelpEvent*>(pEvent);
            const QString strTip = TabToolTip(pTabBar->tabAt(pHelp->pos()));
            if (strTip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(pHelp->globalPos(), strTip, pTabBar);
            return true;
        }
    }
    return QMainWindow::eventFilter(pWatched, pEvent);
}

bool CMainFrame::OnCommand(int nId)
{
    // While output runs only what changes no task goes on.
    if (CExportSession::GetRunCount() > 0 && !IsHarmlessDuringOutput(nId) &&
        !(ActiveChild() && ActiveChild()->SheafrunView() &&
          ActiveChild()->SheafrunView()->IsViewCommand(nId)))
    {
        // A refused command counts as answered: the user gets a line in the output pane, and the
        // caller sees true and looks no further.
        OutputMessage(CExportSession::BusyText(), -1);
        return true;
    }
    // Report ids form a range made while the menu opens, so they are picked out before the switch,
    // which knows fixed ids only.
    if (nId >= ID_REPORT_FIRST && nId <= ID_REPORT_LAST)
    {
        OnReportCommand(nId);
        return true;
    }
    switch (nId)
    {
    case ID_PRODUCT_STRUCTURE_VIEW:
        ShowProductStructureView();
        return true;
    case ID_FILE_NEW:
        NewTask();
        return true;
    case ID_FILE_OPEN:
    {
        const QString strPath = AskTaskFilePath(this, QString(), false);
        if (!strPath.isEmpty())
            OpenTask(strPath);
        return true;
    }
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
        // A file half read in the background is no part of the task yet and must not go into its file.
        if (!EnsureBackgroundIdle())
            return true;
        SaveTask(ActiveChild(), nId == ID_FILE_SAVE_AS);
        return true;
    case ID_FILE_CLOSE:
        // The task asks its own questions (busy work, unsaved changes) as it closes.
        if (QMdiSubWindow* pSub = CurrentSubWindow())
            pSub->close();
        return true;
    case ID_APP_EXIT:
        close();
        return true;
    case ID_APP_ABOUT:
    {
        CAboutDlg dialog(this);
        dialog.exec();
        return true;
    }
    case ID_HELP:
    {
        QString strFolder;
        CSharedGlobals::GetAppPath(strFolder);
        // The help page that ships in the language folder, in the desktop's browser.
        const QString strHelp = strFolder + QStringLiteral("/Language/Corvane.html");
        // With no help page in the folder the command does nothing. With a page but no program to
        // open it, the last argument tells both the output pane and the user why.
        if (QFileInfo(strHelp).isFile())
            OpenOnDesktop(strHelp, this,
                          [this, strHelp]
                          {
                              const QString strWhyNot = LoadResString(IDS_HELP_NO_OPENER).arg(strHelp);
                              OutputMessage(strWhyNot, -1);
                              QMessageBox::warning(this, m_strProgramTitle, strWhyNot);
                          });
        return true;
    }
    case ID_WINDOW_CASCADE:
        ArrangeSubWindows(false);
        return true;
    case ID_WINDOW_TILE_HORZ:
        ArrangeSubWindows(true);
        return true;
    case ID_WINDOW_MANAGER:
    {
        QStringList titles;
        const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList();
        for (QMdiSubWindow* pSub : windows)
            titles << pSub->windowTitle();
        bool bOk = false;
        const QString strChosen = QInputDialog::getItem(
            this, LoadResString(IDS_WINDOW), LoadResString(IDS_ACTIVATE_WINDOW), titles, 0, false, &bOk);
        // The dialog answers with a title and not with a position. Titles and windows were listed
        // in the same order, so the position of the title is that of the window; among equal
        // titles the first is taken.
        if (bOk && titles.contains(strChosen))
            m_pMdiArea->setActiveSubWindow(windows.at(titles.indexOf(strChosen)));
        return true;
    }
    case ID_CANCEL_LOADING:
        CancelLoading(false);
        return true;
    case ID_STOP_RENDERER:
        CViewRenderer::Stop();
        return true;
    case ID_ADD_FOLDER:
        OnAddFolder();
        return true;
    case ID_ADD_INVOICES:
        OnAddInvoices();
        return true;
    case ID_TASK_PACKAGING:
        OnTaskPackaging();
        return true;
    case ID_VIEW_PROPERTIES:
    case ID_VIEW_INFOR_TABLES:
    case ID_VIEW_OUTPUT:
    case ID_VIEW_INVOICE_LIST:
    case ID_VIEW_NODE_PROPERTIES:
        TogglePane(nId);
        return true;
    case ID_PRINT_SETTINGS:
    case ID_CONFIG_SET_MANAGER:
    case ID_OUTPUT_LOCATION:
    case ID_SCALE_LIST:
    case ID_PDF_READ_SETTINGS:
    case ID_SHEET_FORMAT_LIST:
    case ID_PRINTER_PAPERS:
    case ID_BOM_DEFINITIONS:
    case ID_EXTRACTION_TABLES:
        RunSettingsCommand(nId);
        return true;
    case ID_FILE_PRINT_SETUP:
        OnFilePrintSetup();
        return true;
    case ID_LOCATE:
        OnLocate();
        return true;
    case ID_SHOW_PRINT_OPTIONS:
        MainUserPreference::m_nShowPrintOptionDlg = MainUserPreference::m_nShowPrintOptionDlg ? 0 : 1;
        UpdateCommandStates();
        return true;
    case ID_DIG_INFORMATION:
    {
        // A toggle: the item can switch extraction on again as well as off.
        MainUserPreference::m_bDigInformation = !MainUserPreference::m_bDigInformation;
        auto* pTask = dynamic_cast<CPressyardTaskDocument*>(GetActiveTaskDocument());
        const unsigned char nDig = MainUserPreference::m_bDigInformation ? 1 : 0;
        // The preference serves the whole program, while each task keeps its own 0 or 1. A task
        // that agrees already is not touched, so it is not marked modified for nothing. Switching
        // on resets and rebuilds the tree; switching off leaves it as it stands.
        if (pTask && pTask->Document().Project().DigInformation != nDig)
        {
            pTask->Document().Project().DigInformation = nDig;
            pTask->Document().SetModifiedFlag(1);
            if (nDig)
            {
                CPressyardDoc::ResetTaskTree(&pTask->Document());
                // Built afresh for the task at once, rather than left empty until another view is
                // activated.
                RefillTaskTree(this);
            }
        }
        UpdateCommandStates();
        return true;
    }
    case ID_TOGGLE_PRINT_LOG:
        MainUserPreference::m_bDisablePrintLog = !MainUserPreference::m_bDisablePrintLog;
        UpdateCommandStates();
        return true;
    case ID_PRINT_STATISTICS:
    {
        if (!EnsureBackgroundIdle())
            return true;
        // An opener registered for this command is preferred, and the built-in dialog is used
        // otherwise. That is why the command is enabled by there being a task and not by an
        // opener, unlike the settings commands.
        const auto it = m_dialogOpeners.find(nId);
        if (it != m_dialogOpeners.end())
            it->second(this);
        else
            OnPrintStatistics();
        return true;
    }
    default:
        break;
    }
    // The batch print view's editing, mode and preview commands go to the active task's view.
    if (CTaskChildFrame* pChild = ActiveChild())
    {
        // The view is asked whether it knows the id before the idle check, so an unknown id costs
        // no waiting and no message. If the view does not claim it either, false tells the caller
        // that nobody here took the command.
        if (CSheafrunView* pView = pChild->SheafrunView(); pView && pView->IsViewCommand(nId))
        {
            if (!EnsureBackgroundIdle())
                return true;
            pView->OnViewCommand(nId);
            UpdateCommandStates();
            return true;
        }
    }
    return false;
}

void CMainFrame::OnReportCommand(int nId)
{
    CTaskChildFrame* pChild = ActiveChild();
    auto* pTaskDocument = pChild ? dynamic_cast<CPressyardTaskDocument*>(pChild->Document()) : nullptr;
    if (!pTaskDocument)
        return;
    CPressyardDoc& document = pTaskDocument->Document();
    QvSmartPtr<CInforObject> object(document.Project().BomConfig().SafeOpenObject(QvDw::eRead, false));
    auto* pConfig = dynamic_cast<CBOMConfig*>(object.Get());
    // Counts back to the number the menu gave, ID_REPORT_FIRST being 1. The definitions are opened
    // afresh because they may have changed since the menu was shown, and so the number is checked
    // against the present count.
    const int n = nId - (ID_REPORT_FIRST - 1);
    // A number without a definition does nothing.
    if (!pConfig || n > pConfig->GetBomDefineCount())
        return;
    CTaskTabsHost* pHost = CTaskTabsHost::Of(pChild->TabView(), &document,
                                             [this](const CReport& report) { ShowReport(&report); });
    if (pHost)
        pHost->NewBomView(pConfig->GetBomDefineAt(n - 1));
}

void CMainFrame::ShowProductStructureView()
{
    CTaskChildFrame* pChild = ActiveChild();
    auto* pTaskDocument = pChild ? dynamic_cast<CPressyardTaskDocument*>(pChild->Document()) : nullptr;
    if (!pTaskDocument)
        return;
    if (CTaskTabsHost* pHost = CTaskTabsHost::Of(pChild->TabView(), &pTaskDocument->Document(),
                                                 [this](const CReport& report) { ShowReport(&report); }))
        pHost->ShowProductStructureView();
}

void CMainFrame::UpdateCommandStates()
{
    auto check = [this](int nId, bool bChecked)
    {
        // setChecked sends toggled, not triggered, so setting a tick here does not run the command
        // through OnCommand. Ids without an action are passed over.
        if (QAction* pAction = FindAction(nId))
            pAction->setChecked(bChecked);
    };
    auto enable = [this](int nId, bool bEnabled)
    {
        if (QAction* pAction = FindAction(nId))
            pAction->setEnabled(bEnabled);
    };
    const std::pair<int, int> panes[] = {{ID_VIEW_PROPERTIES, 220},
                                         {ID_VIEW_INFOR_TABLES, 185},
                                         {ID_VIEW_OUTPUT, 310},
                                         {ID_VIEW_INVOICE_LIST, 171},
                                         {ID_VIEW_NODE_PROPERTIES, 179}};
    for (auto [nCommand, nPane] : panes)
    {
        // isHidden tells whether the pane itself was hidden. isVisible would be false for all of
        // them as long as the frame is not shown, and the ticks would be missing at the start.
        if (QDockWidget* pPane = Pane(nPane))
            check(nCommand, !pPane->isHidden());
    }
    check(ID_SHOW_PRINT_OPTIONS, MainUserPreference::m_nShowPrintOptionDlg != 0);
    check(ID_DIG_INFORMATION, static_cast<bool>(MainUserPreference::m_bDigInformation));
    // Turned round on purpose: the preference says that the log is disabled, and the item is
    // ticked while the log is on.
    check(ID_TOGGLE_PRINT_LOG, !MainUserPreference::m_bDisablePrintLog);
    CTaskDocument* pTask = GetActiveTaskDocument();
    const bool bTask = pTask != nullptr;
    for (int nId : {ID_FILE_SAVE_AS, ID_PRODUCT_STRUCTURE_VIEW})
        enable(nId, bTask);
    // Saving is offered while the task has changes to save.
    enable(ID_FILE_SAVE, bTask && pTask->IsModified());
    enable(ID_FILE_CLOSE, ActiveChild() && ActiveChild()->SheafrunView());
    // These need a dialog registered with SetDialogOpener. ID_PDF_READ_SETTINGS is not in the list
    // because RunSettingsCommand serves it without one.
    for (int nId : {ID_PRINT_SETTINGS, ID_CONFIG_SET_MANAGER, ID_OUTPUT_LOCATION, ID_SCALE_LIST,
                    ID_SHEET_FORMAT_LIST, ID_PRINTER_PAPERS, ID_BOM_DEFINITIONS, ID_EXTRACTION_TABLES})
        enable(nId, m_dialogOpeners.count(nId) != 0);
    CSheafrunView* pView = ActiveChild() ? ActiveChild()->SheafrunView() : nullptr;
    // These commands belong to the batch print view and are grey without one. The ids of the mode
    // buttons and their menus are made in CreateToolBars; a mode added there has to be listed here
    // too.
    for (int nId : {57607, 57609, 33079, 33066, 350,   33052, 32946, 32947, 32948, 32937, 32940,
                    32941, 41930, 41931, 41932, 41933, 356,   358,   32959, 359,   355})
        enable(nId, pView != nullptr);
    check(33052, pView && pView->ShowBriefInfo());
    if (QvSmartPtr<CPrintSettingConfig> settings =
            pView && pView->GetDocument()
                ? QvSmartPtr<CPrintSettingConfig>(
                      pView->GetDocument()->Project().PrintSettingConfig().SafeOpenObject(QvDw::eRead, false))
                : QvSmartPtr<CPrintSettingConfig>())
    {
        // Each group is ticked like a set of radio buttons: a stored arrange mode of 1 ticks 32947
        // and clears the other two, and a value outside the listed ones leaves the group without a
        // tick. When the settings cannot be opened, the ticks stay as they were.
        for (auto [nId, nValue] : {std::pair{32946, 0}, std::pair{32947, 1}, std::pair{32948, 2}})
            check(nId, settings->m_nArrangeMode == nValue);
        for (auto [nId, nValue] : {std::pair{32937, 0}, std::pair{32940, 1}, std::pair{32941, 2}})
            check(nId, settings->m_nArrangeSortMode == nValue);
        // The ids run along with the stored key: 0 is 41930, and a key of 2 ticks 41932, the entry
        // for the invoice date.
        for (int nKey = 0; nKey < 4; ++nKey)
            check(41930 + nKey, settings->m_nInvoiceSortKey == nKey);
        // The alignment ids do not rise with the stored value, so they are paired by hand: value
        // 2, bottom left, belongs to 32959, and value 4, the centre, to 355.
        for (auto [nId, nValue] : {std::pair{356, 0}, std::pair{358, 1}, std::pair{32959, 2},
                                   std::pair{359, 3}, std::pair{355, 4}})
            check(nId, settings->m_nAlignMode == nValue);
    }
    enable(ID_PRINT_STATISTICS, bTask);
    enable(ID_ADD_INVOICES, bTask);
    enable(ID_ADD_FOLDER, bTask);
    enable(ID_TASK_PACKAGING, bTask);
    enable(ID_LOCATE, HasCheckedWindows());
}

// ---- panes, adding a folder, packaging ----

namespace
{

// A report whose records reach the output pane as they are flushed.
class CFrameReport : public CReport
{
public:
    explicit CFrameReport(CMainFrame& frame) : m_frame(frame) {}
    void Flush() override
    {
        // Emptied right after it was shown, so that the next flush brings only new records. The
        // frame is held by reference and must outlive the report, which OnTaskPackaging ensures by
        // keeping it on the stack.
        m_frame.ShowReport(this);
        Empty();
    }

private:
    CMainFrame& m_frame;
};

CPressyardDoc* PressyardDocOf(CTaskDocument* pDocument)
{
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(pDocument);
    return pTask ? &pTask->Document() : nullptr;
}

} // namespace

void CMainFrame::OnFocusChanged(QWidget* pOld, QWidget* pNow)
{
    // A window's activation may arrive after it was hidden again (the intake's progress, shown and hidden
    // within moments): the keyboard would stay in a window nobody sees.
    if (pNow && !pNow->window()->isVisible())
    {
        // Put off by a turn, so that the hidden window's late activation is over before the
        // keyboard is taken back.
        QTimer::singleShot(0, this, [this] { TakeBackFocus(); });
        return;
    }
    if (pNow || !pOld)
        return;
    // Another program taking the focus leaves our window as it was: only a window of ours that went away (a
    // dialog closed) gives the focus back to the frame.
    QPointer<QWidget> pLast = pOld->window();
    // At the moment of the signal a closing dialog may still be visible, so it is looked at again
    // on a later turn. If the window is still visible then, the focus went to another program and
    // stays there; a deleted one shows as a null pointer and the frame takes the keyboard.
    QTimer::singleShot(0, this,
                       [this, pLast]
                       {
                           if (pLast && pLast->isVisible())
                               return;
                           TakeBackFocus();
                       });
}

void CMainFrame::HideIntakeProgressDialog()
{
    // Asked before hide(), since hiding takes the activation away and the answer would be lost.
    // The keyboard is moved only if this window had it.
    const bool bHadKeyboard = m_pMultiProgress->isActiveWindow();
    m_pMultiProgress->hide();
    if (bHadKeyboard)
        QTimer::singleShot(0, this, [this] { TakeBackFocus(); });
}

void CMainFrame::TakeBackFocus()
{
    // A window hidden while it was active (the intake's progress) may still count as the active one.
    const QWidget* pActive = QApplication::activeWindow();
    // The frame keeps its hands off while it is hidden or minimised, while another visible window
    // is the active one, and while a modal dialog or a popup menu is open, for those should hold
    // the keyboard.
    if (!isVisible() || isMinimized() || (pActive && pActive != this && pActive->isVisible()) ||
        QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    // The frame may be active again already, with the focus left in the window that went.
    if (pActive == this && QApplication::focusWidget())
        return;
    // When the frame is active already and only lacks a focused widget, it is not activated again;
    // the focus alone is given.
    if (pActive != this)
        activateWindow();
    // The task's widget gets the focus so that typing reaches the document; the frame takes it
    // itself when the area names no current window.
    if (QMdiSubWindow* pSub = m_pMdiArea->currentSubWindow(); pSub && pSub->widget())
        pSub->widget()->setFocus(Qt::ActiveWindowFocusReason);
    else
        setFocus(Qt::ActiveWindowFocusReason);
}

void CMainFrame::OnViewActivated()
{
    CTaskChildFrame* pChild = ActiveChild();
    CPressyardDoc* pDocument = pChild ? PressyardDocOf(pChild->Document()) : nullptr;
    QDockWidget* pProperties = Pane(220);
    // pDocument is null without a task, and the call is made all the same, so the pane hears of
    // that too. The last argument tells whether the first tab of the task is the current one.
    if (auto* pWnd = pProperties ? qobject_cast<CPropertiesWnd*>(pProperties->widget()) : nullptr)
        UpdatePropertiesWnd(*pWnd, pDocument, pChild && pChild->TabView()->currentIndex() == 0);
    QDockWidget* pNode = Pane(179);
    auto* pBar = pNode ? qobject_cast<CInforProperViewBar*>(pNode->widget()) : nullptr;
    if (pBar && !pNode->isHidden())
        UpdateInforProperViewBar(*pBar, pDocument);
}

void CMainFrame::OnAddFolder()
{
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(GetActiveTaskDocument());
    if (!pTask)
        return;
    CReport report;
    pTask->AddFolder(report);
    ShowReport(&report);
    UpdateCommandStates();
}

void CMainFrame::OnAddInvoices()
{
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(GetActiveTaskDocument());
    // The task is tested first, so that without one there is neither a wait nor a busy message.
    if (!pTask || !EnsureBackgroundIdle())
        return;
    CReport report;
    pTask->AddInvoices(report);
    ShowReport(&report);
    UpdateCommandStates();
}

int CMainFrame::AskInvoiceFiles(const QString& strFilter, const QString& strInitial, QStringList& paths)
{
    CAddFileDialog dialog(strFilter, this);
    // Large enough that the names and sizes of the files are read in full.
    dialog.resize(std::max(dialog.width(), 880), std::max(dialog.height(), 520));
    // The remembered place is a folder, or the one file chosen last time.
    const QFileInfo initial(strInitial);
    // With "/in/july/a.pdf" remembered the dialog opens in "/in/july". A remembered folder that no
    // longer exists is not seen as a folder and leads to the one above it.
    if (!strInitial.isEmpty())
        dialog.setDirectory(initial.isDir() ? initial.absoluteFilePath() : initial.absolutePath());
    // m_fnRunAddFileDialog, when set, runs the prepared dialog in place of exec(). A result other
    // than Accepted leaves paths untouched and gives 0.
    const int nResult = m_fnRunAddFileDialog ? m_fnRunAddFileDialog(dialog) : dialog.exec();
    if (nResult != QDialog::Accepted)
        return 0;
    paths = dialog.ChosenFiles();
    return 1;
}

bool CMainFrame::RunNewTaskSettings()
{
    // With no settings dialog registered, a new task goes on as if its settings had been accepted.
    // With one, only the answer 1 lets it go on.
    return !m_fnNewTaskSettings || m_fnNewTaskSettings(this) == 1;
}

void CMainFrame::OnPrintStatistics()
{
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(GetActiveTaskDocument());
    if (!pTask)
        return;
    CPrintSumDlg dialog(&pTask->Document(), this);
    // The print log's failures come back as records of the task, shown when the dialog closes.
    CReport report;
    pTask->RunReporting(report,
                        [this, &dialog]
                        {
                            if (m_fnRunPrintSum)
                                m_fnRunPrintSum(dialog);
                            else
                                dialog.exec();
                        });
    ShowReport(&report);
}

void CMainFrame::OnTaskPackaging()
{
    auto* pTask = dynamic_cast<CPressyardTaskDocument*>(GetActiveTaskDocument());
    if (!pTask)
        return;
    const QString strProposed = pTask->GetTitle() + QStringLiteral(".zip");
    const QString strLocation = m_fnAskPackageLocation
                                    ? m_fnAskPackageLocation(this, strProposed)
                                    : QFileDialog::getSaveFileName(this, QString(), strProposed,
                                                                   LoadResString(IDS_PACKAGE_FILE_FILTER));
    if (strLocation.isEmpty())
        return;
    CProjectPackagingDlg dialog(pTask->Document(), pTask->GetTitle(), this);
    dialog.SetLocation(strLocation);
    // A CFrameReport rather than a plain one, so that the records reach the output pane each time
    // the dialog flushes them and not all together after it has closed.
    CFrameReport report(*this);
    dialog.m_pReport = &report;
    if (m_fnRunPackaging)
        m_fnRunPackaging(dialog);
    else
        dialog.exec();
}

// ---- dropped files and the load summary ----

void CMainFrame::dragEnterEvent(QDragEnterEvent* pEvent)
{
    // Any links are welcome at this point; OnDropFiles sorts out the kinds of file once they are
    // dropped.
    if (pEvent->mimeData()->hasUrls())
        pEvent->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* pEvent)
{
    QStringList paths;
    // Asked for fully encoded, the path is plain ASCII with other bytes written as %XX, and
    // decoding gives back the very bytes of the name: a Latin-1 "é" sent as %E9 becomes the single
    // byte E9. Links to anything but local files are left out.
    for (const QUrl& url : pEvent->mimeData()->urls())
    {
        // By the bytes of the path: toLocalFile reads them as UTF-8 and loses a GBK or Latin-1 name.
        if (url.isLocalFile())
            paths << QvFileName::FromNative(
                QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    }
    pEvent->acceptProposedAction();
    OnDropFiles(paths);
}

void CMainFrame::OnDropFiles(const QStringList& paths)
{
    if (!EnsureBackgroundIdle())
        return;
    if (!GetActiveTaskDocument())
    {
        // A drop without an open task makes one without asking for its settings. The preference is
        // shared by the whole program, so its former value is put back as soon as the command is
        // done.
        const bool bShow = MainUserPreference::m_bShowSettingDlgWhileNewTask;
        MainUserPreference::m_bShowSettingDlgWhileNewTask = false;
        OnCommand(ID_FILE_NEW);
        MainUserPreference::m_bShowSettingDlgWhileNewTask = bShow;
    }
    // Asked again, because making the task may have failed or been refused, and then there is
    // nothing to add the files to.
    CTaskDocument* pDocument = GetActiveTaskDocument();
    if (!pDocument)
        return;
    // Files of other kinds or with overlong paths fall out here without a message; they are not
    // counted in the load summary either.
    QStringList accepted;
    for (const QString& strPath : paths)
    {
        // Measured as the file's own path, not the link a name that is not UTF-8 is opened by.
        if (QvFileName::Shown(strPath).size() <= 260 && IsDroppableFile(strPath))
            accepted << strPath;
    }
    CReport report;
    // The task's own intake: read in the background when the scheduler takes the files, with the
    // arrangement, the views and the load summary at its end.
    if (auto* pTask = dynamic_cast<CPressyardTaskDocument*>(pDocument); pTask && !accepted.isEmpty())
    {
        pTask->AddFiles(accepted, report);
        ShowReport(&report);
        if (CTaskChildFrame* pChild = ActiveChild())
            pChild->UpdateTitle();
        return;
    }
    // Reached when the document is of another kind or when no file was accepted. The files are
    // then read one after another on this thread. With none accepted, only the tree and the title
    // are refreshed and no summary is printed.
    m_loadSummary = {pDocument, 0, pDocument->DocumentCount(), pDocument->WindowCount()};
    for (const QString& strPath : accepted)
    {
        // A file the task holds already is skipped, not a failed file.
        if (pDocument->AddFile(strPath, report) >= 0)
            ++m_loadSummary.m_nFilesHanded;
    }
    // The batch of files is arranged on sheets at once.
    if (CTaskChildFrame* pChild = ActiveChild();
        pChild && pChild->SheafrunView() && m_loadSummary.m_nFilesHanded)
        pChild->SheafrunView()->Arrange(&report);
    ShowReport(&report);
    // Every view of the task shows the files it now holds, the table tabs opened before them too.
    if (auto* pTask = dynamic_cast<CPressyardTaskDocument*>(pDocument); pTask && m_loadSummary.m_nFilesHanded)
        OnViewsChanged(&pTask->Document(), CPressyardTaskDocument::Dialogs::eViewsUpdate);
    RefillTaskTree(this);
    if (CTaskChildFrame* pChild = ActiveChild())
        pChild->UpdateTitle();
    if (m_loadSummary.m_nFilesHanded > 0)
        PrintLoadSummary();
}

void CMainFrame::PrintLoadSummary()
{
    CTaskDocument* pDocument = m_loadSummary.m_pDocument;
    if (!pDocument)
        return;
    // The difference to the numbers from before the intake, kept at 0 or above in case documents
    // were removed meanwhile. With 20 documents before and 26 now, 6 were loaded, and the second
    // line printed below gives 26 as the total.
    const int nLoaded = std::max(pDocument->DocumentCount() - m_loadSummary.m_nDocumentsBefore, 0);
    const int nWindows = std::max(pDocument->WindowCount() - m_loadSummary.m_nWindowsBefore, 0);
    // Holds for files read directly on this thread, which have no intake counts: 5 handed over and
    // 4 loaded make 1 failed.
    int nFailed = std::max(m_loadSummary.m_nFilesHanded - nLoaded, 0);
    if (auto it = m_intakeCounts.find(pDocument); it != m_intakeCounts.end())
    {
        // Files refused before reading count as failed, and of those the workers took, the ones read to
        // the end without being kept; files left unread by a cancel are not failures.
        const IntakeCount& count = it->second;
        // With 10 files handed over, 8 queued, 7 read to the end and 6 loaded, this gives 2 + 1 =
        // 3 failed. The eighth, left unread by a cancel, is in m_nQueued but not in m_nEnded and
        // does not count.
        nFailed = std::max(m_loadSummary.m_nFilesHanded - count.m_nQueued, 0) +
                  std::max(count.m_nEnded - nLoaded, 0);
    }
    OutputMessage(FormatResString(LoadResString(40842), {QString::number(nLoaded), QString::number(nWindows),
                                                         QString::number(nFailed)}),
                  -1);
    OutputMessage(
        FormatResString(LoadResString(40843), {QString::number(m_loadSummary.m_nDocumentsBefore + nLoaded),
                                               QString::number(m_loadSummary.m_nWindowsBefore + nWindows)}),
        -1);
}

// ---- messages ----

bool CMainFrame::event(QEvent* pEvent)
{
    // A focus given while the frame was disabled (a printing pass holds it) is refused, not kept for later.
    if (pEvent->type() == QEvent::EnabledChange && isEnabled())
        QTimer::singleShot(0, this, [this] { TakeBackFocus(); });
    // The program's messages use event types in this range above QEvent::User. Another custom
    // event may fall into it too, so the cast decides, and whatever is no CAppMessageEvent goes on
    // to the base class.
    if (pEvent->type() >= QEvent::User && pEvent->type() < QEvent::User + 0x600)
    {
        auto* pMessage = dynamic_cast<CAppMessageEvent*>(pEvent);
        if (!pMessage)
            return QMainWindow::event(pEvent);
        switch (pMessage->m_nMessage)
        {
        case UM_TASK_DONE:
            OnTaskDone(pMessage->m_lParam);
            break;
        case UM_VIEW_ACTIVATED:
            UpdateCommandStates();
            OnViewActivated();
            break;
        case UM_TASKS_FINISHED:
            OnTasksFinished(pMessage->m_lParam);
            break;
        case UM_INVOICE_IDENTITIES:
            CPressyardTaskDocument::OnIdentitiesMessage(pMessage->m_lParam);
            break;
        case UM_TASKS_CANCELLED:
            OutputMessage(LoadResString(163), -1);
            HideIntakeProgressDialog();
            break;
        case UM_PROGRESS_TEXT:
        case UM_PROGRESS_END:
        case UM_PROGRESS_STEP:
        case UM_PROGRESS_RANGE:
            OnProgressMessage(pMessage->m_nMessage, pMessage->m_wParam, pMessage->m_strText);
            break;
        default:
            return QMainWindow::event(pEvent);
        }
        // The answer a sender gets for a message handled here. Messages the switch does not know
        // return earlier and keep their result as it was.
        pMessage->m_nResult = 0;
        return true;
    }
    return QMainWindow::event(pEvent);
}

int CMainFrame::QueueFile(CPressyardTaskDocument* pTask, const QString& strPath, const QString& strHash,
                          int nFlags, const std::shared_ptr<CPdfSource>& source)
{
    // There are three answers: 0 when files are not read in the background at all or no task is
    // given, -1 when the scheduler refuses the file, and 1 when it is queued.
    if (m_nBackgroundLoading <= 0 || !m_bCreated || !pTask)
        return 0;
    CKestrinTask task;
    task.m_strPath = strPath;
    task.m_strHash = strHash;
    // The workers read the files; their information is extracted here as each is handed over.
    task.m_nFlags = nFlags;
    task.m_source = source;
    // Each file has a context of its own with its own report and progress meter, so the workers do
    // not share these. It travels with the task and is let go by ReleaseContext, here after a
    // refusal and otherwise at the end of OnTaskDone.
    auto* pContext = new CMyKestrinContex;
    pContext->m_pReport = new CKestrinReport;
    pContext->m_pProgressMeter = new CKestrinProgressMeter(m_pMultiProgress);
    pContext->m_pProject = &pTask->Document().Project();
    // Stored as the address of the CTaskDocument part, because OnTaskDone casts the pointer back
    // to that type and compares it with the open documents. The address of the derived object
    // could differ.
    pContext->m_pDocument = static_cast<CTaskDocument*>(pTask);
    task.m_pContext = pContext;
    m_scheduler.SetDocumentToNotify(static_cast<CTaskDocument*>(pTask));
    if (m_scheduler.AddTask(task) < 0)
    {
        task.ReleaseContext();
        return -1;
    }
    // The counting may follow AddTask even if a worker is quick: the end of a file is handled on
    // this thread in event(), so not before this method has returned. The first accepted file
    // opens the intake.
    if (!m_bIntakeOpen)
        BeginIntakeCounts();
    ++m_nQueuedFiles;
    m_loadingFor.insert(static_cast<CTaskDocument*>(pTask));
    ++m_intakeCounts[static_cast<CTaskDocument*>(pTask)].m_nQueued;
    return 1;
}

void CMainFrame::BeginIntakeCounts()
{
    // While this is set the progress may be painted and OnTasksFinished has an end to carry out.
    // The counters start again from 0, so the bar shows this intake alone.
    m_bIntakeOpen = true;
    m_nQueuedFiles = 0;
    m_nLoadedFiles = 0;
    m_intakeClock.start();
    m_bIntakeSheetsShown = false;
    // The view draws the first sheets within moments: their pages' worker loads while the files are read.
    CPdfBoundedWork::StartAhead();
}

void CMainFrame::FeedIntake(CPressyardTaskDocument* pTask, const std::function<bool()>& fnStep,
                            const std::function<void()>& fnDone)
{
    // fnStep queues some files and tells whether more are left; fnDone runs once when the feed
    // ends, cut short or not. A feed still going is therefore ended properly first, so that its
    // fnDone is not lost.
    if (m_feed.m_fnStep)
        EndFeed();
    m_feed = {pTask, fnStep, fnDone};
    m_bFinishDeferred = false;
    m_pDeferredDocument = nullptr;
    // The first files go at once, so that the workers start while the rest are queued.
    FeedSlice();
}

void CMainFrame::FeedSlice()
{
    if (!m_feed.m_fnStep)
        return;
    ++m_nFeedSlices;
    QElapsedTimer clock;
    clock.start();
    // The step may end the feed itself (a cancel from a report it shows): it is held here meanwhile.
    const std::function<bool()> fnStep = m_feed.m_fnStep;
    bool bMore = true;
    // Goes on until the time slice is used up, the files run out or the feed is ended from inside.
    // The clock is looked at between steps and does not interrupt one, so a long step makes a long
    // slice.
    while (bMore && m_feed.m_fnStep && clock.elapsed() < kFeedSliceMilliseconds)
        bMore = fnStep();
    // The feed was ended inside the step: EndFeed has already called fnDone, and calling it again
    // here would do it twice.
    if (!m_feed.m_fnStep)
        return;
    if (bMore)
    {
        m_pFeedTimer->start();
        return;
    }
    EndFeed();
    // The workers may have read every file queued before the last ones were: their end waited for this.
    if (m_bFinishDeferred && !m_scheduler.HasFilesInHand())
        RunDeferredFinish();
    m_bFinishDeferred = false;
}

bool CMainFrame::EndFeed()
{
    if (!m_feed.m_fnStep)
        return false;
    m_pFeedTimer->stop();
    // fnDone is copied out and m_feed cleared before the call, so that anything it leads to sees
    // no feed any more. Otherwise OnTasksFinished would put off its work once more, and a second
    // EndFeed would call fnDone again.
    const std::function<void()> fnDone = m_feed.m_fnDone;
    m_feed = {};
    if (fnDone)
        fnDone();
    return true;
}

void CMainFrame::RunDeferredFinish()
{
    if (!m_bFinishDeferred)
        return;
    // Cleared before the call, so that the end put off is carried out once.
    m_bFinishDeferred = false;
    OnTasksFinished(m_pDeferredDocument);
}

void CMainFrame::CancelLoading(bool bWait)
{
    // Read before EndFeed, which empties m_feed and the task with it.
    void* pDocument = m_feed.m_pTask ? static_cast<CTaskDocument*>(m_feed.m_pTask) : nullptr;
    // Without a feed only the scheduler has work to stop, and the end and cancel messages are left
    // to it.
    if (!EndFeed())
    {
        m_scheduler.Cancel(bWait);
        return;
    }
    if (m_scheduler.HasFilesInHand())
    {
        // The cancelled round ends with its own end and cancel messages.
        m_bFinishDeferred = false;
        m_scheduler.Cancel(bWait);
        return;
    }
    // Every file queued so far was read: the intake ends here, as a cancelled round would.
    RunDeferredFinish();
    // Posted and not handled on the spot, so that it is answered in event() like the message of
    // any cancelled round, after the end that was just carried out.
    CAppMessenger::Post(UM_TASKS_CANCELLED, 0, pDocument);
}

void CMainFrame::ShowIntakeProgress()
{
    // Files end faster than the screen refreshes: the bar and its text follow at most once a frame.
    // After the intake's end (its queueing may report after the last file was read) nothing is shown.
    if (m_bIntakeOpen && m_nQueuedFiles > 0 && m_pIntakeProgress && !m_pIntakeProgress->isActive())
        m_pIntakeProgress->start();
}

void CMainFrame::PaintIntakeProgress()
{
    if (m_pIntakeProgress)
        m_pIntakeProgress->stop();
    if (m_nQueuedFiles <= 0 || !m_bIntakeOpen)
        return;
    ++m_nIntakeProgressPaints;
    m_pMultiProgress->show();
    // The range is the number of files queued so far, which grows while FeedSlice adds more: 40 of
    // 100 can be followed by 45 of 200, so the share shown may go down for a while.
    m_pProgressBar->setRange(0, m_nQueuedFiles);
    m_pProgressBar->setValue(m_nLoadedFiles);
    m_pProgressBar->show();
    m_pStatusText->setText(LoadResString(IDS_LOADING_FILES).arg(m_nLoadedFiles).arg(m_nQueuedFiles));
}

void CMainFrame::OnTaskDone(void* pTaskPointer)
{
    auto* pTask = static_cast<CKestrinTask*>(pTaskPointer);
    if (!pTask)
        return;
    // Failed and cancelled files count here too, since this drives the progress bar. m_nEnded
    // below leaves the cancelled ones out and serves the load summary.
    ++m_nLoadedFiles;
    ShowIntakeProgress();
    CMyKestrinContex* pContext = pTask->m_pContext;
    if (pContext)
    {
        if (pContext->m_nStatus != QvStatus::Cancelled)
        {
            if (auto it = m_intakeCounts.find(static_cast<CTaskDocument*>(pContext->m_pDocument));
                it != m_intakeCounts.end())
                ++it->second.m_nEnded;
        }
        CTaskDocument* pTarget = nullptr;
        CTaskChildFrame* pTargetChild = nullptr;
        // The task is looked for among the open ones by its address alone. One closed while the
        // file was read is not found, and the drawing is discarded below instead of being given to
        // a document that is gone.
        for (CTaskChildFrame* pChild : Children())
        {
            if (pChild->Document() == pContext->m_pDocument)
            {
                pTarget = pChild->Document();
                pTargetChild = pChild;
            }
        }
        // A file read whole is kept whole, its information with it, also when the intake is being cancelled
        // meanwhile: its lines already say it was read.
        pContext->m_pWorker = nullptr;
        if (pTarget && (pTask->m_nFlags & CKestrinTask::eExtractInformation) && pContext->m_pDrawingDoc &&
            pContext->m_nStatus == QvStatus::Success)
            ExtractDrawingInformation(*pContext, pTask->m_strPath);
        if (pContext->m_pReport)
        {
            ShowReport(pContext->m_pReport);
            pContext->m_pReport->Empty();
        }
        CDrawingDoc* pDrawing = pContext->m_pDrawingDoc;
        // Taken out of the context before ReleaseContext runs, so that the drawing has one owner:
        // the task it is added to, or DiscardDrawingDoc when reading failed or the task is gone.
        pContext->m_pDrawingDoc = nullptr;
        if (pDrawing && (pContext->m_nStatus != QvStatus::Success || !pTarget))
            DiscardDrawingDoc(pDrawing);
        else if (pDrawing)
        {
            pTarget->AddLoadedDrawingDoc(pDrawing, pTask->m_strHash);
            ShowFirstSheets(pTargetChild);
        }
    }
    // Comes last, because the path, the hash and the report used above all belong to the task and
    // its context.
    pTask->ReleaseContext();
}

void CMainFrame::ShowFirstSheets(CTaskChildFrame* pChild)
{
    // The first files of an intake are arranged while the rest are read, so that sheets come on the screen
    // at once; the intake's end arranges all of them, which moves what was shown at most that once.
    if (m_bIntakeSheetsShown || !pChild)
        return;
    // Waits while both the files are too few and the time is too short. Either enough files or
    // enough time lets the first arrangement through, so a few slow files do not keep the view
    // empty.
    if (m_nLoadedFiles < kFirstSheetsFiles && m_intakeClock.elapsed() < kFirstSheetsMilliseconds)
        return;
    m_bIntakeSheetsShown = true;
    if (CSheafrunView* pView = pChild->SheafrunView())
    {
        pView->Arrange(nullptr);
        pView->Invalidate();
        ++m_nEarlyArrangements;
    }
}

void CMainFrame::OnTasksFinished(void* pDocument)
{
    // Files still being queued, or read after this end was announced, bring another end.
    if (m_feed.m_fnStep)
    {
        // The workers have caught up with the feed. The end is noted with its document, and
        // FeedSlice or CancelLoading carries it out once the feed is over.
        m_bFinishDeferred = true;
        m_pDeferredDocument = pDocument;
        return;
    }
    // A second announcement of the same end stops here, as does one made before further files were
    // queued. Together with the flag cleared below, this makes the rest run once for each intake.
    if (!m_bIntakeOpen || m_scheduler.HasFilesInHand())
        return;
    m_bIntakeOpen = false;
    m_pIntakeProgress->stop();
    HideIntakeProgressDialog();
    m_loadingFor.clear();
    m_pProgressBar->hide();
    m_pStatusText->setText(LoadResString(168));
    // The end's steps take a turn of the event loop each: with ten thousand invoices each is a long one.
    // The arrangement comes first and alone, so the sheets move once, and what the user does meanwhile is
    // handled between the steps; a command behind the busy guard runs the rest at once first.
    for (CTaskChildFrame* pChild : Children())
    {
        if (pChild->Document() != pDocument)
            continue;
        // The steps run on later turns, and the user may close the task in between. Each of them
        // tests this guarded pointer and does nothing when the window is gone.
        QPointer<CTaskChildFrame> child(pChild);
        m_finishSteps.push_back(
            [this, child]
            {
                if (!child)
                    return;
                child->UpdateTitle();
                // The tree step further down shows the active document of the tree's host, so the
                // task that was loaded is made the active one first.
                if (ActiveChild() != child)
                    m_pMdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(child->parentWidget()));
                if (CSheafrunView* pView = child->SheafrunView())
                {
                    pView->BeginArrangeInSlices();
                    m_arrangeReport.Empty();
                    // Does the first slice at once. What is left puts itself back at the front of
                    // the queue, ahead of the views, the tree and the summary.
                    ArrangeSliceStep(child);
                }
            });
        m_finishSteps.push_back(
            [this, child]
            {
                if (auto* pTask = child ? dynamic_cast<CPressyardTaskDocument*>(child->Document()) : nullptr)
                    OnViewsChanged(&pTask->Document(), CPressyardTaskDocument::Dialogs::eViewsUpdate);
            });
        m_finishSteps.push_back([this] { RefillTaskTreeStep(); });
        m_finishSteps.push_back([this] { PrintLoadSummary(); });
        // The invoices' identities are read from here on, the machine no longer taken by the intake.
        m_finishSteps.push_back(
            [child]
            {
                if (auto* pTask = child ? dynamic_cast<CPressyardTaskDocument*>(child->Document()) : nullptr)
                    pTask->Document().HoldInvoiceIdentityReads(false);
            });
    }
    // Last of all, because PrintLoadSummary needs m_intakeCounts. It is queued outside the loop,
    // so the counters are reset also when the task was closed and no other step was added.
    m_finishSteps.push_back(
        [this]
        {
            m_intakeCounts.clear();
            m_nQueuedFiles = 0;
            m_nLoadedFiles = 0;
        });
    // The arrangement too takes a turn of its own: this one has handed over the last files' results.
    if (!m_pFinishTimer->isActive())
        m_pFinishTimer->start();
}

void CMainFrame::RunFinishStep()
{
    if (m_finishSteps.empty())
        return;
    // Taken out of the queue before it runs. ArrangeSliceStep and RefillTaskTreeStep push a new
    // step to the front while they run, and popping afterwards would throw away that one instead.
    const std::function<void()> fnStep = std::move(m_finishSteps.front());
    m_finishSteps.pop_front();
    ++m_nFinishTurns;
    fnStep();
    if (!m_finishSteps.empty() && !m_pFinishTimer->isActive())
        m_pFinishTimer->start();
}

void CMainFrame::ArrangeSliceStep(const QPointer<CTaskChildFrame>& child)
{
    CSheafrunView* pView = child ? child->SheafrunView() : nullptr;
    if (!pView)
        return;
    // The tree is refilled by a step of its own.
    CPressyardTaskDocument::HoldTaskTreeFills(true);
    // The hold on the tree covers this slice alone and is lifted before the event loop gets its
    // turn, so other fills of the tree are not held up between slices.
    const bool bDone = pView->ArrangeSlice(kArrangeSliceMilliseconds, &m_arrangeReport);
    CPressyardTaskDocument::HoldTaskTreeFills(false);
    // The step comes again, on the next turn, until the sheets are arranged.
    if (!bDone)
    {
        // To the front and not to the back: the views, the tree and the summary behind it must see
        // the sheets fully arranged.
        m_finishSteps.push_front([this, child] { ArrangeSliceStep(child); });
        return;
    }
    // The messages of all slices were collected in one member, as a local report would not last
    // from turn to turn. They are shown together and then cleared.
    ShowReport(&m_arrangeReport);
    m_arrangeReport.Empty();
}

void CMainFrame::RefillTaskTreeStep()
{
    // A result other than 0 from FillTreeInSteps means that more is to come. The step then goes
    // back to the front of the queue, so that the load summary is printed after the tree is
    // complete. Each call is given twice the length of a feed slice.
    CTaskTreeLink* pTree = TheTaskTree();
    auto* pHost = findChild<CTaskTreeFrameHost*>();
    // The step comes again, on the next turn, until the tree is shown.
    if (pTree && pHost && pTree->FillTreeInSteps(pHost->ActiveDocument(), kFeedSliceMilliseconds * 2) != 0)
        m_finishSteps.push_front([this] { RefillTaskTreeStep(); });
}

void CMainFrame::RunFinishStepsNow()
{
    m_pFinishTimer->stop();
    // Runs until the queue is empty, including the steps that put themselves back, so a sliced
    // arrangement is finished here in one go. RunFinishStep starts the timer while steps are left,
    // hence the second stop after the loop.
    while (!m_finishSteps.empty())
        RunFinishStep();
    m_pFinishTimer->stop();
}

void CMainFrame::OnProgressMessage(int nMessage, intptr_t wParam, const QString& strText)
{
    switch (nMessage)
    {
    case UM_PROGRESS_TEXT:
        m_pProgressBar->show();
        m_pStatusText->setText(strText);
        break;
    case UM_PROGRESS_END:
        m_pProgressBar->hide();
        m_pStatusText->setText(LoadResString(168));
        break;
    case UM_PROGRESS_RANGE:
        m_progress.SetRange(static_cast<int>(wParam));
        // A negative range is taken as 0 for the bar. The bar starts at 0 again with each new
        // range.
        m_pProgressBar->setRange(0, std::max(0, static_cast<int>(wParam)));
        m_pProgressBar->setValue(0);
        break;
    case UM_PROGRESS_STEP:
        // Each step is counted in m_progress, but the bar is set only when Step() asks for it,
        // which keeps repaints fewer than steps.
        if (m_progress.Step())
        {
            m_pProgressBar->setValue(m_progress.Position());
            ++m_nProgressRepaints;
        }
        break;
    default:
        break;
    }
}

QString CMainFrame::StatusText() const
{
    return m_pStatusText ? m_pStatusText->text() : QString();
}

bool CMainFrame::CreateExportProgressDlg()
{
    // True does not mean that there is a dialog: with the preference off none is made.
    // ShowExportProgressDlg therefore checks the preference and the pointer itself.
    if (!MainUserPreference::m_bShowDrawingExportProgressDlg || m_pExportProgress)
        return true;
    m_pExportProgress = new CExportProgressDlg(this);
    return m_pExportProgress != nullptr;
}

bool CMainFrame::ShowExportProgressDlg(const QString& strTitle)
{
    if (!MainUserPreference::m_bShowDrawingExportProgressDlg)
        return false;
    if (!CreateExportProgressDlg() || !m_pExportProgress)
        return false;
    // One dialog serves all exports of the frame, so what the last one left in it is cleared
    // before it is shown again.
    m_pExportProgress->Reset();
    if (!strTitle.isEmpty())
        m_pExportProgress->SetStatusText(strTitle);
    m_pExportProgress->show();
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* pEvent)
{
    // The program does not end under a printing pass.
    if (CExportSession::GetRunCount() > 0)
    {
        OutputMessage(CExportSession::BusyText(), -1);
        pEvent->ignore();
        return;
    }
    // Loading is cancelled, and waited for, before the idle check, which would refuse the close
    // while files are being read. It stays cancelled even if the user then keeps the program open
    // at one of the questions below.
    CancelLoading(true);
    if (!EnsureBackgroundIdle())
    {
        pEvent->ignore();
        return;
    }
    CViewRenderer::Stop();
    for (CTaskChildFrame* pChild : Children())
    {
        // The first task the user keeps open stops the close. Tasks asked before it may have been
        // saved by then, but none has been closed.
        if (!QuerySaveTask(pChild))
        {
            pEvent->ignore();
            return;
        }
    }
    // The layout is kept only when the close really goes on, while the bars and panes are still in
    // the state the user left.
    SaveLayout();
    SaveRecentFiles();
    pEvent->accept();
}

void CMainFrame::OnViewsChanged(CPressyardDoc* pDocument, int nChange)
{
    const auto eChange = static_cast<CPressyardTaskDocument::Dialogs::ViewsChange>(nChange);
    for (CTaskChildFrame* pChild : Children())
    {
        auto* pTask = dynamic_cast<CPressyardTaskDocument*>(pChild->Document());
        // Compared by the address of the CPressyardDoc inside the task; tasks of another kind are
        // passed over.
        if (!pTask || &pTask->Document() != pDocument)
            continue;
        // The table tabs are refreshed by their host: the product structure refilled, the open bills of
        // materials summed again from the task as it is now.
        if (CTaskTabsHost* pHost = CTaskTabsHost::Of(pChild->TabView(), &pTask->Document(),
                                                     [this](const CReport& report) { ShowReport(&report); }))
        {
            switch (eChange)
            {
            case CPressyardTaskDocument::Dialogs::eViewsUpdate:
                pHost->UpdateAllViews();
                break;
            case CPressyardTaskDocument::Dialogs::eStructureReset:
                pHost->ResetProductStructureView();
                break;
            case CPressyardTaskDocument::Dialogs::eStructureUpdate:
                pHost->UpdateProductStructureView();
                break;
            }
        }
        // The sheets are redrawn for eViewsUpdate alone. The two structure changes concern the
        // product structure tab and leave the sheets as they are.
        if (CSheafrunView* pView = pChild->SheafrunView();
            pView && eChange == CPressyardTaskDocument::Dialogs::eViewsUpdate)
            pView->Invalidate();
        pChild->UpdateTitle();
    }
}

void CMainFrame::ArrangeSubWindows(bool bTile)
{
    // Tabs show one task at a time; arranging shows them side by side or overlapping as windows.
    m_pMdiArea->setViewMode(QMdiArea::SubWindowView);
    const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList(QMdiArea::CreationOrder);
    // AddChild opens the windows maximised in the tabbed view; they have to be normal windows
    // before they can be tiled or given a geometry.
    for (QMdiSubWindow* pSub : windows)
        pSub->showNormal();
    if (bTile)
    {
        m_pMdiArea->tileSubWindows();
        return;
    }
    // Each window keeps most of the area, offset by a title bar's height from the one before.
    const QRect area = m_pMdiArea->viewport()->rect();
    const int nStep = std::max(24, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const int nCount = static_cast<int>(windows.size());
    // With an area of 1200 by 800, four windows and a step of 24, each window is 1128 by 728. With
    // twenty windows the steps would eat up too much, and two thirds of the area is the lower
    // limit: 800 by 533.
    const QSize size(std::max(area.width() - nStep * (nCount - 1), area.width() * 2 / 3),
                     std::max(area.height() - nStep * (nCount - 1), area.height() * 2 / 3));
    for (int i = 0; i < nCount; ++i)
    {
        // The offset starts over before a window would leave the area. In the case of twenty
        // windows the smaller spare room is 267, so the twelfth window stands at 264 and the
        // thirteenth at 288 % 268 = 20. The max keeps the divisor at 1 or more.
        const int nOffset =
            (nStep * i) %
            std::max(1, std::min(area.width() - size.width(), area.height() - size.height()) + 1);
        windows.at(i)->setGeometry(QRect(QPoint(nOffset, nOffset), size));
        windows.at(i)->raise();
    }
    // Raising them in turn left the last window on top; the current task's window is brought to
    // the front again.
    if (QMdiSubWindow* pSub = CurrentSubWindow())
        m_pMdiArea->setActiveSubWindow(pSub);
}
