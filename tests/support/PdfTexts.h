#pragma once

#include "quillstone/reader/PdfSource.h"

#include <QString>

// Every text poppler finds on the pages of a PDF file, each followed by a blank; *pPages gets the number
// of pages (-1 when the file cannot be read).
inline QString PdfFileTexts(const QString& strPath, int* pPages = nullptr)
{
    CPdfSource source;
    const bool bRead = source.Open(strPath) == EPdfReadError::None;
    if (pPages)
        *pPages = bRead ? source.GetPageCount() : -1;
    QString strTexts;
    for (int i = 0; bRead && i < source.GetPageCount(); ++i)
        for (const PdfTextBox& box : source.GetPageTexts(i))
            strTexts += box.m_strText + u' ';
    return strTexts;
}
