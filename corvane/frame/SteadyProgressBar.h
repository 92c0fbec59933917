#pragma once

#include <QElapsedTimer>
#include <QProgressBar>

class QTimer;

// A progress bar drawn as plain opaque fills (its frame, its groove and its done part) with the style's text.
// A style may draw the bar with lines and gradients that the painter splits over helper threads, which the
// window's thread then waits for, and may stripe the bar and move the stripes many times a second: on a busy
// machine those waits held the window for as long as half a second while a task printed, once for each file
// output. A bar without a range (busy) shows a block that moves a step ten times a second.
class CSteadyProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit CSteadyProgressBar(QWidget* pParent = nullptr);

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QTimer* m_pBusyStep;
    QElapsedTimer m_busySince;
};
