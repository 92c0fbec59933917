/*
 * Turns counted steps into percentages and texts for a progress dialog. CUpdProgressMeter tracks
 * how deeply operations are nested and passes only the outermost one's start, steps and end to the
 * CProgressBarModel, which does the arithmetic under its lock and calls the OnPercent and OnText
 * hooks. Start and Stop must come in pairs, or the nesting count drifts.
 */
#include "skiffgate/engine/ProgressMeter.h"

#include "skiffgate/config/ResultCodes.h"

void CProgressBarModel::BeginTask(const QString& strText)
{
    std::lock_guard guard(m_lock);
    m_nPosition = 0;
    // -1 equals no real percentage, so the first step reports 0 too.
    m_nLastPercent = -1;
    if (!m_bHidden)
        OnText(kTaskLine, strText);
}

void CProgressBarModel::EndTask()
{
    std::lock_guard guard(m_lock);
    if (m_bHidden)
        return;
    // Moving to the total makes the next step report 100. StepIt takes the lock a second time on
    // this thread, which is why the mutex must be recursive.
    m_nPosition = m_nTotal;
    StepIt();
    OnText(kTaskLine, LoadResString(127, QStringLiteral("就绪")));
}

void CProgressBarModel::StepIt()
{
    std::lock_guard guard(m_lock);
    if (m_bHidden)
        return;
    const int p = m_nPosition;
    m_nPosition = p + 1;
    // The position before the step is what counts: with a total of 3, three steps report 0, 33 and
    // 66, and EndTask brings 100.
    const int nPercent = static_cast<int>(static_cast<double>(p) / m_nTotal * 100.0);
    if (nPercent != m_nLastPercent)
        OnPercent(nPercent);
    m_nLastPercent = nPercent;
}

void CProgressBarModel::SetTotal(int n)
{
    std::lock_guard guard(m_lock);
    // The total is a divisor in StepIt, so zero becomes 1.
    m_nTotal = n == 0 ? 1 : n;
}

void CProgressBarModel::SetHidden(bool bHidden)
{
    std::lock_guard guard(m_lock);
    m_bHidden = bHidden;
}

bool CProgressBarModel::IsHidden() const
{
    std::lock_guard guard(m_lock);
    return m_bHidden;
}

void CProgressBarModel::SetText(int nControl, const QString& strText)
{
    std::lock_guard guard(m_lock);
    if (!m_bHidden)
        OnText(nControl, strText);
}

void CProgressBarModel::SetGoOn(bool bGoOn)
{
    std::lock_guard guard(m_lock);
    m_bGoOn = bGoOn;
}

bool CProgressBarModel::GoOn() const
{
    std::lock_guard guard(m_lock);
    return m_bGoOn;
}

int CProgressBarModel::Total() const
{
    std::lock_guard guard(m_lock);
    return m_nTotal;
}

int CProgressBarModel::Position() const
{
    std::lock_guard guard(m_lock);
    return m_nPosition;
}

CUpdProgressMeter::~CUpdProgressMeter()
{
    if (m_bOwnDialog)
        delete m_pDialog;
}

void CUpdProgressMeter::SetDialog(CProgressBarModel* pDialog, bool bOwn)
{
    // Setting the same dialog again must not delete it; then only the ownership flag changes.
    if (m_bOwnDialog && m_pDialog != pDialog)
        delete m_pDialog;
    m_pDialog = pDialog;
    m_bOwnDialog = bOwn;
}

void CUpdProgressMeter::Start(const QString* pText)
{
    // The count starts at -1, so the outermost Start brings it to 0 and goes on, while a nested
    // one reaches 1 and returns.
    ++m_nCounter;
    if (m_nCounter > 0)
        return;
    m_strComposed = m_strPrefix;
    if (!m_strPrefix.isEmpty())
        m_strComposed += QStringLiteral("--");
    if (pText)
        m_strComposed += *pText;
    if (m_pDialog)
        m_pDialog->BeginTask(m_strComposed);
}

void CUpdProgressMeter::Stop()
{
    // Tested before the count goes down: after two Starts the first Stop sees 1 and stays silent,
    // the second sees 0 and ends the task.
    if (m_nCounter <= 0 && m_pDialog)
        m_pDialog->EndTask();
    --m_nCounter;
}

void CUpdProgressMeter::MeterProgress()
{
    if (m_nCounter == 0 && m_pDialog)
        m_pDialog->StepIt();
}

int CUpdProgressMeter::SetLimit(int n)
{
    if (m_nCounter == 0 && m_pDialog)
    {
        m_pDialog->SetTotal(n);
        return n;
    }
    // A nested caller, or one without a dialog, gets the nesting count back instead of its limit.
    return m_nCounter;
}

void CUpdProgressMeter::SetPrefix(const QString& strText)
{
    m_strPrefix = strText;
}

int CUpdProgressMeter::ShowMeter(bool bShow)
{
    if (!m_pDialog)
        return 0;
    m_pDialog->SetHidden(!bShow);
    return m_pDialog->ShowWindow(bShow);
}

void CUpdProgressMeter::SetText(int nControl, const QString& strText)
{
    if (m_pDialog)
        m_pDialog->SetText(nControl, strText);
}

void CUpdProgressMeter::SetText1(const QString& strText)
{
    SetText(CProgressBarModel::kTaskLine, strText);
}

void CUpdProgressMeter::SetText2(const QString& strText)
{
    SetText(CProgressBarModel::kDetailLine, strText);
}

void CUpdProgressMeter::SetText3(const QString& strText)
{
    SetText(CProgressBarModel::kSideLine, strText);
}

int CUpdProgressMeter::CanContinue()
{
    // Without a dialog the answer is 0, the same as for a go-on flag that is off.
    return m_pDialog && m_pDialog->GoOn() ? 1 : 0;
}

void TransferProgressStart(CHostAppProgressMeter* pMeter, const QString& strText)
{
    if (pMeter)
        pMeter->Start(&strText);
}

void TransferProgressStop(CHostAppProgressMeter* pMeter)
{
    if (pMeter)
        pMeter->Stop();
}

void TransferProgressStep(CHostAppProgressMeter* pMeter)
{
    if (pMeter)
        pMeter->MeterProgress();
}

int TransferProgressSetLimit(CHostAppProgressMeter* pMeter, int n)
{
    return pMeter ? pMeter->SetLimit(n) : 0;
}
