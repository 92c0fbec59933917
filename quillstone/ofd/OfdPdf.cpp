#include "quillstone/ofd/OfdPdf.h"

#include "quillstone/ofd/OfdPdfWriter.h"

bool IsOfdBytes(const QByteArray& head)
{
    return head.startsWith("PK\x03\x04");
}

namespace
{
void WritePages(COfdReader& reader, OfdConversion& out)
{
    out.m_tags = reader.Tags();
    COfdPdfWriter writer;
    for (int i = 0; i < reader.PageCount(); ++i)
    {
        const QSizeF sizeMm = reader.PageSizeMm(i);
        out.m_pageSizesMm.push_back(sizeMm);
        writer.BeginPage(sizeMm);
        reader.DrawPage(i, writer);
        writer.EndPage();
    }
    out.m_pdf = writer.Finish();
    reader.ReleaseFonts();
}
} // namespace

OfdConversion ConvertOfdToPdf(const QByteArray& ofd, int nMaxPages)
{
    OfdConversion out;
    COfdReader reader;
    reader.SetMaxPages(nMaxPages);
    out.m_eError = reader.Open(ofd);
    if (out.m_eError != EOfdError::None)
        return out;
    WritePages(reader, out);
    out.m_notes = reader.Notes();
    return out;
}

OfdConversion CheckAndConvertOfdToPdf(const QByteArray& ofd, const QDeadlineTimer& checkDeadline,
                                      int nMaxPages)
{
    OfdConversion out;
    COfdReader reader;
    reader.SetDeadline(checkDeadline);
    reader.SetMaxPages(nMaxPages);
    out.m_eError = reader.Open(ofd);
    if (out.m_eError != EOfdError::None)
        return out;
    reader.Check();
    if (reader.TimedOut())
    {
        out.m_eError = EOfdError::TimedOut;
        return out;
    }
    out.m_notes = reader.Notes();
    // Writing has the bounds of the one who asked for it, not the check's time.
    reader.SetDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
    WritePages(reader, out);
    return out;
}
