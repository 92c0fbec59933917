#pragma once

#include "quillstone/reader/PdfPageGeometry.h"
#include "quillstone/reader/PdfPageGraphics.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// qpdf's side of the reader behind a table of functions: it is a library of its own (libquillstone_qpdf.so
// beside libquillstone.so, with the composer's qpdf side), opened when a file that is not plain is first
// read, so that a program that reads none (a start, a job of plain files) never loads qpdf and the libraries
// it loads in turn.
struct PdfQpdfModule
{
    // The reader's qpdf route; each throws what qpdf throws for a file it cannot read.
    // The geometry of the file's pages as qpdf lists them, read from bytes when bInMemory (bytes may become
    // the copy qpdf reads instead); *pLooped set for a page tree with a loop.
    std::vector<PdfPageGeometry> (*ReadPages)(const QString& strPath, QByteArray& bytes, bool bInMemory,
                                              bool* pLooped) = nullptr;
    // For page nPage: what drawing it takes in memory when bCost (EstimatePageDrawBytes into *pCost, and
    // nothing more when that exceeds nLimit), then its rules and text runs when bGraphics. False for a page
    // the file does not have.
    bool (*ReadPage)(const QString& strPath, QByteArray& bytes, bool bInMemory, int nPage, bool bCost,
                     qint64 nLimit, bool bGraphics, const PdfPageGeometry& geometry,
                     const std::function<bool()>& fnStop, qint64* pCost,
                     PdfPageGraphics* pGraphics) = nullptr;
    // For a file whose pages qpdf cannot list (drawn by poppler alone): the most that drawing any page
    // object among the file's objects takes (EstimatePageDrawBytes, up to past nLimit), as which of them
    // poppler draws is not known; 0 when none is found.
    qint64 (*EstimateAnyPage)(const QString& strPath, QByteArray& bytes, bool bInMemory, qint64 nLimit,
                              const std::function<bool()>& fnStop) = nullptr;
    // The document with the pages listed (from 0; all when none) turned grey, written again (see
    // RecolourPdfDocument in compose/PdfRecolour.h); throws what that throws, what it cannot map as
    // std::runtime_error.
    QByteArray (*Recolour)(const QString& strPath, const QByteArray& bytes, bool bInMemory,
                           const std::vector<int>& pages, const std::function<bool()>& fnStop) = nullptr;
};

// The library, opened the first time; null, with the loader's reason in *pError, when it cannot be.
const PdfQpdfModule* PdfQpdf(QString* pError = nullptr);

// The library's entry point, which PdfQpdf looks up by this name.
#define QV_PDF_QPDF_ENTRY "qv_pdf_qpdf_module"
