#include "morrowfen/drawing/DrawingWindow.h"

#include "morrowfen/drawing/ImageObject.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/drawing/ViewDevice.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/QRCodeConfig.h"
#include "morrowfen/settings/StampConfig.h"
#include "morrowfen/settings/WaterMarkConfig.h"

#include <cmath>

namespace
{
// Rectangles given by their edges, right and bottom exclusive.
QRect EdgeRect(int nLeft, int nTop, int nRight, int nBottom)
{
    return QRect(nLeft, nTop, nRight - nLeft, nBottom - nTop);
}

// A device edge: rounded down, not toward zero, so that a rectangle keeps its size wherever it stands,
// also partly left of or above the device (a page's trimmed border there, a window scrolled half out).
int Edge(double d)
{
    return static_cast<int>(std::floor(d));
}

// Anchor codes 1 to 9: a 3 x 3 grid numbered row by row from the top left; anything else is 1.
QPointF GridPoint(int nCode, double a, double b)
{
    if (nCode < 1 || nCode > 9)
        nCode = 1;
    const int nColumn = (nCode - 1) % 3;
    const int nRow = (nCode - 1) / 3;
    return QPointF(a * nColumn / 2.0, b * nRow / 2.0);
}

QPoint Truncated(const QPointF& pt)
{
    return QPoint(static_cast<int>(pt.x()), static_cast<int>(pt.y()));
}

// Size of a picture: a percentage of its pixels, or fitted into 70 % of the window with its aspect kept.
QSize PictureSize(const QImage& image, int nPercent, const QRect& rcWindow, double dWidth, double dLength)
{
    const int iw = image.width();
    const int ih = image.height();
    if (nPercent > 0)
        return QSize(static_cast<int>(iw * nPercent / 100.0), static_cast<int>(ih * nPercent / 100.0));
    if (iw <= 0 || ih <= 0)
        return QSize(0, 0);
    // ih / iw > length / width, without dividing by a zero width.
    if (ih * dWidth > dLength * iw)
    {
        const int dh = static_cast<int>(rcWindow.height() * 0.7);
        return QSize(static_cast<int>(static_cast<double>(dh) * iw / ih), dh);
    }
    const int dw = static_cast<int>(rcWindow.width() * 0.7);
    return QSize(dw, static_cast<int>(static_cast<double>(dw) * ih / iw));
}

// A text colour faded towards white by the transparency; grey for black-and-white output.
QColor WaterMarkColor(const CWaterMarkConfig& watermark, int nColorMode)
{
    const uint32_t nColor = static_cast<uint32_t>(watermark.m_nWaterMarkTextColor);
    const int r = nColor & 0xFF;
    const int g = (nColor >> 8) & 0xFF;
    const int b = (nColor >> 16) & 0xFF;
    const double k = (100 - watermark.m_nWaterMarkTextTransparency) / 100.0;
    const int a = static_cast<int>((1.0 - k) * 255);
    if (nColorMode == QvColorMode::BlackWhite)
    {
        const int nGray = static_cast<int>((0.114 * b + 0.587 * g + 0.299 * r) * k) + a;
        return QColor(qBound(0, nGray, 255), qBound(0, nGray, 255), qBound(0, nGray, 255));
    }
    auto channel = [&](int c) { return qBound(0, static_cast<int>(c * k) + a, 255); };
    return QColor(channel(r), channel(g), channel(b));
}

int AlignFromAnchor(int nCode)
{
    static constexpr int kAlign[9] = {
        eAlignLeft | eAlignTop,      eAlignCenter | eAlignTop,      eAlignRight | eAlignTop,
        eAlignLeft | eAlignBaseline, eAlignCenter | eAlignBaseline, eAlignRight | eAlignBaseline,
        eAlignLeft | eAlignBottom,   eAlignCenter | eAlignBottom,   eAlignRight | eAlignBottom,
    };
    return (nCode >= 1 && nCode <= 9) ? kAlign[nCode - 1] : (eAlignLeft | eAlignTop);
}

// Row or column pitch of tiled text; dUnit is the text height (rows) or width (columns).
double TilePitch(int nType, const QString& strValue, double dUnit, double dPageScale)
{
    switch (nType)
    {
    case 1:
        return dUnit * 1.66 * 1.5;
    case 2:
        return dUnit * 1.66 * 2;
    case 3:
        return QvNumber::LeadingDouble(strValue) * dPageScale;
    case 4:
        return QvNumber::LeadingDouble(strValue) * dUnit * 1.66;
    default:
        return dUnit * 1.66;
    }
}

// The watermarks and stamps of the output's settings: the project's PDF or print settings, else the
// application-wide defaults. The smart pointer keeps a project's object alive while the lists are used.
template <class TConfig>
TConfig* OutputSettings(CInforProject* pProject, CInforDbObjectID (CInforProject::*pfnId)(),
                        TConfig& defaults, QvSmartPtr<TConfig>& holder)
{
    if (pProject)
    {
        const CInforDbObjectID id = (pProject->*pfnId)();
        holder = id.SafeOpenObject();
        if (holder)
            return holder.Get();
    }
    return &defaults;
}

// Each "%s" of a resource text takes the next argument.
QString FormatResource(int nId, const QString& strDefault, std::initializer_list<QString> args)
{
    QString strText = CResourceString(nId, strDefault);
    qsizetype nFrom = 0;
    for (const QString& strArg : args)
    {
        const qsizetype nAt = strText.indexOf(QStringLiteral("%s"), nFrom);
        if (nAt < 0)
            break;
        strText.replace(nAt, 2, strArg);
        nFrom = nAt + strArg.size();
    }
    return strText;
}

constexpr int kMaxTiles = 100;
constexpr double kMirrorEpsilon = 1e-10;
} // namespace

