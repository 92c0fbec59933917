/*
 * Keeps working copies of the application-wide defaults and moves them back in one go. The
 * constructor takes the copies, Load settles the printer and paper choice and limits some values,
 * and Apply checks the result before it changes a working setting. A failed check returns a
 * message id; a pass runs on through ApplyOthers, which copies into MainUserPreference and saves.
 * Load must run before Apply, which relies on the stored paper and the made-paper flag recorded
 * there.
 */
#include "corvane/dialogs/output/PageSetState.h"

#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/dialogs/output/OutputUnits.h"
#include "corvane/dialogs/output/PrinterPaperQuery.h"
#include "corvane/shell/LogManager.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <algorithm>
#include <climits>
#include <cstdint>

CPageSetState::CPageSetState()
    : m_nTaskType(MainUserPreference::m_nTaskType),
      m_nFileRehandleOption(MainUserPreference::m_nFileRehandleOption),
      m_strPrintLogLocation(MainUserPreference::m_strPrintLogLocation),
      m_cProportionList(MainUserPreference::m_cProportionList),
      m_cPredefineDrawingFormList(MainUserPreference::m_cPredefineDrawingFormList),
      m_cCandidatePaperList(MainUserPreference::m_cCandidatePaperList),
      m_cPrintSettingConfig(MainUserPreference::m_cPrintSettingConfig),
      m_cPdfConvertConfig(MainUserPreference::m_cPdfConvertConfig),
      m_cInforKestrinConfig(MainUserPreference::m_cInforKestrinConfig),
      m_cBomConfig(MainUserPreference::m_cBomConfig), m_chooser(CPrinterPaperChooser::ePageSettings)
{
}

void CPageSetState::Load()
{
    CPrintSettingConfig& c = m_cPrintSettingConfig;
    m_chooser.m_strPrinterName = c.m_strPrinterName;
    m_chooser.m_nPaperSize = c.m_nPaperSize;
    m_chooser.m_nWidth = c.m_nPaperWidth;
    m_chooser.m_nLength = c.m_nPaperLength;
    m_chooser.m_nUnitsSystem = c.m_nUnitsSystem;
    // Recorded before TakeChoice overwrites the same fields; Apply falls back on it when the
    // chooser has no papers.
    m_storedPaper = {c.m_nPaperSize, c.m_nPaperWidth, c.m_nPaperLength};
    m_chooser.FillPrinterChooser();
    TakeChoice();

    c.m_nPaperLengthLimit = std::clamp(c.m_nPaperLengthLimit, 0, 3200);
    // A quality outside 0 to 2 falls back to 0 and is not pulled to the nearest bound: 3 becomes
    // 0, not 2. The precision below is clamped, so 5 becomes 10 and 75 becomes 50.
    if (c.m_nPrintQuality < 0 || c.m_nPrintQuality > 2)
        c.m_nPrintQuality = 0;
    c.m_nPrintPrecision = std::clamp(c.m_nPrintPrecision, 10, 50);

    // Remembered for HoldChosenSheet, which may rewrite the entry made here but must leave a list
    // the user filled alone.
    m_bMadePaper = m_cCandidatePaperList.GetSize() == 0;
    if (m_bMadePaper)
    {
        CCandidatePaper paper;
        paper.m_strPrinter = c.m_strPrinterName;
        // The name comes from the chooser because TakeChoice carries no paper name into the
        // settings.
        paper.m_strName = m_chooser.m_strPaperName;
        paper.m_nSizeId = c.m_nPaperSize;
        paper.m_nWidth = c.m_nPaperWidth;
        paper.m_nLength = c.m_nPaperLength;
        paper.m_bAvailable = 1;
        paper.m_nMediaType = CCandidatePaper::eRollPaper;
        m_cCandidatePaperList.Add(paper);
    }
}

