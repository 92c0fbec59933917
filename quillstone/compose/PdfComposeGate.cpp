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

// C++ cannot forward a constructor or destructor, so these functions stand under the names the compiler
// gives the complete object's constructor and destructor (the object is built and ended in place there).
void NewComposer(CPdfSheetComposer* p, int nMaxOpenSources,
                 int nOverlayDpi) __asm__("_ZN17CPdfSheetComposerC1Eii");
void DeleteComposer(CPdfSheetComposer* p) __asm__("_ZN17CPdfSheetComposerD1Ev");
void NewSheetDevice(CPdfSheetViewDevice* p,
                    CPdfSheetComposer& composer) __asm__("_ZN19CPdfSheetViewDeviceC1ER17CPdfSheetComposer");
void DeleteSheetDevice(CPdfSheetViewDevice* p) __asm__("_ZN19CPdfSheetViewDeviceD1Ev");

void NewComposer(CPdfSheetComposer* p, int nMaxOpenSources, int nOverlayDpi)
{
    PdfQpdfForComposer().NewComposer(p, nMaxOpenSources, nOverlayDpi);
}

void DeleteComposer(CPdfSheetComposer* p)
{
    PdfQpdfForComposer().DeleteComposer(p);
}

void NewSheetDevice(CPdfSheetViewDevice* p, CPdfSheetComposer& composer)
{
    PdfQpdfForComposer().NewSheetDevice(p, composer);
}

void DeleteSheetDevice(CPdfSheetViewDevice* p)
{
    PdfQpdfForComposer().DeleteSheetDevice(p);
}
