#include "quillstone/ofd/OfdPdf.h"

#include "quillstone/ofd/OfdPdfWriter.h"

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
    out.m_notes = reader.Notes();
    return out;
}
