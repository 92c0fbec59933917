#pragma once

#include "tests/support/Patience.h"
#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Output checked by the programs that read it: every page of a PDF (or PostScript) file drawn by poppler,
// Ghostscript and MuPDF, and the measures the tests compare those pictures by.
namespace ThreeRenderers
{
enum class ERenderer
{
    Poppler,
    Ghostscript,
    MuPdf,
};
inline const char* Name(ERenderer e)
{
    return e == ERenderer::Poppler ? "pdftoppm" : e == ERenderer::Ghostscript ? "gs" : "mutool";
}
inline bool Installed(ERenderer e)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(Name(e))).isEmpty();
}

// Every page, in order; empty when the renderer fails (strError says why).
inline std::vector<QImage> Render(ERenderer e, const QString& strFile, int nDpi, QString* pError = nullptr)
{
    QTemporaryDir dir;
    const QString strPrefix = dir.filePath(QStringLiteral("page"));
    const QString strDpi = QString::number(nDpi);
    QStringList args;
    switch (e)
    {
    case ERenderer::Poppler:
        args << QStringLiteral("-r") << strDpi << QStringLiteral("-png") << strFile << strPrefix;
        break;
    case ERenderer::Ghostscript:
        args << QStringLiteral("-q") << QStringLiteral("-dNOPAUSE") << QStringLiteral("-dBATCH")
             << QStringLiteral("-dSAFER") << QStringLiteral("-sDEVICE=png16m")
             << QStringLiteral("-r") + strDpi
             // Smoothed edges, as the other two draw them.
             << QStringLiteral("-dTextAlphaBits=4") << QStringLiteral("-dGraphicsAlphaBits=4")
             << QStringLiteral("-sOutputFile=") + strPrefix + QStringLiteral("-%03d.png") << strFile;
        break;
    case ERenderer::MuPdf:
        args << QStringLiteral("draw") << QStringLiteral("-q") << QStringLiteral("-r") << strDpi
             << QStringLiteral("-o") << strPrefix + QStringLiteral("-%03d.png") << strFile;
        break;
    }
    QProcess process;
    process.start(QString::fromLatin1(Name(e)), args);
    const bool bDone = process.waitForFinished(QvTestPatience::kMs) &&
                       process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    std::vector<QImage> pages;
    if (!bDone)
    {
        if (pError)
            *pError = QString::fromLatin1(Name(e)) + QStringLiteral(": ") +
                      QString::fromLocal8Bit(process.readAllStandardError());
        return pages;
    }
    QStringList files = QDir(dir.path()).entryList({QStringLiteral("page-*.png")}, QDir::Files);
    // pdftoppm pads page numbers to the page count's width; the same width throughout one run.
    files.sort();
    for (const QString& strName : files)
        pages.push_back(QImage(dir.filePath(strName)).convertToFormat(QImage::Format_RGB32));
    return pages;
}

// Grey as pictures are turned grey for print, 0 black to 255 white.
inline int Grey(QRgb p)
{
    return (299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000;
}

// Mean grey, 0 black to 1 white.
inline double MeanGrey(const QImage& image)
{
    double dSum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dSum += Grey(image.pixel(x, y));
    return image.isNull() ? 0 : dSum / (255.0 * image.width() * image.height());
}

// Mean absolute difference of the greys over the common area, 0 to 1, the greys first averaged over cells of
// nCell by nCell pixels: renderers smooth the edges of small texts and thin rules each their own way and
// may place them half a pixel apart, which the eye does not see and cells of a millimetre or two hide.
inline double GreyDifference(const QImage& a, const QImage& b, int nCell = 1)
{
    const int w = std::min(a.width(), b.width()) / nCell;
    const int h = std::min(a.height(), b.height()) / nCell;
    if (w <= 0 || h <= 0)
        return 1;
    double dSum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int nA = 0, nB = 0;
            for (int v = 0; v < nCell; ++v)
                for (int u = 0; u < nCell; ++u)
                {
                    nA += Grey(a.pixel(x * nCell + u, y * nCell + v));
                    nB += Grey(b.pixel(x * nCell + u, y * nCell + v));
                }
            dSum += std::abs(nA - nB);
        }
    return dSum / (255.0 * w * h * nCell * nCell);
}

