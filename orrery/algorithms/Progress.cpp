/*
 * Ties a stage's lifetime to the context's meter, fetched once at construction; one flag makes
 * repeated stops harmless.
 */
#include "orrery/algorithms/Progress.h"

const char* const kStageConstructGraph = "Construct Graph...";
const char* const kStageCreateTwins = "Create Twins...";
const char* const kStageAssemble = "Assemble...";
const char* const kStageSortCandidate = "Sort Candidate...";

CStage::CStage(CGeoOperationContext* context, const char* text, int items) : m_pContext(context)
{
    if (m_pContext)
        m_pMeter = m_pContext->Meter();
    if (m_pMeter)
    {
        m_pMeter->Start(text);
        m_pMeter->SetLimit(items);
    }
}

CStage::~CStage()
{
    Stop();
}

long CStage::Check()
{
    if (!m_pContext || !m_pContext->IsSignaledCancel())
        return RC_SUCCESS;
    m_pContext->SetStatus(kGeoStatusCancelled);
    // The destructor's later Stop then finds the flag set and leaves the meter alone.
    Stop();
    return RC_CANCELLED;
}

void CStage::Step()
{
    // After a cancelled Check, a late step must not advance the stopped meter.
    if (m_pMeter && !m_bStopped)
        m_pMeter->MeterProgress();
}

void CStage::Stop()
{
    if (m_pMeter && !m_bStopped)
        m_pMeter->Stop();
    m_bStopped = true;
}
