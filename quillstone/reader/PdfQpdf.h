#pragma once

#include "quillstone/reader/PdfPageGeometry.h"
#include "quillstone/reader/PdfPageGraphics.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

class CPdfSheetComposer;
class CPdfSheetViewDevice;
class CReport;
enum class EPdfColorMode;
struct PdfPageNote;

// qpdf's side of the reader and the sheet composer behind a table of functions: they are a library of their
// own (libquillstone_qpdf.so beside libquillstone.so), opened when a file that is not plain is first read or
// output is first composed, so that a program that does neither (a start) never loads qpdf and the libraries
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

    // The composer, for the functions of PdfSheetComposer.h and PdfSheetViewDevice.h that libquillstone
    // forwards (constructors and destructors build and end the object in place).
    void (*NewComposer)(CPdfSheetComposer* pComposer, int nMaxOpenSources, int nOverlayDpi) = nullptr;
    void (*DeleteComposer)(CPdfSheetComposer* pComposer) = nullptr;
    bool (*BeginSheet)(CPdfSheetComposer& composer, const QSizeF& sizeMm) = nullptr;
    void (*EndSheet)(CPdfSheetComposer& composer) = nullptr;
    bool (*Save)(CPdfSheetComposer& composer, const QString& strPath) = nullptr;
    void (*NewSheetDevice)(CPdfSheetViewDevice* pDevice, CPdfSheetComposer& composer) = nullptr;
    void (*DeleteSheetDevice)(CPdfSheetViewDevice* pDevice) = nullptr;
    EPdfColorMode (*ColorModeOf)(int nColorMode) = nullptr;
    void (*AddPageNoteRecords)(CReport& report, const std::vector<PdfPageNote>& notes,
                               const QString& strLocation) = nullptr;
};

// The library, opened the first time; null, with the loader's reason in *pError, when it cannot be.
const PdfQpdfModule* PdfQpdf(QString* pError = nullptr);
// The same for the composer, which cannot work without it: a program missing it ends with the reason.
const PdfQpdfModule& PdfQpdfForComposer();

// The library's entry point, which PdfQpdf looks up by this name.
#define QV_PDF_QPDF_ENTRY "qv_pdf_qpdf_module"