QRect CDrawingWindow::WindowRectOnDevice(double x, double y, double dScale) const
{
    const DwSize trimmed = GetSize(1);
    const double s = m_dAutoFitScale * dScale;
    return EdgeRect(Edge(x), Edge(y), Edge(trimmed.x * s + x), Edge(trimmed.y * s + y));
}

void CDrawingWindow::Draw(CViewDevice* pDC, double x, double y, double dScale, double dPrecision,
                          double dLineWidthFactor, int nColorMode, unsigned long nFlags,
                          CViewContex* pContext)
{
    if (pContext && pContext->m_pProgressMeter)
        pContext->m_pProgressMeter->MeterProgress();
    if (!m_bEnablePrint)
        return;
    const DwSize trimmed = GetSize(1);
    const double s = m_dAutoFitScale * dScale;
    const QRect rcWindow = WindowRectOnDevice(x, y, dScale);
    QRect rcClip = rcWindow;
    // An untrimmed page's border lines lie on the window's edge: keep them whole.
    if (m_dLeftDeflate < 1e-4 && m_dRightDeflate < 1e-4 && m_dTopDeflate < 1e-4 && m_dBottomDeflate < 1e-4)
    {
        const int nGrow = static_cast<int>(2 * dScale + 0.5);
        rcClip.adjust(-nGrow, -nGrow, nGrow, nGrow);
    }
    if (!rcClip.intersects(pDC->GetClipBox()))
        return;
    const bool bRotated = m_bRotated != 0;
    const double dl = bRotated ? m_dBottomDeflate : m_dLeftDeflate;
    const double dt = bRotated ? m_dLeftDeflate : m_dTopDeflate;
    const double dr = bRotated ? m_dTopDeflate : m_dRightDeflate;
    const double db = bRotated ? m_dRightDeflate : m_dBottomDeflate;
    if (pContext && pContext->IsSignaledCancel())
        return;
    const QRect rcPage = EdgeRect(Edge(x - dl * s), Edge(y - dt * s), Edge((dr + trimmed.x) * s + x),
                                  Edge((db + trimmed.y) * s + y));

    std::list<CWaterMarkConfig*>* pWaterMarks = nullptr;
    std::list<CStampConfig*>* pStamps = nullptr;
    QvSmartPtr<CPdfConvertConfig> pdfSettings;
    QvSmartPtr<CPrintSettingConfig> printSettings;
    if (pDC->IsPrinting())
    {
        CInforProject* pProject = pContext ? pContext->m_pProject : nullptr;
        const int nOutputKind =
            pContext ? pContext->m_nOutputKind : static_cast<int>(MainUserPreference::m_nTaskType);
        if (nOutputKind == QvOutputKind::Pdf)
        {
            CPdfConvertConfig* pSettings =
                OutputSettings(pProject, &CInforProject::PdfConvertConfig,
                               MainUserPreference::m_cPdfConvertConfig, pdfSettings);
            pWaterMarks = pSettings->GetWaterMarkList();
            pStamps = pSettings->GetStampList();
        }
        else
        {
            CPrintSettingConfig* pSettings =
                OutputSettings(pProject, &CInforProject::PrintSettingConfig,
                               MainUserPreference::m_cPrintSettingConfig, printSettings);
            pWaterMarks = pSettings->GetWaterMarkList();
            pStamps = pSettings->GetStampList();
        }
    }

    // From the first clip on, any way out of here leaves the device without a clip.
    struct ClipReset
    {
        CViewDevice* m_pDC;
        ~ClipReset() { m_pDC->ClearClip(); }
    } reset{pDC};
    if (pWaterMarks)
    {
        for (CWaterMarkConfig* pWaterMark : *pWaterMarks)
            if (pWaterMark)
                DrawWaterMark(pDC, x, y, dScale, nColorMode, nFlags, *pWaterMark);
        for (CStampConfig* pStamp : *pStamps)
            if (pStamp && (pStamp->m_nStampType & 2))
                DrawStamp(pDC, x, y, dScale, nColorMode, nFlags, *pStamp);
    }
    pDC->SetClipRect(pDC->GetClipBox().intersected(rcClip));
    // An erased or missing page draws nothing; what lies over it is still laid.
    QvSmartPtr<CViewPort> viewPort = OpenViewPort();
    if (viewPort)
        viewPort->OnDraw(pDC, rcPage, rcWindow, bRotated ? 90.0 : 0.0, dPrecision, dLineWidthFactor,
                         nColorMode, m_dLeftDeflate, m_dTopDeflate, m_dRightDeflate, m_dBottomDeflate,
                         pContext);
    if (pStamps)
    {
        for (CStampConfig* pStamp : *pStamps)
            if (pStamp && !(pStamp->m_nStampType & 2))
                DrawStamp(pDC, x, y, dScale, nColorMode, nFlags, *pStamp);
    }
}

