/*
 * Shows how far the running work has come and carries the user's wish to stop back to it. New
 * values reach OnPercent and OnText, and both hand their widget changes to OnOwnThread, which runs
 * them at once or posts them. In the other direction reject lowers the go-on flag that the
 * constructor raised. Line alone maps control numbers to labels, for writing and for reading.
 */
#include "skiffgate/ui/ProgressBarDlg.h"

#include "QvVersion.h"

#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace
{
// fn must capture by value: when it is queued, it runs after the calling method has returned. With
// pObject as context, Qt drops the call if the object is destroyed first.
template <class Fn> void OnOwnThread(QObject* pObject, Fn fn)
{
    if (QThread::currentThread() == pObject->thread())
        fn();
    else
        QMetaObject::invokeMethod(pObject, fn, Qt::QueuedConnection);
}
} // namespace

CProgressBarDlg::CProgressBarDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QString::fromUtf16(QV_LAUNCHER_NAME));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("system-software-update")));
    // With CustomizeWindowHint only the hints named here apply, so the title bar gets no close
    // button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);

    m_pTask = new QLabel(this);
    m_pSide = new QLabel(this);
    m_pBar = new QProgressBar(this);
    m_pBar->setRange(0, 100);
    m_pBar->setTextVisible(false);
    m_pDetail = new QLabel(this);
    m_pCancel = new QPushButton(QStringLiteral("取消"), this);
    for (QLabel* pLabel : {m_pSide, m_pDetail})
        pLabel->setTextFormat(Qt::PlainText);
    m_pTask->setTextFormat(Qt::PlainText);

    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(m_pTask, 0, 0);
    pLayout->addWidget(m_pSide, 0, 1);
    pLayout->addWidget(m_pBar, 1, 0, 1, 2);
    pLayout->addWidget(m_pDetail, 2, 0, 1, 2);
    pLayout->addWidget(m_pCancel, 3, 1, Qt::AlignRight);
    pLayout->setColumnStretch(0, 1);
    connect(m_pCancel, &QPushButton::clicked, this, &CProgressBarDlg::reject);
    resize(620, 130);
    SetGoOn(true);
}

QLabel* CProgressBarDlg::Line(int nControl) const
{
    switch (nControl)
    {
    case kTaskLine:
        return m_pTask;
    case kDetailLine:
        return m_pDetail;
    case kSideLine:
        return m_pSide;
    default:
        return nullptr;
    }
}

int CProgressBarDlg::ShowWindow(bool bShow)
{
    // Read before the change, because on the dialog's own thread setVisible acts at once. The
    // result is the former state, not the new one.
    const bool bWasVisible = isVisible();
    OnOwnThread(this, [this, bShow] { setVisible(bShow); });
    return bWasVisible ? 1 : 0;
}

int CProgressBarDlg::Percent() const
{
    return m_pBar->value();
}

QString CProgressBarDlg::LineText(int nControl) const
{
    const QLabel* pLabel = Line(nControl);
    return pLabel ? pLabel->text() : QString();
}

void CProgressBarDlg::OnPercent(int nPercent)
{
    OnOwnThread(this,
                [this, nPercent]
                {
                    m_pBar->setValue(nPercent);
                    // Work on the dialog's own thread holds up its event loop; this lets the bar
                    // repaint and a click on the button arrive between two steps.
                    QCoreApplication::processEvents();
                });
}

void CProgressBarDlg::OnText(int nControl, const QString& strText)
{
    OnOwnThread(this,
                [this, nControl, strText]
                {
                    QLabel* pLabel = Line(nControl);
                    // An unknown control number is ignored.
                    if (!pLabel)
                        return;
                    // Long paths are shortened in the middle, as the detail and side lines show file paths.
                    const QString strShown =
                        nControl == kTaskLine ? strText
                                              : pLabel->fontMetrics().elidedText(strText, Qt::ElideMiddle,
                                                                                 qMax(pLabel->width(), 200));
                    pLabel->setText(strShown);
                    // LineText gives back the shortened text; the full one is kept only here.
                    pLabel->setToolTip(strText);
                });
}

void CProgressBarDlg::reject()
{
    // QDialog::reject is left out on purpose, as it would hide the dialog. Escape ends up here
    // too.
    SetGoOn(false);
}
