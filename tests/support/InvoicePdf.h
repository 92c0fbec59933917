#pragma once

#include <QFont>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

// A one-page invoice as a user's files hold them: an A5 landscape page with a frame and "电子发票 n" in its
// middle. Needs a GUI application (fonts). True when written.
inline bool WriteInvoicePdf(const QString& strPath, int nNumber)
{
    QPdfWriter writer(strPath);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(72);
    // The frame is drawn in page coordinates: without margins it lies whole on the page.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setPen(QPen(Qt::black, 2));
    painter.drawRect(QRect(20, 20, 555, 380));
    QFont font = painter.font();
    font.setPointSize(28);
    painter.setFont(font);
    painter.drawText(QRect(20, 20, 555, 380), Qt::AlignCenter, QStringLiteral("电子发票 %1").arg(nNumber));
    return painter.end();
}
