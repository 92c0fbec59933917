#pragma once

#include "morrowfen/drawing/Text.h"
#include "morrowfen/drawing/ViewPort.h"

#include <QColor>
#include <QImage>
#include <QRectF>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

enum class EPdfDrawEnd;
class CPdfDrawingDoc;
class CPdfSettingConfig;
class CPdfSource;
class CReport;

// One page of a PDF file: its corners are the displayed page in millimetres (origin bottom left), it draws
// the page on view devices, and it gives the page's texts to the extraction. The
// page number is its place in its document's list. Drawn by the screen renderer's thread and the
// user-interface thread in turn; the raster cache is locked. The pictures a screen does not wait for are
// drawn from the page's source on a thread of their own, which never touches the viewport.
class CPdfViewPort : public CViewPort
{
    QV_DECLARE_DYNCREATE(CPdfViewPort)

public:
    CPdfViewPort() = default;

    void ReleaseDispCach() override;
    // Places the page itself on a device that can, else rasterises its visible part at the device's
    // resolution (one device unit taken as one pixel) and draws that.
    int OnDraw(CViewDevice* pDC, const QRect& rcPage, const QRect& rcWindow, double dAngle, double dPrecision,
               double dLineWidthFactor, int nColorMode, double dLeftDeflate, double dTopDeflate,
               double dRightDeflate, double dBottomDeflate, CViewContex* pContext) override;
    // Collects the page's texts when not done yet; QvStatus::Cancelled when the context was cancelled, -1
    // when the file cannot be read, else 0.
    int DigInformation(int nMode, CInforKestrinConfig* pConfig, CKestrinContex* pContext) override;
    // Marks the page signed and keeps the text as its "Sign" property; -1 for an empty text.
    int Sign(int nMode, CInforTableConfig* pTable, const QString& strText, CKestrinContex* pContext) override;
    // The page's texts and rules read (CollectTexts without a context).
    void PrepareInformation() override { CollectTexts(nullptr); }
    // Invoices are never rewritten: the properties stay with the task.
    int UpdatePropertyToDrawing() override { return 0; }

    void SetPageIndex(int nPage) { m_nPageIndex = nPage; }
    // From the document's list when not set; -1 without a document.
    int GetPageIndex();
    // The page's texts in the viewport's millimetres (y upward), as read by the last CollectTexts.
    const std::vector<QvSmartPtr<CText>>& GetTexts() const { return m_texts; }
    // The page's horizontal and vertical rules in viewport millimetres (y up), read with the texts.
    const std::vector<std::pair<DwPoint, DwPoint>>& GetRules() const { return m_rules; }
    int CollectTexts(CKestrinContex* pContext);
    std::shared_ptr<CPdfSource> GetSource();
    QString GetSourcePath();
    // Pages this thread printed (on a device that prints) without their picture, so far: past the bounds or
    // not drawn at all. Output whose count grew while its sheets were drawn lacks an invoice.
    static int GetPagesNotPrinted();
    // Why the last of them was not printed, for the user.
    static const QString& GetLastNotPrintedWhy();
    // Pictures asked for by screens that do not wait (CViewContex::m_fnPictureLater) and not yet drawn.
    static int GetLaterPicturesWaiting();
    // The colour of a page's visible part while its picture is drawn for a screen that does not wait.
    static QColor LaterPictureColor() { return QColor(236, 236, 236); }
    // One such picture, asked for or drawn (the reader's own).
    struct LaterPicture;

private:
    QvSmartPtr<CPdfDrawingDoc> OpenDocument();
    // The page that cannot be drawn within the bounds: a grey sheet with the reason, and a record in the
    // context's report.
    void DrawPastBound(CViewDevice* pDC, const QRect& rcPage, const QRect& rcWindow, EPdfDrawEnd eEnd,
                       CViewContex* pContext);
    const CPdfSettingConfig& Settings();

    int m_nPageIndex = -1;
    std::vector<QvSmartPtr<CText>> m_texts;
    std::vector<std::pair<DwPoint, DwPoint>> m_rules;
    bool m_bTextsRead = false;

    // The drawing of the page's picture asked last for a screen that does not wait; done or not.
    std::shared_ptr<LaterPicture> m_pLater;
    std::mutex m_cacheMutex;
    QImage m_cachedImage;
    double m_dCachedDpi = 0;
    QRect m_rcCachedPixels;
    int m_nCachedColorMode = -1;
    bool m_bCachedAnnotations = true;
    // The report told last that the page went past its bound.
    const CReport* m_pReportedTo = nullptr;
};
