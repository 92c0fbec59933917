#pragma once

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

// What the screen shows of a widget: the last picture its window put there, cut to the widget. Unlike
// QWidget::grab nothing is painted anew, so a paint that never came is seen to be missing.
inline QImage ShownOnScreen(QWidget* pWidget)
{
    QWidget* pWindow = pWidget->window();
    QScreen* pScreen = pWindow->screen();
    if (!pScreen)
        return {};
    const QRect rc(pWidget->mapTo(pWindow, QPoint(0, 0)), pWidget->size());
    return pScreen->grabWindow(pWindow->winId(), rc.x(), rc.y(), rc.width(), rc.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The share of the image's pixels that are paper white.
inline double PaperShare(const QImage& image)
{
    qsizetype nWhite = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        const auto* pLine = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            nWhite += (pLine[x] & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
    }
    const qsizetype nAll = static_cast<qsizetype>(image.width()) * image.height();
    return nAll ? static_cast<double>(nWhite) / static_cast<double>(nAll) : 0.0;
}
