#pragma once

#include "corvane/shell/BackgroundIdle.h"
#include "corvane/shell/TaskScheduler.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SingleThread.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class CAddFileDialog;
class CPressyardDoc;
class CPrintSetupDlg;
class CPressyardTaskDocument;
class CPdfSource;
class CPrintSumDlg;
class CProjectPackagingDlg;
class CTaskChildFrame;
class CTaskDocument;
class COutputList;
class COutputWnd;
class CMultiProgressBarDlg;
class CExportProgressDlg;
class QAction;
class QDockWidget;
class QLabel;
class CStatusBarCancel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QTimer;
class QToolBar;

// The main program's frame: menus and tool bars whose actions carry their command ids, the task documents
// as sub-windows of a multi-document area, the panes as dock widgets, the status bar with its progress,
// the output pane, the background loading scheduler and the progress dialogs. The command hub for
// everything not bound to one task view. User-interface thread; worker threads reach it only through sent
// messages.
class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    // A settings or statistics dialog that another part of the program provides: answers 1 for OK.
    using DialogOpener = std::function<int(QWidget* pParent)>;

    explicit CMainFrame(QWidget* pParent = nullptr);
    ~CMainFrame() override;

    // Builds the bars, panes and menus and starts the scheduler with one worker per processor
    // (nProcessors < 0: the machine's). False when anything failed.
    bool Create(int nProcessors = -1);

    // One output line per record, under the output lock; a null report does nothing.
    void ShowReport(const CReport* pReport);
    void OutputMessage(const QString& strText, int nCode);
    COutputList* OutputList() const;

    // The busy guard: false, with code 45 in the output pane, when background work stays busy for 500 ms.
    bool EnsureBackgroundIdle();
    bool WaitBackgroundIdle(int nMilliseconds);
    // Whether a command would find the background idle now, without waiting or finishing anything.
    bool IsBackgroundIdle();
    bool StartTaskScheduler(int nProcessors);
    CTaskScheduler& Scheduler() { return m_scheduler; }
    // Above 0 the files of an intake go to the background loading scheduler.
    int m_nBackgroundLoading = 1;
    // Files of the intake in progress handed to the scheduler, and those it has reported done.
    int QueuedFiles() const { return m_nQueuedFiles; }
    int LoadedFiles() const { return m_nLoadedFiles; }
    // The turns of the event loop over which the intakes queued their files, and took their ends' steps.
    int FeedSliceCount() const { return m_nFeedSlices; }
    int FinishTurnCount() const { return m_nFinishTurns; }
    // From the add command until the intake's end has taken its last step.
    bool IsIntakeUnderWay() const { return m_feed.m_fnStep || m_bIntakeOpen || !m_finishSteps.empty(); }
    // An intake's queueing, a few milliseconds of steps each turn of the event loop (see
    // CPressyardDocHost::FeedIntake).
    void FeedIntake(CPressyardTaskDocument* pTask, const std::function<bool()>& fnStep,
                    const std::function<void()>& fnDone);

    // Task documents. The current task is the one the commands act on: the multi-document area's current
    // sub-window, whatever holds the focus and whether or not the frame is the active window.
    CTaskChildFrame* ActiveChild() const;
    QMdiSubWindow* CurrentSubWindow() const;
    CTaskDocument* GetActiveTaskDocument() const;
    QList<CTaskChildFrame*> Children() const;
    CTaskChildFrame* NewTask();
    // Null, with the reason in the output pane and in *pstrError, when the file is missing or no task file.
    CTaskChildFrame* OpenTask(const QString& strPath, QString* pstrError = nullptr);
    // The save commands on a task: nothing for a task without changes (save), a path asked for a task
    // never saved (save) or always (save as). True when the task has no unsaved changes afterwards.
    bool SaveTask(CTaskChildFrame* pChild, bool bAskForName);
    // Asked before a task with unsaved changes closes: saved, not saved, or the close cancelled (false).
    bool QuerySaveTask(CTaskChildFrame* pChild);
    QStringList RecentFiles() const { return m_recentFiles; }
    // The program's title, after which the caption names the current task.
    void SetProgramTitle(const QString& strTitle);
    // The window and pane layout kept by the last run; false (and nothing changed) when there is none.
    bool RestoreLayout();
    void SaveLayout() const;
    // The window's place when no layout was kept: 1280 x 800 where the screen's available area holds it with
    // a window manager's frame, else as much of that area as leaves room for the frame, at its top left.
    void PlaceAtFirstStart();

    // Runs a command by its id, as the menus, tool bars and shortcuts do. False when no handler has it.
    bool OnCommand(int nId);
    // The report commands: the n-th bill-of-materials definition of the active task in a new tab.
    void OnReportCommand(int nId);
    // The active task's product-structure tab, added when it has none.
    void ShowProductStructureView();
    QAction* FindAction(int nId) const;
    // Refreshes the enabled and checked states of the actions.
    void UpdateCommandStates();
    void SetDialogOpener(int nCommandId, DialogOpener opener);

    // Shows the bars and panes that the kind of the active view wants (0 other, 1 browser, 2 summary
    // table), when the kind changed since the last pass.
    void IdlePass();
    int LastViewKind() const { return m_nLastViewKind; }
    // The tab-change guard: false, with code 44 in the output pane, while background work is busy.
    bool AllowTabChange();

    // Files dropped on the frame (or handed over in any other way): added to the active task.
    void OnDropFiles(const QStringList& paths);
    void PrintLoadSummary();

    // Status-bar progress.
    const CProgressCounter& Progress() const { return m_progress; }
    int ProgressRepaintCount() const { return m_nProgressRepaints; }
    // The times the intake's progress was shown in the status bar.
    int IntakeProgressPaintCount() const { return m_nIntakeProgressPaints; }
    // The intakes whose first sheets were arranged before all their files were read.
    int EarlyArrangementCount() const { return m_nEarlyArrangements; }
    // An intake's first sheets are arranged after this many files or this long, whichever comes first.
    static constexpr int kFirstSheetsFiles = 48;
    static constexpr int kFirstSheetsMilliseconds = 120;
    // The screen's frame interval: the longest any progress or output line waits to be shown.
    static constexpr int kFrameMilliseconds = 16;
    // The queueing of an intake takes at most about this long of one turn of the event loop.
    static constexpr int kFeedSliceMilliseconds = 4;
    // The intake's end arranges the sheets about this long a turn.
    static constexpr int kArrangeSliceMilliseconds = 6;
    QString StatusText() const;
    QProgressBar* StatusProgressBar() const { return m_pProgressBar; }

    // The pane of a dock id: 310 output, 171 invoice list, 220 invoice properties, 179 node properties,
    // 185 information tables.
    QDockWidget* Pane(int nId) const;
    QToolBar* StandardToolBar() const { return m_pStandardBar; }
    QToolBar* BrowseToolBar() const { return m_pBrowseBar; }
    QMdiArea* MdiArea() const { return m_pMdiArea; }
    // The tool tip of a task's tab: the task file's path, or the task's title while it has none.
    QString TabToolTip(int nIndex) const;
    CMultiProgressBarDlg* MultiProgressDialog() const { return m_pMultiProgress; }
    bool CreateExportProgressDlg();
    bool ShowExportProgressDlg(const QString& strTitle);
    CExportProgressDlg* ExportProgressDialog() const { return m_pExportProgress; }

    // How the busy guard sleeps between its tests; tests make it instant.
    std::function<void(int)> m_fnSleep;
    // Seams of the add-folder and packaging commands: the files chosen in the browse dialog (false when
    // cancelled), the archive's location for a proposed name (empty when cancelled) and the modal run of
    // the packaging dialog.
    std::function<bool(QWidget* pParent, QStringList& paths)> m_fnAskFolderFiles;
    std::function<QString(QWidget* pParent, const QString& strProposed)> m_fnAskPackageLocation;
    std::function<int(CProjectPackagingDlg& dialog)> m_fnRunPackaging;
    // Seams of the add-invoices and statistics commands: the modal runs of their dialogs.
    std::function<int(CAddFileDialog& dialog)> m_fnRunAddFileDialog;
    std::function<int(CPrintSumDlg& dialog)> m_fnRunPrintSum;
    // The settings step of a new task (1 OK); none takes the defaults.
    DialogOpener m_fnNewTaskSettings;
    // Seam of the print set-up command: the modal run of its dialog.
    std::function<int(CPrintSetupDlg& dialog)> m_fnRunPrintSetup;

    // Print set-up (57606): the application's printer, paper and orientation.
    void OnFilePrintSetup();
    // Locate (32963): the active batch print view scrolls to the first checked window of the task tree
    // that it holds.
    void OnLocate();
    // Whether the task tree has checked windows.
    static bool HasCheckedWindows();

