#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs jobs 0 .. n - 1 through four steps: prepare and write on worker threads, one fewer than the machine
// has cores, and on the calling thread, each job written by the thread that prepared it; number and finish
// on the calling thread, in job order. Small runs and runs on one core take every step on the calling
// thread. Workers prepare jobs in the order given (slow ones first keep the threads busy to the end); the
// calling thread, when nothing waits for it, prepares the job whose turn to be numbered has come or one soon
// to be numbered. Jobs are numbered once they and all before them are prepared, written once numbered,
// finished once written. At most nMaxOpen jobs are between prepare and finish, but for the job whose turn to
// be numbered has come: the run cannot go on without it. The first number or finish that returns false
// stops the run, which then returns false. The bound must leave room for the jobs the order puts before a
// job numbered earlier: such a job is only prepared when its place in the order comes.
class CJobPipeline
{
public:
    using Step = std::function<void(int)>;
    using Check = std::function<bool(int)>;

    // order lists the jobs 0 .. n - 1 in the order they are to be prepared. nMaxThreads caps the workers
    // (below 0: no cap); without workers, every step runs on the calling thread.
    static bool Run(const std::vector<int>& order, int nMaxOpen, const Step& prepare, const Check& number,
                    const Step& write, const Check& finish, int nMaxThreads = -1);

    ~CJobPipeline();

private:
    CJobPipeline(const std::vector<int>& order, int nMaxOpen);
    static bool RunHere(const std::vector<int>& order, const Step& prepare, const Check& number,
                        const Step& write, const Check& finish);

    void Serve(int nWorker, const Step& prepare, const Step& write);
    bool Lead(const Step& prepare, const Check& number, const Step& write, const Check& finish);
    bool CanPrepare() const;
    void Take(int j);
    int JobForLead() const;
    void WakeWorker(int nWorker);
    void WakeIdleToPrepare();

    std::vector<std::thread> m_threads;
    const std::vector<int>& m_order;
    const int m_n;
    const int m_nMaxOpen;
    int m_nNextNumber = 0;
    int m_nNextFinish = 0;
    std::mutex m_mutex;
    std::deque<std::condition_variable> m_wakeWorker; // per worker
    std::vector<int> m_idle;                          // workers waiting
    std::condition_variable m_wakeLead;
    std::deque<int> m_toWrite;
    std::vector<bool> m_prepared;
    std::vector<bool> m_written;
    std::vector<bool> m_taken;     // being prepared or past
    std::vector<int> m_preparedBy; // the worker, or the calling thread
    int m_nNextPrepare = 0;
    int m_nOpen = 0;
    bool m_bStop = false;
};
