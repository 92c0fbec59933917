#pragma once

#include "morrowfen/objectmodel/QvCodes.h"
#include "quillstone/reader/PdfPageGeometry.h"
#include "quillstone/reader/PdfSource.h"

#include <QByteArray>
#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

class CPdfObjectGraft;
class CPdfSource;
class CPdfSourceCache;
class CReport;
class CViewDevice;
class CViewFontCache;
class QBuffer;
class QIODevice;
class QPDF;
class QPainter;
class QPdfWriter;
class QThread;
class QVersionNumber;

// Numbered as the settings' colour modes (QvColorMode).
enum class EPdfColorMode
{
    BlackWhite = QvColorMode::BlackWhite,
    Color = QvColorMode::Colour,
    Grey = QvColorMode::Grey,
};

// The composer's mode for a colour mode of the settings (QvColorMode); unknown values print in colour.
EPdfColorMode PdfColorModeOf(int nColorMode);

// The nPages pages of an overlay document that Qt's PDF writer made, read by pdf from bytes, as forms added
// to a new graft (with each page's geometry): read from the bytes like an unchanged source's, with the fonts
// mended and only what that changed taken through qpdf. False, with the fonts unchanged, for a document
// not in the plain forms that writer uses; the graft is to be made anew then and the document copied
// through qpdf. The composer's way with its overlays.
bool GraftOverlayPagesFromBytes(QPDF& pdf, const QByteArray& bytes, std::size_t nPages,
                                CPdfObjectGraft& graft, std::vector<PdfPageGeometry>& geometries,
                                std::vector<int>& formItems);
// The same for the pages placed (page indexes, in placing order) of an unchanged source pdf read from
// bytes, without the font repair; false, with the graft to be made anew, for a source the qpdf route must
// take (annotations, attributes inherited from the page tree, several content streams, encryption, a page
// that is not there, anything not in the plain forms).
bool GraftSourcePagesFromBytes(QPDF& pdf, const QByteArray& bytes, const std::vector<int>& placed,
                               CPdfObjectGraft& graft, std::vector<PdfPageGeometry>& geometries,
                               std::vector<int>& formItems);
// A plain file's cross-reference and pages as the graft's SetSourceBytesWithPages gave them.
struct PlainPagesSet;
// The same for a plain source file held in bytes (see CPdfPlainXref), without qpdf; version gets its
// header's. False, with the graft to be made anew, also for a file qpdf is to read or an object only qpdf
// would read. With pSet, the graft's source bytes are set already (what it keeps of what was read is taken).
bool GraftPlainSourcePagesFromBytes(const QByteArray& bytes, const std::vector<int>& placed,
                                    CPdfObjectGraft& graft, std::vector<PdfPageGeometry>& geometries,
                                    std::vector<int>& formItems, QVersionNumber& version,
                                    const PlainPagesSet* pSet = nullptr);

// What became of a placed page that could not be copied as it stands.
enum class EPdfPageNote
{
    LeftOut,       // neither copied nor drawn: missing from the output
    AsPicture,     // drawn by poppler into the output as a picture
    PartlyDecoded, // copied without the content that does not decode (viewers draw none of it either)
};
struct PdfPageNote
{
    QString m_strPath;
    int m_nPage = 0; // from 0
    EPdfPageNote m_eKind = EPdfPageNote::LeftOut;
    QString m_strWhy; // for pages left out
};
// One record per note in report: code 17 (file output error) for a page left out, code 43 (errors found
// while loading) for a page drawn as a picture or copied in part; the description is
// CPdfSheetComposer::PageNoteText, the details strLocation and the file's path.
void AddPdfPageNoteRecords(CReport& report, const std::vector<PdfPageNote>& notes,
                           const QString& strLocation);

