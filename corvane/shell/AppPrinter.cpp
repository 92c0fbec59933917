/*
 * Turns what the spooler reports about a printer and its paper into margins and paper extents in
 * millimetres for arranging sheets, and keeps the application's own printer choice. The measuring
 * functions read through ReadPaper with a spooler made for the call, run ComputeMargins once per
 * orientation and leave the stored choice alone. SelectPrinterByName and SetDefaultPrinterPaper
 * replace that choice, and only after their spooler requests have succeeded. Three units meet
 * here: hundredths of a millimetre from the spooler, tenths in the settings and millimetres in the
 * results.
 */
#include "corvane/shell/AppPrinter.h"

#include "morrowfen/drawing/CandidatePaper.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "platform/spooler/PaperCodes.h"

#include <algorithm>

namespace
{
// The part of two opposite offsets' sum that is added to each of them: offsets of 4 mm and 4 mm
// gain 1 mm each.
constexpr double kShareOfRemainder = 0.125;

// Hundredths of a millimetre from the tenths that the print settings use.
int32_t Hundredths(int nTenths)
{
    return static_cast<int32_t>(nTenths) * 10;
}

// Answers in hundredths of a millimetre. A code that the lookup finds decides the size alone;
// kCustomPaper, or a code it answers with null, takes the given sides, so 2100 by 2970 tenths
// becomes 21000 by 29700.
void RequestedSize(int nPaperSize, int nPaperWidth, int nPaperLength, int32_t& nWidth, int32_t& nLength)
{
    const QvPaperCode* pCode =
        nPaperSize == CAppPrinter::kCustomPaper ? nullptr : QvPaperCodeFromCode(nPaperSize);
    nWidth = pCode ? pCode->nWidth : Hundredths(nPaperWidth);
    nLength = pCode ? pCode->nLength : Hundredths(nPaperLength);
}

// Whether the answered medium holds the requested size, in either orientation.
bool Holds(const QvMediaSize& answer, int32_t nWidth, int32_t nLength)
{
    // Only a shortfall beyond the tolerance fails; a medium larger than the request still holds
    // it.
    const int32_t t = QvSpooler::kMediaTolerance;
    return (answer.nWidth + t >= nWidth && answer.nLength + t >= nLength) ||
           (answer.nLength + t >= nWidth && answer.nWidth + t >= nLength);
}
} // namespace

// Landscape turns the offsets, computes, and turns the margins back to the edges of the upright
// page. The turn matters because a zero offset is replaced differently across and along the page:
// with 4 mm at the top and 0 at the bottom, the bottom edge gets 0.5 + 4 * 1.5 = 6.5 in portrait
// but 0.5 + 4 = 4.5 in landscape at rotation 90.
void CAppPrinter::ComputeMargins(const QvMediaSize& media, int nOrientation, int nLandscapeRotation,
                                 double& dLeft, double& dRight, double& dTopField, double& dBottomField)
{
    double l = media.nLeft / 100.0;
    double r = media.nRight / 100.0;
    double t = media.nTop / 100.0;
    double b = media.nBottom / 100.0;
    const bool bLandscape = nOrientation == DMORIENT_LANDSCAPE;
    if (bLandscape)
    {
        // The offsets as a landscape page sees them: turned counter-clockwise by the rotation.
        const double pl = l, pr = r, pt = t, pb = b;
        if (nLandscapeRotation == 90)
        {
            l = pt, t = pr, r = pb, b = pl;
        }
        else
        {
            // Taken for every rotation other than 90, not for 270 alone.
            l = pb, t = pl, r = pt, b = pr;
        }
    }
    const double w = l + r;
    const double h = t + b;
    double dL = w * kShareOfRemainder + l;
    // w - l is the right offset again. When it is zero the left one stands in for it; two lines
    // down, a zero bottom is replaced by one and a half times the top.
    double dR = w * kShareOfRemainder + (w - l > 0 ? w - l : l);
    double dT = h * kShareOfRemainder + t;
    double dB = h * kShareOfRemainder + (h - t > 0 ? h - t : t * 1.5);
    // The cap applies after the share is added: offsets of 20 and 20 mm come to 25 each and are
    // cut to 23.
    dL = std::min(dL, kMaxMargin);
    dR = std::min(dR, kMaxMargin);
    dT = std::min(dT, kMaxMargin);
    dB = std::min(dB, kMaxMargin);
    if (bLandscape)
    {
        // Each branch must stay the exact inverse of the turn above: at rotation 90 the left
        // offset went to b, so dL comes back from oldB. The copies keep values that the
        // assignments overwrite before they are read.
        const double oldL = dL, oldR = dR, oldT = dT, oldB = dB;
        if (nLandscapeRotation == 90)
        {
            dL = oldB, dR = oldT, dB = oldR, dT = oldL;
        }
        else
        {
            dL = oldT, dR = oldB, dB = oldL, dT = oldR;
        }
    }
    dLeft = dL;
    dRight = dR;
    // The top and bottom fields are crossed here and nowhere else, so callers pass their fields
    // straight through.
    dTopField = dB;
    dBottomField = dT;
}

