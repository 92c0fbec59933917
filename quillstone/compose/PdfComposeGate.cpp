// The composer's code is in libquillstone_qpdf.so with qpdf. What the program calls of it is defined here
// under the same names, each opening that library on first use and calling the composer there, so that the
// program need not load qpdf before it composes; tests and tools that link the library call it directly
// (its own calls bind inside it).

#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/compose/PdfSheetViewDevice.h"
#include "quillstone/reader/PdfQpdf.h"

bool CPdfSheetComposer::BeginSheet(const QSizeF& sizeMm)
{
    return PdfQpdfForComposer().BeginSheet(*this, sizeMm);
}

void CPdfSheetComposer::EndSheet()
{
    PdfQpdfForComposer().EndSheet(*this);
}

bool CPdfSheetComposer::Save(const QString& strPath)
{
    return PdfQpdfForComposer().Save(*this, strPath);
}

EPdfColorMode PdfColorModeOf(int nColorMode)
{
    return PdfQpdfForComposer().ColorModeOf(nColorMode);
}

void AddPdfPageNoteRecords(CReport& report, const std::vector<PdfPageNote>& notes, const QString& strLocation)
{
    PdfQpdfForComposer().AddPageNoteRecords(report, notes, strLocation);
}

std::unique_ptr<CViewDevice> NewPdfSheetViewDevice(CPdfSheetComposer& composer)
{
    return PdfQpdfForComposer().NewSheetViewDevice(composer);
}

// C++ cannot forward a constructor or destructor, so these functions stand under the names the compiler
// gives the composer's complete object constructor and destructor (it is built and ended in place there).
void NewComposer(CPdfSheetComposer* p, int nMaxOpenSources,
                 int nOverlayDpi) __asm__("_ZN17CPdfSheetComposerC1Eii");
void DeleteComposer(CPdfSheetComposer* p) __asm__("_ZN17CPdfSheetComposerD1Ev");

void NewComposer(CPdfSheetComposer* p, int nMaxOpenSources, int nOverlayDpi)
{
    PdfQpdfForComposer().NewComposer(p, nMaxOpenSources, nOverlayDpi);
}

void DeleteComposer(CPdfSheetComposer* p)
{
    PdfQpdfForComposer().DeleteComposer(p);
}
