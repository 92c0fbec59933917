#include "corvane/frame/ProgressDialogs.h"

#include "corvane/frame/CommandIds.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/SteadyProgressBar.h"
#include "corvane/shell/LanguageResources.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

CExportProgressDlg::CExportProgressDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(LoadResString(40652));
    setModal(false);
    m_pStatus = new QLabel(LoadResString(IDS_PRINTING), this);
    m_pFolder = new QLabel(this);
    m_pFile = new QLabel(this);
    m_pBar = new CSteadyProgressBar(this);
    m_pBar->setValue(0);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Cancel)->setText(LoadResString(IDS_CANCEL));
    connect(pButtons, &QDialogButtonBox::rejected, this, &CExportProgressDlg::reject);
    auto* pLayout = new QVBoxLayout(this);
    for (QWidget* pWidget :
         {static_cast<QWidget*>(m_pStatus), static_cast<QWidget*>(m_pFolder), static_cast<QWidget*>(m_pFile),
          static_cast<QWidget*>(m_pBar), static_cast<QWidget*>(pButtons)})
        pLayout->addWidget(pWidget);
    setMinimumWidth(360);
}

void CExportProgressDlg::Reset()
{
    m_pStatus->setText(LoadResString(168));
    // A job begins without the lines of the one before, nor its page caption, which only whole-task output
    // sets again.
    setWindowTitle(LoadResString(40652));
    m_pFolder->clear();
    m_pFile->clear();
    m_pBar->setValue(0);
}

void CExportProgressDlg::SetStatusText(const QString& strText)
{
    m_pStatus->setText(strText);
}

QString CExportProgressDlg::ShortFileName(const QString& strName)
{
    if (strName.size() <= 20)
        return strName;
    return QStringLiteral("…") + strName.right(20);
}

void CExportProgressDlg::SetFile(const QString& strFolder, const QString& strName)
{
    if (!strFolder.isNull())
        m_pFolder->setText(strFolder);
    if (!strName.isNull())
        m_pFile->setText(ShortFileName(strName));
    m_pBar->setValue(std::min(m_pBar->value() + 1, m_pBar->maximum()));
}

void CExportProgressDlg::SetRange(int nRange)
{
    m_pBar->setRange(0, std::max(0, nRange));
}

void CExportProgressDlg::reject()
{
    // The dialog stays open; the output loop sees the flag and ends the run.
    m_bAbort = true;
}

CMultiProgressBarDlg::CMultiProgressBarDlg(int nProcessors, QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(LoadResString(IDS_MULTI_TASK_PROGRESS));
    setModal(false);
    m_entries.resize(static_cast<size_t>(std::clamp(nProcessors, 1, 8)));
    auto* pGrid = new QGridLayout(this);
    pGrid->setContentsMargins(12, 12, 12, 12);
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        Entry& entry = m_entries[i];
        // A bar no file has taken yet reads as one that a file has freed.
        entry.m_pLabel = new QLabel(LoadResString(168), this);
        entry.m_pLabel->setObjectName(QStringLiteral("Label%1").arg(20 + 2 * i));
        entry.m_pBar = new CSteadyProgressBar(this);
        entry.m_pBar->setObjectName(QStringLiteral("Bar%1").arg(21 + 2 * i));
        entry.m_pBar->setTextVisible(false);
        entry.m_pBar->setValue(0);
        pGrid->addWidget(entry.m_pLabel, static_cast<int>(i), 0);
        pGrid->addWidget(entry.m_pBar, static_cast<int>(i), 1);
    }
    m_pShow = new QTimer(this);
    m_pShow->setSingleShot(true);
    m_pShow->setInterval(16);
    connect(m_pShow, &QTimer::timeout, this, &CMultiProgressBarDlg::ShowPending);
    pGrid->setColumnStretch(0, 2);
    pGrid->setColumnStretch(1, 1);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Cancel)->setText(LoadResString(IDS_CANCEL));
    connect(pButtons, &QDialogButtonBox::rejected, this, &CMultiProgressBarDlg::reject);
    pGrid->addWidget(pButtons, static_cast<int>(m_entries.size()), 0, 1, 2, Qt::AlignRight);
    resize(480, 60 + 32 * static_cast<int>(m_entries.size()));
}

CMultiProgressBarDlg::~CMultiProgressBarDlg() = default;

