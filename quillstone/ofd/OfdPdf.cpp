#include "quillstone/ofd/OfdPdf.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace
{
// Resolution of the writer's coordinates: fine enough that rounding never shows.
constexpr int kDpi = 1440;
} // namespace

bool IsOfdBytes(const QByteArray& head)
{
    return head.startsWith("PK\x03\x04");
}

OfdConversion ConvertOfdToPdf(const QByteArray& ofd)
{
    OfdConversion out;
    COfdReader reader;
    out.m_eError = reader.Open(ofd);
    if (out.m_eError != EOfdError::None)
        return out;
    out.m_tags = reader.Tags();
    QBuffer buffer(&out.m_pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(kDpi);
        writer.setCreator(QStringLiteral("Corvane"));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        for (int i = 0; i < reader.PageCount(); ++i)
        {
            const QSizeF sizeMm = reader.PageSizeMm(i);
            out.m_pageSizesMm.push_back(sizeMm);
            writer.setPageSize(QPageSize(sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            if (i == 0)
                painter.begin(&writer);
            else
                writer.newPage();
            painter.resetTransform();
            painter.scale(kDpi / 25.4, kDpi / 25.4);
            reader.DrawPage(i, painter);
        }
        painter.end();
    }
    reader.ReleaseFonts();
    out.m_notes = reader.Notes();
    return out;
}
