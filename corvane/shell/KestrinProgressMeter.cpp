/*
 * Turns the progress calls of running work into steps of a shared bar, or into messages to the
 * main window when no bar set was given. The depth rests at -1: the outermost Start brings it to
 * 0, where text, range and steps are shown, and a nested Start brings it to 1, where they are
 * dropped until its Stop. Reports reach the output pane through a function pointer that
 * SetReportShower installs.
 */
#include "corvane/shell/KestrinProgressMeter.h"

#include "corvane/shell/AppMessage.h"

#include <QObject>

void CKestrinProgressMeter::Start(const QString& strTitle)
{
    if (++m_nDepth != 0)
        return;
    QString strText = m_strPrefix;
    if (!m_strPrefix.isEmpty())
        strText += QStringLiteral("--");
    if (!strTitle.isNull())
        strText += strTitle;
    if (m_pBars)
    {
        m_nBarIndex = m_pBars->TakeBar(m_nBarIndex, strText);
    }
    else
    {
        m_nBarIndex = -1;
        CAppMessenger::Send(UM_PROGRESS_TEXT, 0, nullptr, strText);
    }
}

void CKestrinProgressMeter::Stop()
{
    if (m_nDepth <= 0)
    {
        if (m_pBars)
        {
            if (m_nBarIndex >= 0)
                m_pBars->FreeBar(m_nBarIndex);
        }
        else
        {
            CAppMessenger::Send(UM_PROGRESS_END);
        }
        m_nBarIndex = -1;
    }
    --m_nDepth;
}

void CKestrinProgressMeter::MeterProgress()
{
    if (m_nDepth != 0)
        return;
    if (m_pBars)
    {
        if (m_nBarIndex >= 0)
            m_pBars->StepBar(m_nBarIndex);
    }
    else
    {
        CAppMessenger::Send(UM_PROGRESS_STEP);
    }
}

void CKestrinProgressMeter::SetLimit(int nCount)
{
    if (m_nDepth != 0)
        return;
    if (m_pBars)
    {
        if (m_nBarIndex >= 0)
            m_pBars->SetBarRange(m_nBarIndex, nCount);
    }
    else
    {
        CAppMessenger::Send(UM_PROGRESS_RANGE, nCount);
    }
}

// The main window shows reports through a function it installs, so this library needs no widgets.
namespace
{
void (*g_pfnShowReport)(const CReport*) = nullptr;
}

void SetReportShower(void (*pfn)(const CReport*))
{
    g_pfnShowReport = pfn;
}

void CKestrinReport::Flush()
{
    // Without an installed function or a main window the records are dropped unseen, since Empty
    // runs either way.
    if (g_pfnShowReport && CAppMessenger::MainWindow())
        g_pfnShowReport(this);
    Empty();
}