void CMultiProgressBarDlg::Changed(Entry& entry)
{
    entry.m_bChanged = true;
    if (m_bShowArmed.exchange(true))
        return;
    if (QThread::currentThread() == thread())
        m_pShow->start();
    else
        QMetaObject::invokeMethod(m_pShow, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void CMultiProgressBarDlg::ShowPending()
{
    struct Shown
    {
        size_t nIndex;
        QString strText;
        int nRange;
        int nValue;
    };
    std::vector<Shown> shown;
    {
        SingleThreadGuard guard(&m_lock);
        m_bShowArmed = false;
        for (size_t i = 0; i < m_entries.size(); ++i)
        {
            Entry& entry = m_entries[i];
            if (!entry.m_bChanged)
                continue;
            entry.m_bChanged = false;
            shown.push_back({i, entry.m_strText, entry.m_nRange, entry.m_nValue});
        }
    }
    m_pShow->stop();
    if (shown.empty())
        return;
    for (const Shown& one : shown)
    {
        const Entry& entry = m_entries[one.nIndex];
        entry.m_pLabel->setText(one.strText);
        if (entry.m_pBar->maximum() != one.nRange)
            entry.m_pBar->setRange(0, one.nRange);
        entry.m_pBar->setValue(one.nValue);
    }
    ++m_nShown;
}

int CMultiProgressBarDlg::TakeBar(int nWanted, const QString& strText)
{
    SingleThreadGuard guard(&m_lock);
    int nIndex = -1;
    if (nWanted >= 0 && nWanted < BarCount() && !m_entries[static_cast<size_t>(nWanted)].m_bInUse)
        nIndex = nWanted;
    for (int i = 0; nIndex < 0 && i < BarCount(); ++i)
    {
        if (!m_entries[static_cast<size_t>(i)].m_bInUse)
            nIndex = i;
    }
    if (nIndex < 0)
        return -1;
    Entry& entry = m_entries[static_cast<size_t>(nIndex)];
    entry.m_bInUse = true;
    entry.m_strText = strText;
    Changed(entry);
    return nIndex;
}

void CMultiProgressBarDlg::FreeBar(int nIndex)
{
    SingleThreadGuard guard(&m_lock);
    if (nIndex < 0 || nIndex >= BarCount())
        return;
    Entry& entry = m_entries[static_cast<size_t>(nIndex)];
    entry.m_bInUse = false;
    entry.m_strText = LoadResString(168);
    entry.m_nValue = 0;
    Changed(entry);
}

void CMultiProgressBarDlg::SetBarRange(int nIndex, int nLimit)
{
    SingleThreadGuard guard(&m_lock);
    if (nIndex < 0 || nIndex >= BarCount())
        return;
    Entry& entry = m_entries[static_cast<size_t>(nIndex)];
    entry.m_counter.SetRange(nLimit);
    entry.m_nRange = std::max(0, nLimit);
    entry.m_nValue = 0;
    Changed(entry);
}

void CMultiProgressBarDlg::StepBar(int nIndex)
{
    SingleThreadGuard guard(&m_lock);
    if (nIndex < 0 || nIndex >= BarCount())
        return;
    Entry& entry = m_entries[static_cast<size_t>(nIndex)];
    if (!entry.m_counter.Step())
        return;
    ++entry.m_nRepaints;
    entry.m_nValue = entry.m_counter.Position();
    Changed(entry);
}

QString CMultiProgressBarDlg::LabelText(int nIndex) const
{
    const_cast<CMultiProgressBarDlg*>(this)->ShowPending();
    return m_entries.at(static_cast<size_t>(nIndex)).m_pLabel->text();
}

int CMultiProgressBarDlg::BarValue(int nIndex) const
{
    const_cast<CMultiProgressBarDlg*>(this)->ShowPending();
    return m_entries.at(static_cast<size_t>(nIndex)).m_pBar->value();
}

int CMultiProgressBarDlg::RepaintCount(int nIndex) const
{
    SingleThreadGuard guard(&m_lock);
    return m_entries.at(static_cast<size_t>(nIndex)).m_nRepaints;
}

void CMultiProgressBarDlg::reject()
{
    if (CMainFrame* pFrame = TheMainFrame())
        pFrame->OnCommand(ID_CANCEL_LOADING);
    Q_EMIT CancelRequested();
}