void CDrawingWindow::DispMessage(CViewDevice* pDC, double x, double y, double dScale)
{
    if (!m_bEnablePrint)
        return;
    const CResourceString strLengthened(40548, QStringLiteral("加长"));
    // Without a page or document the caption still shows what the window itself knows.
    QString strOriginalForm;
    int bLengthened = 0;
    int bInexact = 0;
    GetOriginalFormName(strOriginalForm, bLengthened, bInexact);
    if (bLengthened)
        strOriginalForm += QString(strLengthened);
    QString strPageScale;
    if (QvSmartPtr<CViewPort> viewPort = OpenViewPort())
        CSharedGlobals::ConvertScale2String(viewPort->GetScaleNumerator(), viewPort->GetScaleDenominator(),
                                            strPageScale);
    QString strOutputForm;
    bLengthened = 0;
    CSharedGlobals::QueryFormName(m_dWidth, m_dLength, strOutputForm, bLengthened, bInexact);
    if (bLengthened)
        strOutputForm += QString(strLengthened);
    const QString strOutputScale = QvNumber::FormatFixed(GetOutputScale() * m_dAutoFitScale, 1);
    const QStringList lines = {
        FormatResource(137, QStringLiteral("文件名:%s"), {GetFileName()}),
        FormatResource(138, QStringLiteral("原始大小:%s; 比例：%s"), {strOriginalForm, strPageScale}),
        FormatResource(139, QStringLiteral("输出大小:%s; 比例：%s"), {strOutputForm, strOutputScale}),
    };
    DrawCaption(pDC, x, y, dScale, lines);
}

