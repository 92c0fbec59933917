#pragma once

#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class CPdfSheetComposer;
class CViewDevice;
class CReport;
enum class EPdfColorMode;
struct PdfPageNote;

// The sheet composer behind a table of functions: it is a library of its own (libquillstone_compose.so
// beside libquillstone.so), opened when output is first composed, so that a start never loads it. It does
// not load qpdf either: what needs qpdf is in libquillstone_qpdf.so, which it opens in turn when a job first
// needs it (PdfComposeQpdf.h).
struct PdfComposeModule
{
    // For the functions of PdfSheetComposer.h and PdfSheetViewDevice.h that libquillstone forwards (the
    // composer's constructor and destructor build and end it in place).
    void (*NewComposer)(CPdfSheetComposer* pComposer, int nMaxOpenSources, int nOverlayDpi) = nullptr;
    void (*DeleteComposer)(CPdfSheetComposer* pComposer) = nullptr;
    bool (*BeginSheet)(CPdfSheetComposer& composer, const QSizeF& sizeMm) = nullptr;
    void (*EndSheet)(CPdfSheetComposer& composer) = nullptr;
    bool (*Save)(CPdfSheetComposer& composer, const QString& strPath) = nullptr;
    std::unique_ptr<CViewDevice> (*NewSheetViewDevice)(CPdfSheetComposer& composer) = nullptr;
    EPdfColorMode (*ColorModeOf)(int nColorMode) = nullptr;
    void (*AddPageNoteRecords)(CReport& report, const std::vector<PdfPageNote>& notes,
                               const QString& strLocation) = nullptr;
};

// The library, opened the first time; null, with the loader's reason in *pError, when it cannot be.
const PdfComposeModule* PdfCompose(QString* pError = nullptr);

// The library's entry point, which PdfCompose looks up by this name.
#define QV_PDF_COMPOSE_ENTRY "qv_pdf_compose_module"
