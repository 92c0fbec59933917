// The composer's code is in libquillstone_compose.so. What the program calls of it is defined here under the
// same names, each opening that library on first use and calling the composer there, so that the program
// need not load it before it composes; tests and tools that link the library call it directly (its own
// calls bind inside it).

#include "quillstone/compose/PdfComposeModule.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "quillstone/compose/PdfSheetViewDevice.h"
#include "quillstone/reader/PdfModule.h"

#include <QtGlobal>

const PdfComposeModule* PdfCompose(QString* pError)
{
    static QString s_strError;
    static const PdfComposeModule* pModule = []() -> const PdfComposeModule*
    {
        const auto pEntry = PdfModuleEntry<const PdfComposeModule* (*)()>(QV_PDF_COMPOSE_MODULE,
                                                                          QV_PDF_COMPOSE_ENTRY, s_strError);
        return pEntry ? pEntry() : nullptr;
    }();
    if (pModule == nullptr && pError)
        *pError = s_strError;
    return pModule;
}

namespace
{
// The composer cannot work without it: a program missing it ends with the reason (the program asks
// PdfCompose before it composes).
const PdfComposeModule& Composer()
{
    QString strError;
    const PdfComposeModule* pModule = PdfCompose(&strError);
    if (pModule == nullptr)
        qFatal("The PDF composer cannot be loaded: %s", qUtf8Printable(strError));
    return *pModule;
}
} // namespace

bool CPdfSheetComposer::BeginSheet(const QSizeF& sizeMm)
{
    return Composer().BeginSheet(*this, sizeMm);
}

void CPdfSheetComposer::EndSheet()
{
    Composer().EndSheet(*this);
}

bool CPdfSheetComposer::Save(const QString& strPath)
{
    return Composer().Save(*this, strPath);
}

EPdfColorMode PdfColorModeOf(int nColorMode)
{
    return Composer().ColorModeOf(nColorMode);
}

void AddPdfPageNoteRecords(CReport& report, const std::vector<PdfPageNote>& notes, const QString& strLocation)
{
    Composer().AddPageNoteRecords(report, notes, strLocation);
}

std::unique_ptr<CViewDevice> NewPdfSheetViewDevice(CPdfSheetComposer& composer)
{
    return Composer().NewSheetViewDevice(composer);
}

// C++ cannot forward a constructor or destructor, so these functions stand under the names the compiler
// gives the composer's complete object constructor and destructor (it is built and ended in place there).
void NewComposer(CPdfSheetComposer* p, int nMaxOpenSources,
                 int nOverlayDpi) __asm__("_ZN17CPdfSheetComposerC1Eii");
void DeleteComposer(CPdfSheetComposer* p) __asm__("_ZN17CPdfSheetComposerD1Ev");

void NewComposer(CPdfSheetComposer* p, int nMaxOpenSources, int nOverlayDpi)
{
    Composer().NewComposer(p, nMaxOpenSources, nOverlayDpi);
}

void DeleteComposer(CPdfSheetComposer* p)
{
    Composer().DeleteComposer(p);
}