namespace
{
// The window as a text watermark sees it: its untrimmed size, trims, auto-fit scale and quarter turn.
struct MarkFrame
{
    double dWidth;
    double dLength;
    double dLeft;
    double dRight;
    double dTop;
    double dBottom;
    double dAutoFit;
    bool bRotated;
    double Across() const { return bRotated ? dLength : dWidth; }
    double Down() const { return bRotated ? dWidth : dLength; }
};

// The text's height in device units. Without a size of its own the text fills two thirds of the trimmed
// window across or down, whichever its aspect reaches first. Tiled text measures its extent here.
double TextMarkHeight(CViewDevice* pDC, const QString& strText, int t, bool bTile, double dScale,
                      const MarkFrame& f, CViewFont& font, QSizeF& extent)
{
    if (t > 0)
    {
        const double h = t * 0.1 * dScale;
        if (bTile)
        {
            font.m_nHeight = static_cast<int>(h);
            extent = pDC->GetTextExtent(strText, font);
        }
        return h;
    }
    font.m_nHeight = static_cast<int>(dScale * 20);
    extent = pDC->GetTextExtent(strText, font);
    const double r = (extent.width() == 0.0 || extent.height() == 0.0) ? static_cast<double>(strText.size())
                                                                       : extent.width() / extent.height();
    const double bw = (f.Across() - f.dLeft - f.dRight) * f.dAutoFit;
    const double bl = (f.Down() - f.dTop - f.dBottom) * f.dAutoFit;
    double h = (r * bl > bw) ? bw * 0.66 / r : bl * 0.66;
    h *= dScale;
    return h;
}

// From text space to the device: a placed text starts at its anchor on the grid of the untrimmed window;
// centred or tiled text turns about the window's centre.
QTransform TextMarkWorld(const CWaterMarkConfig& watermark, bool bPlaced, const MarkFrame& f, double x,
                         double y, double s, const QRect& rcWindow)
{
    QTransform world;
    if (bPlaced)
    {
        const double w0 = f.Across();
        const double h0 = f.Down();
        const QPointF ref = GridPoint(watermark.m_nReferencePoint, w0, h0);
        const double fx = ref.x() + watermark.m_nOffsetX * 0.1 - f.dLeft;
        double fy = ref.y() + watermark.m_nOffsetY * 0.1;
        if (!f.bRotated)
        {
            fy -= f.dTop;
            world.translate(x + s * fx, y + s * fy);
        }
        else
        {
            fy -= h0 - f.dBottom;
            world.translate(x, y);
            world.rotate(90.0);
            world.translate(s * fx, s * fy);
        }
        return world;
    }
    world.translate(rcWindow.width() * 0.5 + rcWindow.left(), rcWindow.height() * 0.5 + rcWindow.top());
    const double dTurn = watermark.m_nWaterMarkTextRotation / 10.0;
    world.rotate(f.bRotated ? 90.0 - dTurn : -dTurn);
    return world;
}

// One text, as drawn by every kind of text watermark.
struct TextMark
{
    CViewDevice* pDC;
    const QString& strText;
    const CViewFont& font;
    QColor color;
    int nAlign;
    const QTransform& world;
    void DrawAt(const QPointF& pt, const QString& str) const
    {
        pDC->DrawText(world.map(pt), str, font, color, nAlign);
    }
};

// Tiles outwards from the window's centre, every other row shifted by half a column, over the trimmed
// window (its diagonal both ways when the text is turned). A tile is drawn when a corner of it shows.
void DrawTextTiles(const TextMark& mark, const CWaterMarkConfig& watermark, const QRect& rcWindow,
                   const QSizeF& extent, double h, double dScale, double s, const MarkFrame& f)
{
    const double cx = extent.width();
    const double cy = extent.height();
    const double dPageScale = dScale * f.dAutoFit;
    const double dy =
        TilePitch(watermark.m_nWaterMarkTextVGapType, watermark.m_strWaterMarkTextVGapValue, h, dPageScale);
    const double dx =
        TilePitch(watermark.m_nWaterMarkTextHGapType, watermark.m_strWaterMarkTextHGapValue, cx, dPageScale);
    double aw = s * f.Across() - s * (f.dLeft + f.dRight);
    double al = s * f.Down() - s * (f.dTop + f.dBottom);
    if (watermark.m_nWaterMarkTextRotation != 0)
        aw = al = std::sqrt(aw * aw + al * al);

    auto drawAt = [&](double px, double py)
    {
        const QPointF corners[4] = {{px - cx / 2, py - cy / 2},
                                    {px + cx / 2, py - cy / 2},
                                    {px + cx / 2, py + cy / 2},
                                    {px - cx / 2, py + cy / 2}};
        for (const QPointF& corner : corners)
        {
            if (rcWindow.contains(Truncated(mark.world.map(corner))))
            {
                mark.DrawAt(QPointF(px, py + cy / 2), mark.strText);
                return;
            }
        }
    };
    for (int i = 0; i < kMaxTiles; ++i)
    {
        const double yi = i * dy;
        if (yi > al / 2)
            break;
        const double x0 = (i % 2) ? dx / 2 : 0.0;
        for (int j = 0; j < kMaxTiles; ++j)
        {
            const double xj = x0 + j * dx;
            if (xj > aw / 2)
                break;
            const bool bMirrorX = xj >= kMirrorEpsilon;
            const bool bMirrorY = yi >= kMirrorEpsilon;
            drawAt(xj, yi);
            if (bMirrorX)
                drawAt(-xj, yi);
            if (bMirrorX && bMirrorY)
                drawAt(-xj, -yi);
            if (bMirrorY)
                drawAt(xj, -yi);
        }
    }
}

// A placed text written downwards, one character under the other, kept at its anchor: middle anchors centre
// the column on it, bottom anchors end the column there.
void DrawTextColumn(const TextMark& mark, int nAttach, double h, double y0)
{
    const QList<uint> codePoints = mark.strText.toUcs4();
    const qsizetype n = codePoints.size();
    const double p = h * 1.2;
    if (nAttach >= 4 && nAttach <= 6)
        y0 -= ((n - 1) * p + h) / 2;
    for (qsizetype k = 0; k < n; ++k)
    {
        const char32_t c = codePoints[k];
        const double yk = (nAttach >= 7 && nAttach <= 9) ? y0 - (n - 1 - k) * p : y0 + k * p;
        mark.DrawAt(QPointF(0.0, yk), QString::fromUcs4(&c, 1));
    }
}
// Each orientation has its picture: the turned copy on a turned window, the picture itself on others. It is
// centred on the window.
void DrawPictureMark(CViewDevice* pDC, const QRect& rcWindow, int nColorMode, CWaterMarkConfig& watermark,
                     const MarkFrame& f)
{
    QvSmartPtr<CImageObject> pPicture = watermark.GetImageObject(nColorMode);
    const QImage* pImage =
        pPicture ? (f.bRotated ? pPicture->GetR90ImageBuffer() : pPicture->GetImageBuffer()) : nullptr;
    if (!pImage)
        return;
    const QSize size = PictureSize(*pImage, watermark.m_nWaterMarkScale, rcWindow, f.dWidth, f.dLength);
    const double dLeft = (rcWindow.width() - size.width()) * 0.5 + rcWindow.left();
    const double dTop = (rcWindow.height() - size.height()) * 0.5 + rcWindow.top();
    pDC->DrawImage(QRectF(dLeft, dTop, size.width(), size.height()), *pImage, 1.0);
}
} // namespace

