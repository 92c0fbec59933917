#pragma once

#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/compose/PdfSheetComposer.h"

#include <array>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What the composer does with qpdf, behind a table of functions in libquillstone_qpdf.so: sources that are
// not plain, overlay documents from Qt's PDF writer with their font repair, annotation flattening, and the
// graft's objects read by qpdf. The composer's own library (libquillstone_compose.so) opens it the first
// time one of them is needed, so that a job of plain files never loads qpdf and the libraries it loads.
struct PdfComposeQpdf
{
    // The copy of a job that was not read from its bytes without qpdf (see CPdfSheetComposer::Copy):
    // bInMemory where the source's bytes are held in the job, pOverlayBytes for a document of overlays.
    void (*Copy)(const CPdfSheetComposer& composer, CPdfSheetComposer::Job& job, bool bInMemory,
                 const QByteArray* pOverlayBytes) = nullptr;
    // The graft's part of reaching an object that its bytes' reader did not read.
    void (*Reach)(CPdfObjectGraft& graft, CPdfObjectGraft::Pending& next,
                  std::vector<CPdfObjectGraft::Pending>& pending) = nullptr;
    // Writes an item that qpdf holds: an object other than a stream into out, or a stream numbered nNumber
    // into chunk.
    void (*WriteObject)(CPdfObjectGraft& graft, const CPdfObjectGraft::Item& item,
                        std::string& out) = nullptr;
    void (*WriteStream)(CPdfObjectGraft& graft, const CPdfObjectGraft::Item& item, int nNumber,
                        PdfChunk& chunk) = nullptr;
    // A string as written in a file, written as qpdf writes it; false for anything else.
    bool (*UnparseString)(const std::string& text, std::string& out) = nullptr;
    // A page's geometry from the values of its /MediaBox, /CropBox, /Rotate and /UserUnit as the graft
    // writes them (empty where absent), read as qpdf reads them.
    PdfPageGeometry (*GeometryOfValues)(const std::array<std::string_view, 4>& values) = nullptr;
    // CPdfObjectGraft::SetSourceBytesWithPages for a document qpdf read.
    bool (*SetSourceBytesWithPages)(CPdfObjectGraft& graft, QPDF& pdf, const char* data, std::size_t nSize,
                                    std::vector<QPDFObjGen>& pages,
                                    std::vector<CPdfObjectGraft::RawValue>& pageDicts) = nullptr;
    // Mends the fonts of a resource dictionary of pdf (see MendFontsOf), or, where bPlain, only its fonts
    // listed (MendFont).
    void (*MendFonts)(QPDF& pdf, QPDFObjGen resources, bool bPlain, const std::vector<QPDFObjGen>& fonts,
                      std::set<QPDFObjGen>& seen, std::set<QPDFObjGen>& changed) = nullptr;
};

// libquillstone_qpdf.so cannot be opened: what needed it fails with this, which says why.
struct CPdfQpdfMissing : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The table, the library opened the first time; throws CPdfQpdfMissing when it cannot be.
const PdfComposeQpdf& PdfComposeQpdfSide();

// In libquillstone_qpdf.so: sets the graft's entries of table.
void FillGraftQpdf(PdfComposeQpdf& table);

// The library's entry point for it, looked up by this name.
#define QV_PDF_COMPOSE_QPDF_ENTRY "qv_pdf_compose_qpdf"