// The share of pixels whose channels differ by more than a few steps: colour left on a grey page.
inline double ColouredShare(const QImage& image)
{
    long nColoured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb p = image.pixel(x, y);
            const int nSpread =
                std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
            if (nSpread > 8)
                ++nColoured;
        }
    return image.isNull() ? 0 : static_cast<double>(nColoured) / (image.width() * image.height());
}

// An invoice as issuers make them, one A5 landscape page: a title and texts in Chinese, a table of ruled
// lines in colour, a coloured picture (a logo) and a red seal with its text.
inline bool WriteColourInvoice(const QString& strPath, int nNumber)
{
    constexpr int kDpi = 300;
    auto mm = [](double v) { return v * kDpi / 25.4; };
    QPdfWriter writer(strPath);
    writer.setPageSize(QPageSize(QSizeF(210, 148), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(kDpi);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(static_cast<int>(mm(7)));
    painter.setFont(font);
    painter.setPen(QColor(150, 40, 40));
    painter.drawText(QRectF(mm(0), mm(8), mm(210), mm(10)), Qt::AlignHCenter,
                     QStringLiteral("电子发票（普通发票）"));
    font.setPixelSize(static_cast<int>(mm(3.5)));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(mm(140), mm(26)), QStringLiteral("发票号码：%1").arg(24000000 + nNumber));
    painter.drawText(QPointF(mm(140), mm(32)), QStringLiteral("开票日期：2026年12月15日"));
    // The table: brown rules, black texts.
    painter.setPen(QPen(QColor(140, 80, 20), mm(0.4)));
    const QRectF table(mm(12), mm(40), mm(186), mm(72));
    painter.drawRect(table);
    for (int i = 1; i < 9; ++i)
        painter.drawLine(QPointF(table.left(), table.top() + i * mm(8)),
                         QPointF(table.right(), table.top() + i * mm(8)));
    for (double x : {60.0, 110.0, 150.0})
        painter.drawLine(QPointF(mm(x), table.top()), QPointF(mm(x), table.bottom()));
    painter.setPen(Qt::black);
    for (int i = 0; i < 8; ++i)
    {
        const double y = 40 + i * 8 + 5.5;
        painter.drawText(QPointF(mm(15), mm(y)), QStringLiteral("办公用品%1号").arg(i + 1));
        painter.drawText(QPointF(mm(63), mm(y)), QStringLiteral("%1 件").arg(i * 3 + 2));
        painter.drawText(QPointF(mm(113), mm(y)), QStringLiteral("%1.00").arg(12 + i * 7));
        painter.drawText(QPointF(mm(153), mm(y)), QStringLiteral("¥%1.50").arg((i * 3 + 2) * (12 + i * 7)));
    }
    // The logo: a picture in every hue.
    QImage logo(120, 80, QImage::Format_RGB32);
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x)
            logo.setPixelColor(x, y, QColor::fromHsv(x * 3, 255, 255 - y * 2));
    painter.drawImage(QRectF(mm(12), mm(8), mm(30), mm(20)), logo);
    // The seal, red, over the table's corner as issuers stamp it.
    painter.setPen(QPen(QColor(220, 30, 30), mm(1)));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(mm(150), mm(108), mm(40), mm(28)));
    font.setPixelSize(static_cast<int>(mm(4)));
    painter.setFont(font);
    painter.drawText(QRectF(mm(150), mm(108), mm(40), mm(28)), Qt::AlignCenter, QStringLiteral("发票专用章"));
    return painter.end();
}
} // namespace ThreeRenderers