QString CDrawingWindow::ExpandTextFields(const QString& strText) const
{
    const QString strField = QString::fromUtf16(kScaleField);
    if (!strText.contains(strField))
        return strText;
    // The sheet's rows have folded their fitting into the auto-fit scale by the time a window is drawn.
    return QString(strText).replace(strField, QString::number(qRound(m_dAutoFitScale * 100)) + u'%');
}

void CDrawingWindow::DrawWaterMark(CViewDevice* pDC, double x, double y, double dScale, int nColorMode,
                                   unsigned long, CWaterMarkConfig& watermark)
{
    if (watermark.m_nWaterMarkType <= QvWaterMarkType::None)
        return;
    const QRect rcWindow = WindowRectOnDevice(x, y, dScale);
    if (!rcWindow.intersects(pDC->GetClipBox()))
        return;
    CViewClipGuard clip(*pDC, rcWindow);
    const MarkFrame frame{m_dWidth,      m_dLength,        m_dLeftDeflate,  m_dRightDeflate,
                          m_dTopDeflate, m_dBottomDeflate, m_dAutoFitScale, m_bRotated != 0};

    if (watermark.m_nWaterMarkType == QvWaterMarkType::Picture)
    {
        DrawPictureMark(pDC, rcWindow, nColorMode, watermark, frame);
        return;
    }
    if (watermark.m_nWaterMarkType != QvWaterMarkType::Text || watermark.m_strWaterMarkText.isEmpty())
        return;

    // A text with a size of its own is placed at its anchor or tiled; without one it is centred and fitted.
    const QString strText = ExpandTextFields(watermark.m_strWaterMarkText);
    const int t = watermark.m_nWaterMarkTextSize;
    const bool bTile = watermark.m_bWaterMarkTextTile != 0;
    const bool bPlaced = !bTile && t > 0;
    CViewFont font;
    font.m_strFace = watermark.m_strWaterMarkTextFont.left(31);
    font.m_nWeight = 400;
    QSizeF extent;
    const double h = TextMarkHeight(pDC, strText, t, bTile, dScale, frame, font, extent);
    font.m_nHeight = static_cast<int>(h);
    font.m_nEscapement = watermark.m_nWaterMarkTextRotation - (frame.bRotated ? 900 : 0);
    const int nAlign =
        bPlaced ? AlignFromAnchor(watermark.m_nAttachmentPoint) : (eAlignCenter | eAlignBottom);
    const double s = m_dAutoFitScale * dScale;
    const QTransform world = TextMarkWorld(watermark, bPlaced, frame, x, y, s, rcWindow);
    const TextMark mark{pDC, strText, font, WaterMarkColor(watermark, nColorMode), nAlign, world};

    if (bTile && t > 0)
    {
        DrawTextTiles(mark, watermark, rcWindow, extent, h, dScale, s, frame);
        return;
    }
    const double y0 = t <= 0 ? h / 2 : 0.0;
    if (watermark.m_nDirection == 1 && t > 0)
    {
        DrawTextColumn(mark, watermark.m_nAttachmentPoint, h, y0);
        return;
    }
    mark.DrawAt(QPointF(0.0, y0), strText);
}

