#pragma once

#include "quillstone/PdfPageGeometry.h"

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

class QBuffer;
class QPainter;
class QPdfWriter;
class QPDF;

enum class EPdfColorMode
{
    Color,
    Grey,
    BlackWhite,
};

// Composes output sheets at the PDF level: every sheet becomes one output page on which source pages are
// placed as form XObjects (position, scale, quarter turns, clip) and what the program draws itself is
// painted into overlay pages that are merged in drawing order. Sources are read with qpdf, their
// annotations flattened for printing; at most a fixed number stay open, and each page placed is copied
// into the output once. One composer makes one file; it belongs to the thread that uses it.
class CPdfSheetComposer
{
public:
    // Overlays are drawn at nOverlayDpi: painter coordinates of an overlay page count in its dots.
    explicit CPdfSheetComposer(int nMaxOpenSources = 32, int nOverlayDpi = 1200);
    ~CPdfSheetComposer();
    CPdfSheetComposer(const CPdfSheetComposer&) = delete;
    CPdfSheetComposer& operator=(const CPdfSheetComposer&) = delete;

    // Applies to every sheet of the file.
    void SetColorMode(EPdfColorMode eMode) { m_eColorMode = eMode; }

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
    // Places the overlay page begun under this key on an earlier sheet of the current size, or returns false.
    bool PlaceOverlay(const QByteArray& key);
    // Called before the composer ends the sheet or draws on it otherwise, so that drawing held back by a
    // device lands in order; cleared once called. Drawing held back by another device lands first.
    void SetPendingDrawing(std::function<void()> fnFlush);
    bool IsSheetOpen() const { return m_bInSheet; }
    bool IsOverlayOpen() const { return m_bInOverlay; }
    int GetOverlayPageCount() const { return static_cast<int>(m_overlaySizesMm.size()); }
    int GetOverlayDpi() const { return m_nOverlayDpi; }
    const QSizeF& GetSheetSizeMm() const;
    // The displayed size of a source page, its file opened (and the page copied) if needed.
    bool GetPageSizeMm(const QString& strPath, int nPage, QSizeF& sizeMm);

    bool Save(const QString& strPath);
    QByteArray SaveToBytes();
    const QString& GetLastError() const { return m_strLastError; }

    int GetSheetCount() const { return static_cast<int>(m_sheets.size()); }
    int GetOpenSourceCount() const { return static_cast<int>(m_sources.size()); }
    // How many times a source file was opened, reopenings after eviction included.
    int GetSourceOpenings() const { return m_nSourceOpenings; }

private:
    struct Source;
    struct PlacedForm;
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

    Source* OpenSource(const QString& strPath);
    int FormFor(const QString& strPath, int nPage);
    bool Build(class QPDFWriter& writer);
    bool Fail(const QString& strError);
    void FlushPending();
    static QByteArray OverlayKey(const QByteArray& key, const QSizeF& sizeMm);

    int m_nMaxOpenSources;
    int m_nOverlayDpi;
    EPdfColorMode m_eColorMode = EPdfColorMode::Color;
    std::unique_ptr<QPDF> m_pOut;
    std::list<std::unique_ptr<Source>> m_sources; // most recently used first
    std::map<std::pair<QString, int>, int> m_formIndex;
    std::vector<PlacedForm> m_forms;
    std::vector<Sheet> m_sheets;
    bool m_bInSheet = false;

    QByteArray m_overlayBytes;
    std::unique_ptr<QBuffer> m_pOverlayBuffer;
    std::unique_ptr<QPdfWriter> m_pOverlayWriter;
    std::unique_ptr<QPainter> m_pOverlayPainter;
    std::vector<QSizeF> m_overlaySizesMm;
    std::map<QByteArray, int> m_overlayIndex; // OverlayKey to overlay page
    std::function<void()> m_fnPending;
    bool m_bInOverlay = false;

    QString m_strLastError;
    int m_nSourceOpenings = 0;
};