protected:
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    struct LoadSummary
    {
        CTaskDocument* m_pDocument = nullptr;
        int m_nFilesHanded = 0;
        int m_nDocumentsBefore = 0;
        int m_nWindowsBefore = 0;
    };

    QAction* AddCommand(QMenu* pMenu, int nId, const QString& strText, const QString& strIcon = QString());
    void CreateMenus();
    void CreateToolBars();
    void CreateStatusBar();
    void CreatePanes();
    QDockWidget* AddPane(int nTitleId, int nId, Qt::DockWidgetArea eArea);
    void TogglePane(int nId);
    // The panes follow the active task and view.
    void OnViewActivated();
    void OnAddFolder();
    void OnAddInvoices();
    int AskInvoiceFiles(const QString& strFilter, const QString& strInitial, QStringList& paths);
    bool RunNewTaskSettings();
    void OnPrintStatistics();
    void OnTaskPackaging();
    void RunSettingsCommand(int nId);
    void AddRecentFile(const QString& strPath);
    void UpdateRecentMenu();
    void SaveRecentFiles() const;
    // The task whose sub-window became current (null: none, or the area lost the activation).
    void OnCurrentTaskChanged(QMdiSubWindow* pSub);
    // The caption: the current task's title before the program's.
    void UpdateCaption();
    // The enabled states once the event loop is back: after a change of focus, a pane, a menu or a task.
    void ScheduleCommandStates();
    // A window of the program that held the focus went away (a dialog closed) and no window of the program
    // has the focus: the frame takes it back, as a window manager would, and as none does without one.
    void OnFocusChanged(QWidget* pOld, QWidget* pNow);
    void TakeBackFocus();
    // 层叠 and 平铺: the tasks as windows in the area, each large enough to work in.
    void ArrangeSubWindows(bool bTile);
    // A task document's title or modified flag changed.
    void OnTaskChanged(CTaskDocument* pDocument);
    // The views of a task after it changed (a change of CPressyardTaskDocument::Dialogs::ViewsChange).
    void OnViewsChanged(CPressyardDoc* pDocument, int nChange);
    CTaskChildFrame* AddChild(std::unique_ptr<CTaskDocument> pDocument);
    // One file for the scheduler (see CPressyardDocHost::QueueFile).
    int QueueFile(CPressyardTaskDocument* pTask, const QString& strPath, const QString& strHash, int nFlags,
                  const std::shared_ptr<CPdfSource>& source);
    // Asks for the intake's progress to be shown; PaintIntakeProgress shows it.
    void ShowIntakeProgress();
    // Hides the intake's progress dialog; the keyboard it had goes back to the frame.
    void HideIntakeProgressDialog();
    void PaintIntakeProgress();
    void OnTaskDone(void* pTask);
    // Arranges the intake's first files, once it has read enough of them or has run long enough.
    void ShowFirstSheets(CTaskChildFrame* pChild);
    void OnTasksFinished(void* pDocument);
    void FeedSlice();
    // Ends the queueing (its done step runs); false when none was running.
    bool EndFeed();
    // The scheduler's end of the intake that came while files were still being queued.
    void RunDeferredFinish();
    // The steps of an intake's end, one each turn; all that are left at once.
    void RunFinishStep();
    void RunFinishStepsNow();
    // The intake's end arrangement of a task's sheets, one slice each turn.
    void ArrangeSliceStep(const QPointer<CTaskChildFrame>& child);
    // The task tree refilled for the active task, one part each turn.
    void RefillTaskTreeStep();
    // Cancels the loading, the queueing of an intake with it.
    void CancelLoading(bool bWait);
    void BeginIntakeCounts();
    void OnProgressMessage(int nMessage, intptr_t wParam, const QString& strText);
    void Sleep(int nMilliseconds);

    QMdiArea* m_pMdiArea = nullptr;
    QToolBar* m_pStandardBar = nullptr;
    QToolBar* m_pBrowseBar = nullptr;
    QLabel* m_pStatusText = nullptr;
    QProgressBar* m_pProgressBar = nullptr;
    CStatusBarCancel* m_pCancel = nullptr;
    COutputWnd* m_pOutput = nullptr;
    QMenu* m_pRecentMenu = nullptr;
    std::map<int, QDockWidget*> m_panes;
    std::map<int, QAction*> m_actions;
    std::map<int, DialogOpener> m_dialogOpeners;
    CMultiProgressBarDlg* m_pMultiProgress = nullptr;
    CExportProgressDlg* m_pExportProgress = nullptr;
    SingleThreadSection m_outputLock;
    CProgressCounter m_progress;
    int m_nProgressRepaints = 0;
    QTimer* m_pIntakeProgress = nullptr;
    int m_nIntakeProgressPaints = 0;
    LoadSummary m_loadSummary;
    QStringList m_recentFiles;
    CTaskScheduler m_scheduler;
    bool m_bCreated = false;
    bool m_bStatesScheduled = false;
    int m_nLastViewKind = 0;
    QString m_strProgramTitle;
    QPointer<QMdiSubWindow> m_pCurrentSub;
    int m_nQueuedFiles = 0;
    int m_nLoadedFiles = 0;
    QElapsedTimer m_intakeClock;
    bool m_bIntakeSheetsShown = false;
    // From the first file queued to the end the scheduler announces.
    bool m_bIntakeOpen = false;
    struct IntakeFeed
    {
        CPressyardTaskDocument* m_pTask = nullptr;
        std::function<bool()> m_fnStep;
        std::function<void()> m_fnDone;
    };
    IntakeFeed m_feed;
    QTimer* m_pFeedTimer = nullptr;
    int m_nFeedSlices = 0;
    bool m_bFinishDeferred = false;
    std::deque<std::function<void()>> m_finishSteps;
    // What the intake's end arrangement reports, gathered over its slices.
    CReport m_arrangeReport;
    QTimer* m_pFinishTimer = nullptr;
    int m_nFinishTurns = 0;
    void* m_pDeferredDocument = nullptr;
    int m_nEarlyArrangements = 0;
    // The tasks whose files the scheduler reads now.
    QSet<CTaskDocument*> m_loadingFor;
    // Per task of a background intake: files given to the workers and files they read to the end (not
    // cancelled), so that a cancelled intake does not count the files it never read as failed.
    struct IntakeCount
    {
        int m_nQueued = 0;
        int m_nEnded = 0;
    };
    std::map<CTaskDocument*, IntakeCount> m_intakeCounts;
};

// The frame that is the application's main window, or null.
CMainFrame* TheMainFrame();