QvPrinterStatus CAppPrinter::ReadPaper(QvSpooler& spooler, const QString& strPrinter, int nPaperSize,
                                       int nPaperWidth, int nPaperLength, QvPrinterInfo& info,
                                       QvMediaSize& media)
{
    const std::string strName = strPrinter.toStdString();
    const QvPrinterStatus status = spooler.GetPrinter(strName, info);
    if (status != QvPrinterStatus::Ok)
        return status;
    // Reached only for a printer that was found, so info is filled even when the paper request
    // then fails.
    int32_t nWidth = 0;
    int32_t nLength = 0;
    RequestedSize(nPaperSize, nPaperWidth, nPaperLength, nWidth, nLength);
    return spooler.ApplyMedia(strName, nWidth, nLength, media);
}

void ApplyPrinterChoice(const QString& strPrinter, int nPaperSize, int nWidth, int nLength,
                        CPrintSettingConfig& settings)
{
    if (strPrinter.isEmpty() || nWidth <= 0 || nLength <= 0)
        return;
    settings.m_strPrinterName = strPrinter;
    settings.m_nPaperSize = static_cast<uint16_t>(nPaperSize);
    // Sorting the sides drops the orientation: 2970 by 2100 and 2100 by 2970 are stored alike.
    settings.m_nPaperWidth = std::min(nWidth, nLength);
    settings.m_nPaperLength = std::max(nWidth, nLength);
}

bool CAppPrinter::SelectPrinterByName(const QString& strPrinter)
{
    std::unique_ptr<QvSpooler> pSpooler = QvSpooler::Make();
    QvPrinterInfo info;
    if (pSpooler->GetPrinter(strPrinter.toStdString(), info) != QvPrinterStatus::Ok)
        return false;
    // The stored name is the one the spooler answered with, not the caller's. Paper and
    // orientation start afresh from the printer's default medium, while the print quality is kept.
    m_strPrinterName = QString::fromStdString(info.strName);
    m_strDeviceUri = QString::fromStdString(info.strDeviceUri);
    m_media = info.defaultMedia;
    m_nPaperSize = 0;
    // Whole tenths only: 21594 hundredths becomes 2159.
    m_nPaperWidth = m_media.nWidth / 10;
    m_nPaperLength = m_media.nLength / 10;
    m_nOrientation = DMORIENT_PORTRAIT;
    return true;
}