// Composes output sheets at the PDF level: every sheet becomes one output page on which source pages are
// placed as form XObjects (position, scale, quarter turns, clip) and what the program draws itself is
// painted into overlay pages that are merged in drawing order. While drawing, a source's page sizes come
// from the reader's set of open sources, which knows them for every file it has read; when saving, each
// source is read (plain unchanged files straight from their bytes, others with qpdf, their annotations
// flattened for printing and their layers kept in the states they print in), and its placed pages with what
// they use copied into the output once, several sources at a time on worker threads, at most a fixed number
// at once. A file changed before the composer has saved loses its pages in the output (see Save). One
// composer makes one file; it belongs to the thread that uses it. Its code is in libquillstone_compose.so;
// what needs qpdf is in libquillstone_qpdf.so, opened when first needed (PdfComposeQpdf.h).
class CPdfSheetComposer
{
public:
    // Overlays are drawn at nOverlayDpi: painter coordinates of an overlay page count in its dots.
    explicit CPdfSheetComposer(int nMaxOpenSources = 32, int nOverlayDpi = 1200);
    ~CPdfSheetComposer();
    CPdfSheetComposer(const CPdfSheetComposer&) = delete;
    CPdfSheetComposer& operator=(const CPdfSheetComposer&) = delete;

    // The set of open sources that gives the page sizes while drawing; the reader's shared set unless
    // given.
    void SetSourceCache(CPdfSourceCache& cache);
    // Applies to every sheet of the file. Black-and-white and grey both give grey pages, as the screen turns
    // them grey: each plain source's colours turned grey as it is copied (PdfGreyFromBytes.h), the
    // others' placed pages recoloured once in a worker within the drawing bounds (PdfRecolour.h; pages past
    // them, or holding what cannot be recoloured, drawn by poppler as grey pictures, each noted), the
    // program's own overlays written grey.
    void SetColorMode(EPdfColorMode eMode) { m_eColorMode = eMode; }
    // Asks a save under way, from any thread, to stop: the recolouring waited for ends at once and the save
    // fails.
    void Cancel() { m_bCancel = true; }
    // Off: overlay pages are copied wholly through qpdf, as changed sources are, rather than read from
    // their bytes; the file is the same either way.
    void SetOverlaysReadFromBytes(bool bFromBytes) { m_bOverlaysFromBytes = bFromBytes; }
    // Off: the pages of unchanged sources are listed by qpdf rather than read from the bytes with their
    // forms; the file is the same either way.
    void SetSourcesReadFromBytes(bool bFromBytes) { m_bSourcesFromBytes = bFromBytes; }
    // How many sources the last save read that way, and how many of them without qpdf (plain files).
    int GetSourcesReadFromBytes() const { return m_nSourcesFromBytes; }
    int GetSourcesReadWithoutQpdf() const { return m_nSourcesWithoutQpdf; }
    // Of those, the sources recoloured grey as they were copied, without a worker.
    int GetSourcesGreyFromBytes() const { return m_nSourcesGreyFromBytes; }
    // Whether overlays added to be drawn when saving, each placed once and one right after another on a
    // sheet, are drawn on one overlay page (the default) or each on its own.
    void SetOverlaysSharePages(bool bShare) { m_bOverlaysSharePages = bShare; }

    // Sheets are in millimetres, origin top left, y down. False for a size outside what PDF allows.
    bool BeginSheet(const QSizeF& sizeMm);
    void EndSheet();

    // Places the displayed page nPage (from 0) of a PDF file: sheetFromPage maps the page's millimetres
    // (origin top left) onto the sheet; a non-empty rcClipMm (sheet millimetres) trims it.
    bool PlacePage(const QString& strPath, int nPage, const QTransform& sheetFromPage,
                   const QRectF& rcClipMm = QRectF());
    // A painter on a transparent page as big as the current sheet, in millimetres; what it draws lies above
    // everything placed so far. Valid until EndOverlay. A non-empty key names what the page will hold, so
    // that sheets of the same size can place it again with PlaceOverlay instead of drawing it anew.
    QPainter* BeginOverlay(const QByteArray& key = QByteArray());
    void EndOverlay();
    // An overlay page like BeginOverlay's, drawn when the file is saved, on a worker thread: fnDraw may use
    // only what it holds. Its painter starts untransformed, in the overlay's dots.
    bool AddOverlay(const QByteArray& key, std::function<void(QPainter&)> fnDraw);
    // The same drawn on a view device of the overlay page, in its dots: overlays drawn only this way are
    // written by the composer's own overlay writer rather than Qt's PDF writer.
    bool AddDeviceOverlay(const QByteArray& key, std::function<void(CViewDevice&)> fnDraw);
    // Off: device overlays are painted with Qt's PDF writer as the others are; they look the same.
    void SetOwnOverlayWriter(bool bOwn) { m_bOwnOverlayWriter = bOwn; }
    // Places the overlay page made under this key on an earlier sheet of the current size, or returns false.
    bool PlaceOverlay(const QByteArray& key);
    // Called before the composer ends the sheet or draws on it otherwise, so that drawing held back by a
    // device lands in order; cleared once called. Drawing held back by another device lands first.
    void SetPendingDrawing(std::function<void()> fnFlush);
    bool IsSheetOpen() const { return m_bInSheet; }
    bool IsOverlayOpen() const { return m_bInOverlay; }
    int GetOverlayPageCount() const { return static_cast<int>(m_overlays.size()); }
    int GetOverlayDpi() const { return m_nOverlayDpi; }
    const QSizeF& GetSheetSizeMm() const;
    // The fonts kept for the thread that composes: sheet devices measure texts with them, and overlays
    // drawn on that thread when saving use them again.
    CViewFontCache& GetFontCache() const { return *m_pFonts; }
    // The displayed size of a source page, its file opened if needed.
    bool GetPageSizeMm(const QString& strPath, int nPage, QSizeF& sizeMm);