void CDrawingWindow::DrawStamp(CViewDevice* pDC, double x, double y, double dScale, int nColorMode,
                               unsigned long, CStampConfig& stamp)
{
    if (stamp.m_nStampType & 1)
        return;
    const QRect rcWindow = WindowRectOnDevice(x, y, dScale);
    if (!rcWindow.intersects(pDC->GetClipBox()))
        return;
    CViewClipGuard clip(*pDC, rcWindow);
    const bool bRotated = m_bRotated != 0;
    QvSmartPtr<CImageObject> pPicture = stamp.GetImageObject(nColorMode);
    const QImage* pImage =
        pPicture ? (bRotated ? pPicture->GetR90ImageBuffer() : pPicture->GetImageBuffer()) : nullptr;
    if (!pImage)
        return;
    const QSize size = PictureSize(*pImage, stamp.m_nStampScale, rcWindow, m_dWidth, m_dLength);
    const double s = m_dAutoFitScale * dScale;
    // The grid box is the untrimmed window as it lies on the paper, so the whole trim on its left and top
    // (in paper directions) shifts the anchor back, as for a placed text.
    const double dLeftTrim = bRotated ? m_dBottomDeflate : m_dLeftDeflate;
    const double dTopTrim = bRotated ? m_dLeftDeflate : m_dTopDeflate;
    const QPointF ref = GridPoint(stamp.m_nReferencePoint, m_dWidth, m_dLength);
    const double fx = ref.x() + stamp.m_nOffsetX * 0.1 - dLeftTrim;
    const double fy = ref.y() + stamp.m_nOffsetY * 0.1 - dTopTrim;
    const QPointF attach = GridPoint(stamp.m_nAttachmentPoint, size.width(), size.height());
    pDC->DrawImage(QRectF(x + s * fx - attach.x(), y + s * fy - attach.y(), size.width(), size.height()),
                   *pImage, 1.0);
}