void CPageSetState::TakeChoice()
{
    CPrintSettingConfig& c = m_cPrintSettingConfig;
    c.m_strPrinterName = m_chooser.m_strPrinterName;
    c.m_nPaperSize = static_cast<uint16_t>(m_chooser.m_nPaperSize);
    c.m_nPaperWidth = m_chooser.m_nWidth;
    c.m_nPaperLength = m_chooser.m_nLength;
}

// The checks come before the first write to the working settings, so a refused call can be
// corrected and repeated. Their order decides which message is shown when several would fail.
int CPageSetState::Apply(const QString& strHGap, const QString& strVGap, bool bRollPaper)
{
    m_strVanishedPrinter.clear();
    CPrinterPaperChooser& ch = m_chooser;
    CPrintSettingConfig& c = m_cPrintSettingConfig;
    // Without a printer to read, the paper can be neither chosen nor checked: the stored one stays, so
    // that a user without printers still gets a task (its PDF output has a paper of its own).
    const bool bPaperChosen = ch.HasPapers();
    const int nFromWidth = bPaperChosen ? ch.m_nWidth : m_storedPaper.nWidth;
    const int nFromLength = bPaperChosen ? ch.m_nLength : m_storedPaper.nLength;
    // The shorter side becomes the width whichever way the paper was entered: 297 by 210 gives
    // width 210 and length 297. The checks below use this order.
    int nWidth = std::min(nFromWidth, nFromLength);
    int nLength = std::max(nFromWidth, nFromLength);

    // A printer listed when the dialog opened that the spooler no longer knows cannot take the settings.
    if (!ch.m_strPrinterName.isEmpty() && ch.m_listedPrinters.contains(ch.m_strPrinterName) &&
        !CPrinterPaperQuery::PrinterExists(ch.m_strPrinterName))
    {
        m_strVanishedPrinter = ch.m_strPrinterName;
        return OutputStrings::kPrinterGone;
    }
    if (bPaperChosen)
    {
        // Only a custom size is held against the printer's range, whose figures are in units ten
        // times larger: a width of 900 is compared as 90. The shorter side is tested against the
        // smaller maximum and the longer against the larger, so orientation does not matter.
        if (ch.m_nPaperSize == CPrinterPaperQuery::kCustomPaper)
        {
            double dMinW = 0, dMaxW = 0, dMinL = 0, dMaxL = 0;
            CPrinterPaperQuery::GetCustomPaperRange(ch.m_strPrinterName, dMinW, dMaxW, dMinL, dMaxL);
            if (nWidth * 0.1 > std::min(dMaxW, dMaxL))
                return 254;
            if (nLength * 0.1 > std::max(dMaxW, dMaxL))
                return 255;
        }
        if (nWidth == 0)
            return 286;
        if (nLength == 0)
            return 285;
        // The limit applies to the shorter side, so 2000 by 3000 passes and 2300 by 3000 is
        // refused.
        if (nWidth > 2200)
            return 288;
    }

    // Margins that leave nothing of the paper to print on are refused before anything is written.
    const auto tooLarge = [nWidth, nLength](int64_t l, int64_t r, int64_t t, int64_t b)
    { return l + r >= nWidth || t + b >= nLength || l < 0 || r < 0 || t < 0 || b < 0; };
    // A pair is refused once its sum reaches the side: 100 and 110 on a width of 210 leave
    // nothing. The sums are 64-bit so that large values cannot wrap. A stored paper without a size
    // skips the test, as there is no side to compare with.
    if (nWidth > 0 && nLength > 0 &&
        ((c.m_bAdditionalMargin && tooLarge(c.m_nALMargin, c.m_nARMargin, c.m_nATMargin, c.m_nABMargin)) ||
         (c.m_bDeflate &&
          tooLarge(c.m_nLeftDeflate, c.m_nRightDeflate, c.m_nTopDeflate, c.m_nBottomDeflate))))
        return OutputStrings::kMarginsTooLarge;

    if (bPaperChosen)
    {
        // The sorted sides go into the chooser first because TakeChoice reads them there, and
        // HoldChosenSheet then reads what TakeChoice wrote.
        ch.m_nWidth = nWidth;
        ch.m_nLength = nLength;
        TakeChoice();
        HoldChosenSheet();
    }
    else
    {
        // Load has already put the chooser's paper into the settings, so the paper as loaded is
        // put back here; the printer name still follows the chooser.
        c.m_strPrinterName = ch.m_strPrinterName;
        c.m_nPaperSize = static_cast<uint16_t>(m_storedPaper.nCode);
        c.m_nPaperWidth = m_storedPaper.nWidth;
        c.m_nPaperLength = m_storedPaper.nLength;
    }
    return ApplyOthers(strHGap, strVGap, bRollPaper);
}

