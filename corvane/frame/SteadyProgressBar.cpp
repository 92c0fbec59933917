#include "corvane/frame/SteadyProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>

namespace
{
constexpr int kBusyStepMs = 100;
constexpr int kBusySteps = 20;
} // namespace

CSteadyProgressBar::CSteadyProgressBar(QWidget* pParent)
    : QProgressBar(pParent), m_pBusyStep(new QTimer(this))
{
    m_pBusyStep->setObjectName(QStringLiteral("busyStep"));
    m_pBusyStep->setInterval(kBusyStepMs);
    connect(m_pBusyStep, &QTimer::timeout, this,
            [this]
            {
                if (minimum() < maximum() || !isVisible())
                    m_pBusyStep->stop();
                else
                    update();
            });
}

void CSteadyProgressBar::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const QRect groove = style()->subElementRect(QStyle::SE_ProgressBarGroove, &option, this);
    painter.fillRect(groove, option.palette.color(QPalette::Mid));
    const QRect inside = groove.adjusted(1, 1, -1, -1);
    painter.fillRect(inside, option.palette.color(QPalette::Base));
    if (inside.width() <= 0)
        return;
    const bool bBusy = option.minimum >= option.maximum;
    QRect done = inside;
    if (bBusy)
    {
        if (!m_busySince.isValid())
            m_busySince.start();
        if (!m_pBusyStep->isActive())
            m_pBusyStep->start();
        // A block a quarter of the groove wide, going across in kBusySteps steps.
        const int nBlock = std::max(1, inside.width() / 4);
        const qint64 nStep = (m_busySince.elapsed() / kBusyStepMs) % kBusySteps;
        done.setLeft(inside.left() + static_cast<int>(nStep * (inside.width() - nBlock) / (kBusySteps - 1)));
        done.setWidth(nBlock);
    }
    else
    {
        m_busySince.invalidate();
        const double dDone =
            std::clamp(static_cast<double>(static_cast<qint64>(option.progress) - option.minimum) /
                           static_cast<double>(static_cast<qint64>(option.maximum) - option.minimum),
                       0.0, 1.0);
        const int nWidth = qRound(inside.width() * dDone);
        if (nWidth <= 0)
            done = QRect();
        else if ((option.direction == Qt::RightToLeft) != option.invertedAppearance)
            done.setLeft(inside.right() - nWidth + 1);
        else
            done.setWidth(nWidth);
    }
    if (!done.isEmpty())
        painter.fillRect(done, option.palette.color(QPalette::Highlight));
    if (option.textVisible && !bBusy)
    {
        QStyleOptionProgressBar label = option;
        label.rect = style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, this);
        painter.drawControl(QStyle::CE_ProgressBarLabel, label);
    }
}