bool CAppPrinter::MeasurePaperMargins(const QString& strPrinter, int nPaperSize, int nPaperWidth,
                                      int nPaperLength, CPaperMargins& margins)
{
    std::unique_ptr<QvSpooler> pSpooler = QvSpooler::Make();
    QvPrinterInfo info;
    QvMediaSize media;
    if (ReadPaper(*pSpooler, strPrinter, nPaperSize, nPaperWidth, nPaperLength, info, media) !=
        QvPrinterStatus::Ok)
        return false;
    ComputeMargins(media, DMORIENT_PORTRAIT, info.nLandscapeRotation, margins.LMarginP, margins.RMarginP,
                   margins.TMarginP, margins.BMarginP);
    ComputeMargins(media, DMORIENT_LANDSCAPE, info.nLandscapeRotation, margins.LMarginL, margins.RMarginL,
                   margins.TMarginL, margins.BMarginL);
    margins.CanBeLandscape = info.bLandscape ? 1 : 0;
    return true;
}

bool CAppPrinter::MeasureTaskPrinter(const QString& strPrinter, int nPaperSize, int nPaperWidth,
                                     int nPaperLength, std::array<double, 12>& geometry, int& nCanBeLandscape)
{
    std::unique_ptr<QvSpooler> pSpooler = QvSpooler::Make();
    QvPrinterInfo info;
    QvMediaSize media;
    if (ReadPaper(*pSpooler, strPrinter, nPaperSize, nPaperWidth, nPaperLength, info, media) !=
        QvPrinterStatus::Ok)
        return false;
    // Even places take portrait and odd places landscape. They are written before the extents are
    // known, so a false return further down can leave the first eight values changed.
    ComputeMargins(media, DMORIENT_PORTRAIT, info.nLandscapeRotation, geometry[0], geometry[2], geometry[4],
                   geometry[6]);
    ComputeMargins(media, DMORIENT_LANDSCAPE, info.nLandscapeRotation, geometry[1], geometry[3], geometry[5],
                   geometry[7]);
    nCanBeLandscape = info.bLandscape ? 1 : 0;

    int32_t nMaxWidth = 0, nMaxLength = 0, nMinWidth = 0, nMinLength = 0;
    // A custom range takes precedence over the listed media, which are then not looked at.
    if (info.bCustomSizes)
    {
        nMaxWidth = info.nCustomMaxWidth;
        nMaxLength = info.nCustomMaxLength;
        nMinWidth = info.nCustomMinWidth;
        nMinLength = info.nCustomMinLength;
    }
    else if (info.media.empty())
    {
        // A spooler that lists no media has no extents to give.
        return false;
    }
    else
    {
        // Width and length are searched separately, so the extremes may belong to different media:
        // 105 by 241 mm and 210 by 148 mm give a largest of 210 by 241 and a smallest of 105 by
        // 148.
        const auto [minW, maxW] = std::minmax_element(info.media.begin(), info.media.end(),
                                                      [](const QvMediaSize& a, const QvMediaSize& b)
                                                      { return a.nWidth < b.nWidth; });
        const auto [minL, maxL] = std::minmax_element(info.media.begin(), info.media.end(),
                                                      [](const QvMediaSize& a, const QvMediaSize& b)
                                                      { return a.nLength < b.nLength; });
        nMaxWidth = maxW->nWidth;
        nMaxLength = maxL->nLength;
        nMinWidth = minW->nWidth;
        nMinLength = minL->nLength;
    }
    geometry[8] = nMaxWidth / 100.0;
    geometry[9] = nMaxLength / 100.0;
    geometry[10] = nMinWidth / 100.0;
    geometry[11] = nMinLength / 100.0;
    return true;
}

bool CAppPrinter::MeasureTaskPrinter(CPrintSettingConfig& settings, std::array<double, 12>& geometry)
{
    int nCanBeLandscape = 0;
    if (!MeasureTaskPrinter(settings.m_strPrinterName, settings.m_nPaperSize, settings.m_nPaperWidth,
                            settings.m_nPaperLength, geometry, nCanBeLandscape))
        return false;
    settings.m_bCanBeLandscape = nCanBeLandscape;
    return true;
}