void CPageSetState::HoldChosenSheet()
{
    // The list is the user's: only the one paper made for an empty list when the dialog opened stands for
    // whatever was chosen, a roll as made. Papers the user listed keep their printers and media types.
    if (!m_bMadePaper || m_cCandidatePaperList.GetSize() == 0)
        return;
    const CPrintSettingConfig& c = m_cPrintSettingConfig;
    CCandidatePaper& paper = m_cCandidatePaperList.GetAt(m_cCandidatePaperList.GetSize() - 1);
    paper.m_strPrinter = c.m_strPrinterName;
    paper.m_strName = m_chooser.m_strPaperName;
    paper.m_nSizeId = c.m_nPaperSize;
    paper.m_nWidth = c.m_nPaperWidth;
    paper.m_nLength = c.m_nPaperLength;
}

int CPageSetState::ApplyOthers(const QString& strHGap, const QString& strVGap, bool bRollPaper)
{
    CPrintSettingConfig& c = m_cPrintSettingConfig;
    c.m_nMediaType = bRollPaper ? 0 : 1;
    // The text is read in the units chosen and the result limited to 0 to 80, so a gap that reads
    // as 120 is stored as 80 without a message.
    c.m_nHGap = std::clamp(OutputUnits::ReadGap(strHGap, c.m_nUnitsSystem), 0, 80);
    c.m_nVGap = std::clamp(OutputUnits::ReadGap(strVGap, c.m_nUnitsSystem), 0, 80);
    MainUserPreference::m_nTaskType = m_nTaskType;
    c.m_nPrinterOption = 0;
    c.m_nPaperLengthLimit = std::clamp(c.m_nPaperLengthLimit, 0, 3200);
    MainUserPreference::m_nFileRehandleOption = m_nFileRehandleOption;
    // The log and its statistics read from the new place from their next opening on.
    if (m_strPrintLogLocation != MainUserPreference::m_strPrintLogLocation.Value())
    {
        MainUserPreference::m_strPrintLogLocation = m_strPrintLogLocation;
        CLogManager::SetDatabasePath(m_strPrintLogLocation);
    }

    MainUserPreference::m_cProportionList = m_cProportionList;
    MainUserPreference::m_cPredefineDrawingFormList = m_cPredefineDrawingFormList;
    MainUserPreference::m_cCandidatePaperList = m_cCandidatePaperList;
    MainUserPreference::m_cPrintSettingConfig = m_cPrintSettingConfig;
    MainUserPreference::m_cPdfConvertConfig = m_cPdfConvertConfig;
    MainUserPreference::m_cInforKestrinConfig = m_cInforKestrinConfig;
    MainUserPreference::m_cBomConfig = m_cBomConfig;
    MainUserPreference::writeToRegistry();
    return 0;
}

// One stored step is 0.02, and the sign is dropped: 25 and -25 both show as 0.50.
QString CPageSetState::LineWidthText(int nLineWithScale)
{
    return QString::asprintf("%.2f", std::abs(nLineWithScale) * 0.02);
}

// The inverse of LineWidthText, with the sign kept: 0.5 times 50 gives 25, and -0.5 gives -25.
int CPageSetState::LineWidthFromText(const QString& strText)
{
    // Without its most negative value, so that the automatic mode's sign change stays an int.
    return std::max(QvNumber::ToInt(OutputUnits::TextToDouble(strText) * 50, 0), -INT_MAX);
}