    // A page that cannot be copied is drawn as a picture or, failing that, left out, each with a note; the
    // pages of a source file changed or removed since they were placed are left out, noted too; the
    // other pages are written all the same. What fails the save: nothing to write, the file not written.
    bool Save(const QString& strPath);
    QByteArray SaveToBytes();
    // A flag another thread sets to stop a save under way: asked between the sources, after which the save
    // fails as cancelled. Null (the default): never.
    void SetCancelFlag(const std::atomic<bool>* pCancelled) { m_pCancelled = pCancelled; }
    bool IsCancelled() const
    {
        return m_bCancel.load(std::memory_order_relaxed) ||
               (m_pCancelled && m_pCancelled->load(std::memory_order_relaxed));
    }
    const QString& GetLastError() const { return m_strLastError; }
    // The notes of the last save, in the order of the files first placed.
    const std::vector<PdfPageNote>& GetPageNotes() const { return m_pageNotes; }
    // The note as a line for the user: the file's name, the page, what became of it.
    static QString PageNoteText(const PdfPageNote& note);

    int GetSheetCount() const { return static_cast<int>(m_sheets.size()); }
    // Sources open in the set it draws with.
    int GetOpenSourceCount() const;
    // How many times a source file was opened: while drawing (files whose page sizes were not known yet),
    // and once for each source when saving.
    int GetSourceOpenings() const { return m_nSourceOpenings; }

private:
    // Its copy through qpdf (libquillstone_qpdf.so, PdfComposeQpdf.h).
    friend struct PdfComposeQpdf;
    friend struct PdfComposerQpdf;

    struct PlacedForm
    {
        int m_nSource = -1; // into m_placedSources
        int m_nSlot = -1;   // into its pages
        PdfPageGeometry m_geometry;
    };
    // A source file with the pages placed from it, in the order they were first placed.
    struct PlacedSource
    {
        QString m_strPath;
        std::vector<int> m_pages;
        std::vector<int> m_forms; // into m_forms
        PdfFileStamp m_stamp;     // the file as its pages were placed
        bool m_bDrawnOnly = false;
    };
    struct Job;
    struct Op
    {
        int m_nForm = -1;    // into m_forms, or
        int m_nOverlay = -1; // an overlay page
        QTransform m_transform;
        QRectF m_rcClipMm;
    };
    struct Sheet
    {
        QSizeF m_sizeMm;
        std::vector<Op> m_ops;
    };

