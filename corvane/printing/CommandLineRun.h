#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>

class CDrawingDoc;

// What a run of the program without a window was asked to do, once its arguments are read. Every value
// overrides the settings for this run only.
struct CCommandLineRequest
{
    enum EMode : int
    {
        eCheck = 0,
        ePrint = 1,
    };
    int m_nMode = eCheck;
    // Invoice files, folders (read as the add-folder command reads them) and at most one task file.
    QStringList m_inputs;
    // "printer", "pdf" or "plt" with its queue or folder; empty: the settings' output.
    QString m_strToKind;
    QString m_strToTarget;
    // The named configuration set applied first; null: the last settings, as the window uses.
    QString m_strSettings;
    int m_nColour = -1;   // a QvColorMode; -1 the settings'
    int m_nSortMode = -1; // the arrangement's sort mode; -1 the settings'
    int m_nInvoiceSortKey = -1; // an InvoiceIdentity::SortKey; -1 the settings'
    bool m_bSkipDuplicates = false;
    // The sheet options for this run ("off", "lines", "marks"; "off", "long", "short"); empty: the settings'.
    QString m_strCutLines;
    bool m_bCutOrder = false;
    bool m_bStackOrder = false;
    bool m_bSummary = false;
    QString m_strDuplex;
    // Each job's print-log rows committed at once (a watched folder, which must not print twice after a
    // crash).
    bool m_bLogEachJob = false;
    // Pages (from 1) of invoice files that were printed before a crash: they are left out, the rest of each
    // file prints.
    std::map<QString, std::set<int>> m_printedPages;
    // The path the print log keeps for an invoice file read under another one (a watched folder's file,
    // taken into a place of the watcher's own to be read), by the path it is read under.
    std::map<QString, QString> m_loggedPaths;
};

// Where a run without a window says what happens: the output pane's lines, and how far output has come.
class CCommandLineConsole
{
public:
    virtual ~CCommandLineConsole() = default;
    // One event, as the output pane shows it.
    virtual void Line(const QString& strText) = 0;
    // nDone of nTotal steps of what is being done.
    virtual void Progress(int /*nDone*/, int /*nTotal*/, const QString& /*strWhat*/) {}
    // Every page of the invoice file is out and its rows are logged: it is printed for good, while the run
    // goes on.
    virtual void InvoicePrinted(const QString& /*strPath*/) {}
    // The pages (from 1) of the invoice file that were printed before a crash are left out of this run;
    // bAll: that was every page of it, so nothing of it prints.
    virtual void PrintedBefore(const QString& /*strPath*/, const std::set<int>& /*pages*/, bool /*bAll*/) {}
};

// One run of the command line's check or print: a new task (or the task file given), the settings set
// and the request's overrides, the intake of the invoice files, the batch print view's arrangement and,
// to print, the same export run and printing pass as the window's print command, with nobody asked
// anything. Afterwards it knows what became of each invoice, for the report and the exit status. Uses
// the process's print log and settings; user-interface thread (the program's main thread), one at a time.
class CCommandLineRun
{
public:
    // The exit statuses of the command line.
    enum EExit : int
    {
        eAllDone = 0,
        eSomeLeftOut = 1,
        eNothingDone = 2,
        eOutputFailed = 3,
        eStopped = 130,
    };

    CCommandLineRun(const CCommandLineRequest& request, CCommandLineConsole& console);
    ~CCommandLineRun();
    CCommandLineRun(const CCommandLineRun&) = delete;
    CCommandLineRun& operator=(const CCommandLineRun&) = delete;

    // The whole run; its exit status.
    int Run();
    // The report of the run (its "started" and "ended" set by the run, "program" by the caller).
    QJsonObject Report();

    // Asks the run in progress to stop at its next step; safe in a signal handler.
    static void RequestStop();
    static bool StopRequested();

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};

// Why no file can be written in the folder, made first with the folders above it when bMake: empty when a
// file could be made, written and removed there.
QString FolderTakesFiles(const QString& strFolder, bool bMake);

// The identity an invoice document tells about itself, as the report gives it: null when none is known.
QJsonValue InvoiceIdentityJson(const CDrawingDoc& document);