void CDrawingWindow::DrawQRCode(CViewDevice*, double, double, double, int, unsigned long, CQRCodeConfig&) {}

void CDrawingWindow::DrawCaption(CViewDevice* pDC, double x, double y, double dScale,
                                 const QStringList& lines)
{
    if (!m_bEnablePrint)
        return;
    const QRect rcWindow = WindowRectOnDevice(x, y, dScale);
    const int nGrow = static_cast<int>(2 * dScale + 0.5);
    const QRect rcGrown = rcWindow.adjusted(-nGrow, -nGrow, nGrow, nGrow);
    const QRect rcClip = pDC->GetClipBox();
    if (!rcGrown.intersects(rcClip))
        return;
    pDC->SetClipRect(rcClip.united(rcGrown));
    CViewFont font;
    font.m_strFace = QStringLiteral("Arial");
    font.m_nHeight = 20;
    font.m_nWeight = 400;
    const QColor blue(0, 0, 255);
    const int nLeft = static_cast<int>(rcWindow.left() + dScale * 20);
    const int nTop = static_cast<int>(rcWindow.top() + dScale * 20);
    const int nPitch = static_cast<int>(20 * 1.6);
    try
    {
        for (qsizetype i = 0; i < lines.size() && i < 3; ++i)
            pDC->DrawText(QPointF(nLeft, nTop + i * nPitch), lines[i], font, blue, eAlignLeft | eAlignTop);
    }
    catch (...)
    {
        pDC->ClearClip();
        throw;
    }
    pDC->ClearClip();
}

void CDrawingWindow::Hilight(CViewDevice* pDC)
{
    if (!m_bEnablePrint)
        return;
    CViewPen pen;
    pen.m_color = QColor(255, 0, 0);
    pen.m_nWidth = 1;
    pen.m_bDotted = true;
    pen.m_bXor = true;
    auto outline = [&](int l, int t, int r, int b)
    {
        pDC->DrawPolyline(
            QPolygonF({QPointF(l, t), QPointF(r, t), QPointF(r, b), QPointF(l, b), QPointF(l, t)}), pen);
    };
    const QRect& rc = m_rcOnScreen;
    const int l = rc.left();
    const int t = rc.top();
    const int r = rc.left() + rc.width();
    const int b = rc.top() + rc.height();
    outline(l - 1, t - 1, r + 1, b + 1);
    outline(l + 1, t + 1, r - 1, b - 1);
}

void CDrawingWindow::DrawGrip(CViewDevice* pDC, int bDraw)
{
    if (!m_bEnablePrint)
        return;
    const QRect& rc = m_rcOnScreen;
    const int l = rc.left();
    const int t = rc.top();
    const int r = rc.left() + rc.width();
    const int b = rc.top() + rc.height();
    const int g = static_cast<uint8_t>(CSharedGlobals::GetClipPointSize());
    const QPoint grips[8] = {{l, t},           {(l + r) / 2, t}, {r, t},           {l, (t + b) / 2},
                             {r, (t + b) / 2}, {l, b},           {(l + r) / 2, b}, {r, b}};
    for (const QPoint& pt : grips)
    {
        const QRect square = EdgeRect(pt.x() - g, pt.y() - g, pt.x() + g, pt.y() + g);
        if (bDraw)
            pDC->FillRect(QRectF(square), QColor(0, 0, 255));
        else
            pDC->InvalidateRect(square);
    }
}
