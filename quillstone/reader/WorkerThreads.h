#pragma once

#include <QThread>

#include <algorithm>

// How many worker threads a run of nItems is worth beside the calling thread, which works too (so one core
// fewer): one per nPerThread items, at most nMax when nMax is not negative, and none on one core or for
// fewer than two threads' worth, as a thread costs more to start (its stack, its heap) than a few items take.
inline int QvWorkerThreadsFor(int nItems, int nPerThread, int nMax)
{
    if (nItems <= 2 * nPerThread)
        return 0;
    int nThreads =
        std::min(std::max(1, QThread::idealThreadCount()) - 1, (nItems + nPerThread - 1) / nPerThread);
    if (nMax >= 0)
        nThreads = std::min(nThreads, nMax);
    return nThreads;
}
