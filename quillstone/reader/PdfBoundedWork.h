#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>

// Work on a PDF file that may not end in reasonable time or memory (a damaged file's repair, drawing a page
// that decompresses or repeats without end): the libraries that do it cannot be interrupted everywhere, so
// it runs in a worker process (the program beside libquillstone named by QV_PDF_WORKER_PROGRAM) while the
// caller waits within the bound. Work that outlives its bound, or whose caller cancels, is abandoned: its
// process is killed, so nothing of it runs on, holds memory or takes part in the program's exit. Idle
// workers are kept for the next work; they end by themselves when the program's end closes their sockets.
class CPdfBoundedWork
{
public:
    enum class EEnd
    {
        Done,
        TimedOut,
        TooLarge, // the worker grew by more than the memory bound while the work ran
        Cancelled,
        Failed, // no worker could be started, or it ended without answering (a fault in the libraries)
    };

    // Sends request to a worker and waits for its reply within nTimeoutMs of the worker's processor time (0
    // or less: no time bound; from when the worker has read the request, a new worker's start within an
    // allowance of its own), so that a busy machine slows the work without failing it; a worker that does
    // not run at all for twice as long (at least ten seconds) is ended as well. Also within a growth of the
    // worker's resident memory (from when it has read the request) of nMaxGrowthBytes (0 or less: none);
    // fnCancelled (may be empty) is asked every few milliseconds on the calling thread. A reply is two parts:
    // what the worker found and a block of bytes (a picture's pixels; may be empty), each as the worker's
    // function gave it. *pUsedMs (when given): the worker's processor time on the work in milliseconds,
    // however it ended; -1 where it could not be read.
    static EEnd Run(const QByteArray& request, QByteArray& reply, QByteArray& block, int nTimeoutMs,
                    qint64 nMaxGrowthBytes, const std::function<bool()>& fnCancelled = {},
                    qint64* pUsedMs = nullptr);

    // Starts a worker now, unless one is idle, so that work asked for soon (a view about to draw its first
    // pages) does not wait for the worker to load its libraries. Never waits: the worker loads meanwhile.
    static void StartAhead();
    // Starts, unless it runs or could not run, the workers' template: a process that has loaded the library
    // and made once what every worker makes first (its GUI application, the fonts); workers started from
    // then on are forked from it instead of started anew, each on a socket of its own and within the same
    // bounds. Never waits. For many workers at once (OFD files written on every core); ends with the program.
    // warmUp (may be empty): a request the template has served once, within nWarmUpMs of processor time and
    // nWarmUpGrowthBytes of growth and nWarmUpWallMs of wall-clock time, by a child of its own that the later
    // workers are then forked from, so that they inherit what serving it left kept (an issuer's fonts,
    // pictures and seal); a warm-up that fails or passes its bounds leaves the workers forked as without it.
    static void StartTemplate(const QByteArray& warmUp = {}, int nWarmUpMs = 0, qint64 nWarmUpGrowthBytes = 0,
                              int nWarmUpWallMs = 1000);
    // Whether new workers come from the template (started, and not failed).
    static bool IsTemplateRunning();
    // Forks workers from the template (once its warm-up is done or given up, none cold while it runs) for
    // work about to come that needs no drawing library (OFD files), and keeps them idle, until nWorkers are
    // idle, so that the work does not wait for them one after another. Waits for the forks; the number forked
    // (none where the template does not run).
    static int ForkIdleFromTemplate(int nWorkers);
    // Ends the workers ForkIdleFromTemplate forked that no work has taken; not where work took one of them
    // within recent (then false).
    static bool EndIdleForkedAhead(std::chrono::milliseconds recent = std::chrono::milliseconds(0));

    // The worker's side: answers requests read from fd with fnServe until the other side closes it, then
    // ends the process without running its destructors. Also ends it when the other side goes away while a
    // request is worked on.
    using Serve = void (*)(const QByteArray& request, QByteArray& reply, QByteArray& block);
    [[noreturn]] static void ServeRequests(int fd, Serve fnServe);
    // The template's side, once prepared: forks a worker for each socket the other side sends, which serves
    // it with fnWorker (bAhead: started ahead of its work), until the other side closes fd. Refuses to fork
    // while it has more than one thread. A warm-up request is served by fnWarmUp (may be null: none) on the
    // forking thread of a child, which forks the workers asked for once it is done.
    using WorkerEntry = void (*)(int fd, bool bAhead);
    using WarmUp = void (*)(const QByteArray& request);
    [[noreturn]] static void ServeForks(int fd, WorkerEntry fnWorker, WarmUp fnWarmUp = nullptr);

    // The process's resident memory in bytes (of the process pid when given), or 0 when it cannot be read.
    static qint64 ResidentBytes(qint64 nPid = 0);
    // Workers abandoned and not yet gone.
    static int GetAbandonedCount();
    // Why the last worker could not be started, for messages.
    static QString GetStartError();
};

// The worker program's entry point in libquillstone, which it looks up by this name.
#define QV_PDF_WORKER_ENTRY "qv_pdf_worker_main"
// The template's entry point, which the worker program calls when started with QV_PDF_WORKER_TEMPLATE_ARG.
#define QV_PDF_WORKER_TEMPLATE_ENTRY "qv_pdf_worker_template_main"
#define QV_PDF_WORKER_TEMPLATE_ARG "--template"
