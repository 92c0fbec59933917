#pragma once

#include "morrowfen/drawing/ArrangeHelper.h"
#include "morrowfen/objectmodel/InforObject.h"
#include "morrowfen/objectmodel/QvCodes.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <list>
#include <vector>

class CInforProject;
class CKestrinContex;
class CPdfSheetComposer;
class CReport;
class CViewContex;
class CViewDevice;

// One run of invoice files to output sheets, without widgets, for the print view, the preview and PDF
// output: the files are read into a project and every page becomes a drawing window; the windows are
// placed on sheets; each sheet's windows are drawn on a device (the invoice page, its watermarks and
// stamps, and its caption when asked) and the sheet is ended. Open files come from the reader's one
// bounded set of sources, which the composer uses as well. Belongs to the thread that made it.
class CSheetRun
{
public:
    // One output sheet: its size and its windows, placed on it (window positions in millimetres from the
    // sheet's top-left corner).
    struct Sheet
    {
        QSizeF m_sizeMm;
        std::list<CInforDbObjectID> m_windows;
    };

    struct Options
    {
        int m_nColorMode = QvColorMode::Colour;
        bool m_bCaptions = true; // the file name and scales in each window's corner
        int m_nOverlayDpi = 1200;
        int m_nMaxOpenSources = 32;
        // Invoice identities that need the page drawn are left pending for a later read, as the window's
        // intake leaves them; OFD files still get theirs from their tags at once.
        bool m_bIdentityLater = false;
        // Where drawing and writing say what became of pages that could not be output as they are.
        CReport* m_pReport = nullptr;
    };

    explicit CSheetRun(CInforProject& project);

    // Reads the files in order; a file that cannot be read, or has no pages, gets a record in the context's
    // report and is left out, and one read despite a fault gets a warning. Returns the windows made (one
    // per page), in order.
    std::vector<CInforDbObjectID> AddFiles(const QStringList& files, CKestrinContex& context);

    // Sheets of the given paper holding nPerSheet windows each, in order, each group placed by the
    // arrangement engine on the paper's width from its top-left corner; none, with the last error set,
    // when the engine ran out of memory.
    std::vector<Sheet> ArrangeInGroups(const std::vector<CInforDbObjectID>& windows, int nPerSheet,
                                       const QSizeF& paperMm, CArrangeHelper::ArrangMode eMode,
                                       double dGapMm = 0.0);

    // Draws one sheet's windows on a device of dUnitsPerMm device units per millimetre.
    void DrawSheet(CViewDevice& device, const Sheet& sheet, double dUnitsPerMm, CViewContex* pContext) const;
    // Every sheet composed into the composer, one output page each; false at the first sheet the composer
    // refuses.
    bool DrawSheets(const std::vector<Sheet>& sheets, CPdfSheetComposer& composer);
    // Every sheet into one PDF file; a page that cannot be copied is drawn or left out, noted in the
    // report, and the others are written.
    bool WritePdf(const std::vector<Sheet>& sheets, const QString& strPath);
    // The sheets drawn into the composer written as one PDF file, with the report noting the pages not
    // written as they were placed (those of files changed or removed since are left out).
    bool WritePdf(CPdfSheetComposer& composer, const QString& strPath);

    Options& GetOptions() { return m_options; }
    const QString& GetLastError() const { return m_strLastError; }

private:
    bool Fail(const QString& strError);

    CInforProject& m_project;
    Options m_options;
    QString m_strLastError;
};