bool CAppPrinter::MeasurePaperMargins(CCandidatePaper& paper)
{
    CPaperMargins margins;
    if (!MeasurePaperMargins(paper.m_strPrinter, paper.m_nSizeId, paper.m_nWidth, paper.m_nLength, margins))
        return false;
    paper.m_dLeftMargin[0] = margins.LMarginP;
    paper.m_dLeftMargin[1] = margins.LMarginL;
    paper.m_dRightMargin[0] = margins.RMarginP;
    paper.m_dRightMargin[1] = margins.RMarginL;
    paper.m_dTopMargin[0] = margins.TMarginP;
    paper.m_dTopMargin[1] = margins.TMarginL;
    paper.m_dBottomMargin[0] = margins.BMarginP;
    paper.m_dBottomMargin[1] = margins.BMarginL;
    paper.m_bCanBeLandscape = margins.CanBeLandscape;
    return true;
}

bool CAppPrinter::MeasureTaskPrinter(CInforProject* pProject, std::array<double, 12>& geometry)
{
    if (!pProject)
        return false;
    // Opened for writing because the measurement stores the can-be-landscape flag in the settings.
    QvSmartPtr<CPrintSettingConfig> settings(pProject->PrintSettingConfig().SafeOpenObject(QvDw::eWrite));
    return settings && MeasureTaskPrinter(*settings, geometry);
}

// Length comes before width here, the reverse of the measuring functions; both are ints, so a
// swapped call still compiles.
bool CAppPrinter::SetDefaultPrinterPaper(int nLength, int nWidth, int nPaperSize, int nOrientation,
                                         int nQuality)
{
    std::unique_ptr<QvSpooler> pSpooler = QvSpooler::Make();
    const std::string strPrinter =
        m_strPrinterName.isEmpty() ? pSpooler->DefaultPrinter() : m_strPrinterName.toStdString();
    if (strPrinter.empty())
        return false;

    // 0 is high and 2 is draft; any other value becomes medium.
    const int nQualityValue = nQuality == 0 ? DMRES_HIGH : nQuality == 2 ? DMRES_DRAFT : DMRES_MEDIUM;
    int32_t nRequestWidth = 0;
    int32_t nRequestLength = 0;
    RequestedSize(nPaperSize, nWidth, nLength, nRequestWidth, nRequestLength);
    QvMediaSize answer;
    if (pSpooler->ApplyMedia(strPrinter, nRequestWidth, nRequestLength, answer) != QvPrinterStatus::Ok)
        return false;

    int nSetLength = nLength;
    // Only custom sizes are asked for again; for a coded paper the first answer stands, whatever
    // its size.
    if (nPaperSize == kCustomPaper && !Holds(answer, nRequestWidth, nRequestLength))
    {
        bool bDone = false;
        if (nWidth > nLength)
        {
            // Some drivers take no paper wider than long: ask for one a millimetre longer than wide.
            nSetLength = nWidth + 10;
            // A sheet of 3000 by 2000 tenths is asked for as 3000 by 3010, and the answer is then
            // judged against that longer size.
            if (pSpooler->ApplyMedia(strPrinter, nRequestWidth, Hundredths(nSetLength), answer) !=
                QvPrinterStatus::Ok)
                return false;
            bDone = Holds(answer, nRequestWidth, Hundredths(nSetLength));
        }
        // Repeats the request with the length in nSetLength, which is the caller's own unless it
        // was raised above. This answer is accepted without another Holds test.
        if (!bDone && pSpooler->ApplyMedia(strPrinter, nRequestWidth, Hundredths(nSetLength), answer) !=
                          QvPrinterStatus::Ok)
            return false;
    }

    // Every failure has returned by now, so a refused paper leaves the previous settings whole.
    m_strPrinterName = QString::fromStdString(strPrinter);
    m_nPaperSize = nPaperSize;
    // The paper the queue accepted, which for a custom size may be cut to its range.
    m_nPaperWidth = answer.nWidth / 10;
    m_nPaperLength = answer.nLength / 10;
    m_nOrientation = nOrientation;
    m_nPrintQuality = nQualityValue;
    m_media = answer;
    return true;
}

CAppPrinter& TheAppPrinter()
{
    static CAppPrinter s_printer;
    return s_printer;
}
