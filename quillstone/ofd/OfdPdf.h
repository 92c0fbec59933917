#pragma once

#include "quillstone/ofd/OfdReader.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSizeF>

#include <set>
#include <vector>

// An OFD document written as PDF: every page once, at its size, as vectors (texts as texts in their fonts,
// embedded where the document embeds them, else the nearest installed one), so that the rest of the
// program reads, draws, composes and recolours it as the PDF invoices it takes.
struct OfdConversion
{
    EOfdError m_eError = EOfdError::None;
    QByteArray m_pdf;
    std::vector<QSizeF> m_pageSizesMm;
    std::set<EOfdNote> m_notes;
    OfdInvoiceTags m_tags;
};

// Whether the bytes are a zip archive (an OFD file's first bytes).
bool IsOfdBytes(const QByteArray& head);
// Converts; needs a GUI application for the fonts (the reader's worker makes one when it has none). A
// document of more than nMaxPages pages (0: no bound) is not written (TooManyPages).
OfdConversion ConvertOfdToPdf(const QByteArray& ofd, int nMaxPages = 0);
// Opens and checks as COfdReader::Check does, Open and Check within checkDeadline (TimedOut past it), then
// writes from the same reading the PDF ConvertOfdToPdf writes; m_notes are the check's records.
OfdConversion CheckAndConvertOfdToPdf(const QByteArray& ofd, const QDeadlineTimer& checkDeadline,
                                      int nMaxPages = 0);
