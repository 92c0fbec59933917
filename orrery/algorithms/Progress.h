#pragma once

#include "orrery/algorithms/ContextStatus.h"
#include "orrery/kernel/GeoDefs.h"

// The progress meter an operation context may carry; the host implements it (its own meter class adapts).
class CGeoProgressMeter
{
public:
    virtual ~CGeoProgressMeter() = default;
    virtual void Start(const char* text) = 0;
    virtual void Stop() = 0;
    virtual void MeterProgress() = 0;
    virtual void SetLimit(int limit) = 0;
};

// The caller's operation context as the engine stages see it: a cancel request, a status and an optional
// meter. The host adapts its own context; the library never owns it.
class CGeoOperationContext
{
public:
    virtual ~CGeoOperationContext() = default;
    virtual bool IsSignaledCancel() = 0;
    virtual void SetStatus(int status) = 0;
    virtual CGeoProgressMeter* Meter() = 0;
};

// Meter texts of the engine stages.
extern const char* const kStageConstructGraph;
extern const char* const kStageCreateTwins;
extern const char* const kStageAssemble;
extern const char* const kStageSortCandidate;

// The stage protocol: start the meter with a text and a limit, check for cancellation before each item,
// step after it, stop at the end and on every failure. A null context makes every step do nothing. The
// meter is stopped when the stage object goes out of scope unless Stop was called already.
class CStage
{
public:
    CStage(CGeoOperationContext* context, const char* text, int items);
    ~CStage();
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;

    // RC_CANCELLED (status kGeoStatusCancelled, meter stopped) when the context asks to cancel, else
    // RC_SUCCESS.
    long Check();
    void Step();
    void Stop();

private:
    CGeoProgressMeter* m_pMeter = nullptr;
    CGeoOperationContext* m_pContext = nullptr;
    bool m_bStopped = false;
};