    int FormFor(const QString& strPath, int nPage);
    bool Build(QIODevice& device);
    // The job's source recoloured in a worker into its bytes; false, with why in the job, where its pages
    // are to be drawn as grey pictures instead. Throws on a cancel.
    bool Recolour(Job& job) const;
    // The job's plain source copied with its colours turned grey from its bytes (PdfGreyFromBytes.h); false,
    // with the job as new, where that takes not all it holds.
    bool CopyGreyFromBytes(Job& job) const;
    void Prepare(Job& job) const;
    // The pages copied as they stand, a page that cannot be drawn as a picture; throws where the file as a
    // whole cannot be copied.
    void Copy(Job& job) const;
    // The copy through qpdf of what Copy could not read from the bytes without it (libquillstone_qpdf.so).
    void CopyWithQpdf(Job& job, bool bInMemory, const QByteArray* pOverlayBytes) const;
    // Every page of the job drawn as a picture, or left out.
    void DrawPictures(Job& job) const;
    // The slot's page drawn as a picture into the job's graft: the form, or -1 (left out); noted either way.
    int AddPicture(Job& job, const CPdfSource* pSource, int nSlot) const;
    // Throws unless the job's pages are as they were placed.
    void CheckGeometries(const Job& job) const;
    // Every page of the job left out, each noted with strWhy.
    void LeaveOut(Job& job, const QString& strWhy) const;
    // LeaveOut when the file is no longer as its pages were placed; whether it was.
    bool LeaveOutIfChanged(Job& job) const;
    void DrawOverlays(Job& job) const;
    bool Fail(const QString& strError);
    void FlushPending();
    // Lands pending drawing and ends an open overlay before one is added; false without a sheet.
    bool ReadyForOverlay();
    int NewOverlay(const QByteArray& key, std::function<void(QPainter&)> fnDraw,
                   std::function<void(CViewDevice&)> fnDrawOnDevice = nullptr);
    // Draws the job's overlays, all device overlays, with the composer's own writer; false, with nothing
    // drawn, where they are to be drawn by Qt's writer.
    bool WriteOverlays(Job& job) const;

    int m_nMaxOpenSources;
    int m_nOverlayDpi;
    EPdfColorMode m_eColorMode = EPdfColorMode::Color;
    const std::atomic<bool>* m_pCancelled = nullptr;
    std::atomic<bool> m_bCancel = false;
    bool m_bOverlaysFromBytes = true;
    bool m_bSourcesFromBytes = true;
    bool m_bOverlaysSharePages = true;
    bool m_bOwnOverlayWriter = true;
    mutable std::atomic<int> m_nSourcesFromBytes = 0;
    mutable std::atomic<int> m_nSourcesWithoutQpdf = 0;
    mutable std::atomic<int> m_nSourcesGreyFromBytes = 0;
    CPdfSourceCache* m_pCache;
    std::map<std::pair<QString, int>, int> m_formIndex;
    std::vector<PlacedForm> m_forms;
    std::vector<PlacedSource> m_placedSources;
    std::map<QString, int> m_placedSourceIndex;
    std::vector<Sheet> m_sheets;
    bool m_bInSheet = false;

    QByteArray m_overlayBytes;
    std::unique_ptr<QBuffer> m_pOverlayBuffer;
    std::unique_ptr<QPdfWriter> m_pOverlayWriter;
    std::unique_ptr<QPainter> m_pOverlayPainter;
    struct Overlay
    {
        QSizeF m_sizeMm;
        std::function<void(QPainter&)> m_fnDraw;            // empty: drawn at once, into m_overlayBytes
        std::function<void(CViewDevice&)> m_fnDrawOnDevice; // what m_fnDraw draws, for a device overlay
    };
    std::vector<Overlay> m_overlays;
    // Per overlay, while saving: the overlays drawn after it on its page, and the overlay whose page it is
    // drawn on (-1 for its own).
    std::vector<std::vector<int>> m_overlayFollowers;
    std::vector<int> m_overlayLeads;
    // An overlay's key with the size of the sheets it was drawn for. Looked up for every run a sheet draws,
    // so hashed as it stands rather than joined into one string.
    struct OverlayKey
    {
        QSizeF m_sizeMm;
        QByteArray m_key;
        bool operator==(const OverlayKey& other) const
        {
            return m_sizeMm.width() == other.m_sizeMm.width() &&
                   m_sizeMm.height() == other.m_sizeMm.height() && m_key == other.m_key;
        }
        friend std::size_t qHash(const OverlayKey& key, std::size_t seed = 0)
        {
            return qHashMulti(seed, key.m_sizeMm.width(), key.m_sizeMm.height(), key.m_key);
        }
    };
    QHash<OverlayKey, int> m_overlayIndex; // to overlay page
    std::function<void()> m_fnPending;
    bool m_bInOverlay = false;

    std::unique_ptr<CViewFontCache> m_pFonts;
    const QThread* m_pThread; // the one that made the composer, whose fonts m_pFonts holds

    QString m_strLastError;
    std::vector<PdfPageNote> m_pageNotes;
    int m_nSourceOpenings = 0;
};
