/*
 * Answers questions about printers and their papers for the print settings dialogs, and stores a
 * user's default paper. Queries about one printer read it through ReadPrinter, and PapersOf turns
 * the queue's media into coded papers; lookup by code, nearest match and size ranges then work on
 * that list. Nothing is kept between calls, so two queries in a row may see different states of
 * the queue. Units change on the way: hundredths of a millimetre from the spooler, tenths in the
 * papers, millimetres in the ranges.
 */
#include "corvane/dialogs/output/PrinterPaperQuery.h"

#include "platform/spooler/PaperCodes.h"
#include "platform/spooler/Spooler.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace
{
// Any status other than Ok counts as unreadable, so info is to be used only when the result is
// true.
bool ReadPrinter(const QString& strPrinter, QvPrinterInfo& info)
{
    if (strPrinter.isEmpty())
        return false;
    std::unique_ptr<QvSpooler> pSpooler = QvSpooler::Make();
    return pSpooler->GetPrinter(strPrinter.toStdString(), info) == QvPrinterStatus::Ok;
}

// The limit itself still counts as near.
bool Near(int32_t a, int32_t b)
{
    return std::abs(a - b) <= QvSpooler::kMediaTolerance;
}

// Rounds to the nearest tenth: 21594 gives 2159 and 21595 gives 2160. Dividing by 10.0 keeps the
// fraction that lround needs.
int Tenths(int32_t nHundredths)
{
    return static_cast<int>(std::lround(nHundredths / 10.0));
}

// Gives one paper per medium in the same order, so papers[i] describes info.media[i];
// SetDefaultPaper and GetDefaultPaper rely on that. A known code is given out once: when two media
// are near the same single code, the first takes it and the second gets a code of its own, such as
// 512. Those codes follow position, so they hold only while the queue keeps its order.
std::vector<CDriverPaper> PapersOf(const QvPrinterInfo& info)
{
    std::vector<CDriverPaper> papers;
    std::set<int> used;
    int nOwnCode = CPrinterPaperQuery::kFirstOwnCode;
    for (const QvMediaSize& media : info.media)
    {
        CDriverPaper paper;
        paper.strName = CPrinterPaperQuery::PaperDisplayName(QString::fromStdString(media.strName));
        // Queues report sizes converted from points; a known code gives the exact size.
        for (const QvPaperCode& code : QvPaperCodes())
        {
            if (!used.count(code.nCode) && Near(code.nWidth, media.nWidth) &&
                Near(code.nLength, media.nLength))
            {
                paper.nCode = code.nCode;
                paper.nWidth = code.nWidth / 10;
                paper.nLength = code.nLength / 10;
                break;
            }
        }
        // Code 0 marks a medium that no free known code fitted. It keeps the queue's size,
        // rounded: 10160 by 15240 becomes 1016 by 1524.
        if (paper.nCode == 0)
        {
            paper.nCode = nOwnCode++;
            paper.nWidth = Tenths(media.nWidth);
            paper.nLength = Tenths(media.nLength);
        }
        used.insert(paper.nCode);
        papers.push_back(paper);
    }
    return papers;
}

// The nearest paper by the rule of the settings dialogs: taken only when closer on both sides at once.
void Nearest(const std::vector<CDriverPaper>& papers, double dWidth, double dLength, int& nCode, int& nWidth,
             int& nLength)
{
    // An empty list leaves these zeros as the result.
    nCode = 0;
    nWidth = 0;
    nLength = 0;
    double dBestWidth = 1e38;
    double dBestLength = 1e38;
    for (const CDriverPaper& paper : papers)
    {
        const double dw = std::fabs(paper.nWidth - dWidth);
        const double dl = std::fabs(paper.nLength - dLength);
        // Equal distances keep the earlier paper. With 2000 by 2900 wanted, 2100 by 2970 is off by
        // 100 and 70; a later 2010 by 3000 is off by 10 and 100 and does not replace it, because
        // its length is further away.
        if (dw < dBestWidth && dl < dBestLength)
        {
            dBestWidth = dw;
            dBestLength = dl;
            nCode = paper.nCode;
            nWidth = paper.nWidth;
            nLength = paper.nLength;
        }
    }
}
} // namespace

QStringList CPrinterPaperQuery::EnumPrinterNames()
{
    QStringList names;
    std::unique_ptr<QvSpooler> pSpooler = QvSpooler::Make();
    for (const std::string& strName : pSpooler->PrinterNames())
        names.append(QString::fromStdString(strName));
    return names;
}

bool CPrinterPaperQuery::IsPdfPrinterName(const QString& strName)
{
    // Tests the name alone, case ignored, without asking the spooler: "Office pdf" passes too.
    return strName.toUpper().contains(QStringLiteral("PDF"));
}

QString CPrinterPaperQuery::GetDefaultPrinterName()
{
    std::unique_ptr<QvSpooler> pSpooler = QvSpooler::Make();
    return QString::fromStdString(pSpooler->DefaultPrinter());
}

bool CPrinterPaperQuery::GetPrinterPort(const QString& strPrinter, QString& strPort)
{
    QvPrinterInfo info;
    if (!ReadPrinter(strPrinter, info))
        return false;
    strPort = QString::fromStdString(info.strDeviceUri);
    return true;
}

bool CPrinterPaperQuery::GetDriverPapers(const QString& strPrinter, std::vector<CDriverPaper>& papers)
{
    QvPrinterInfo info;
    if (!ReadPrinter(strPrinter, info))
        return false;
    papers = PapersOf(info);
    return true;
}

bool CPrinterPaperQuery::SetDefaultPaper(const QString& strPrinter, int nCode)
{
    QvPrinterInfo info;
    if (!ReadPrinter(strPrinter, info))
        return false;
    // The spooler takes the name of a medium, not a code, so the code is turned back into a name
    // through the index that both lists share.
    const std::vector<CDriverPaper> papers = PapersOf(info);
    for (size_t i = 0; i < papers.size() && i < info.media.size(); ++i)
    {
        if (papers[i].nCode == nCode)
        {
            std::string strError;
            return QvSpooler::Make()->SetUserDefaultMedia(info.strName, info.media[i].strName, strError);
        }
    }
    return false;
}

QString CPrinterPaperQuery::GetPaperById(const QString& strPrinter, int nCode, int& nWidth, int& nLength)
{
    // Cleared before the printer is read, so an unreadable printer gives 0 by 0 as well.
    nWidth = 0;
    nLength = 0;
    std::vector<CDriverPaper> papers;
    if (!GetDriverPapers(strPrinter, papers))
        return QString();
    for (const CDriverPaper& paper : papers)
    {
        if (paper.nCode == nCode)
        {
            nWidth = paper.nWidth;
            nLength = paper.nLength;
            return paper.strName;
        }
    }
    return QString();
}

bool CPrinterPaperQuery::GetDefaultPaper(const QString& strPrinter, int& nWidth, int& nLength, int& nCode,
                                         bool* pbHasCode)
{
    QvPrinterInfo info;
    if (!ReadPrinter(strPrinter, info))
        return false;
    const std::vector<CDriverPaper> papers = PapersOf(info);
    const QvMediaSize& media = info.defaultMedia;
    // Name and size must both agree. A default with a listed name but another size is no match and
    // goes to Nearest.
    const auto it = std::find_if(info.media.begin(), info.media.end(),
                                 [&media](const QvMediaSize& m) {
                                     return m.strName == media.strName && Near(m.nWidth, media.nWidth) &&
                                            Near(m.nLength, media.nLength);
                                 });
    if (it != info.media.end())
    {
        const CDriverPaper& paper = papers[static_cast<size_t>(it - info.media.begin())];
        nCode = paper.nCode;
        nWidth = paper.nWidth;
        nLength = paper.nLength;
    }
    else
    {
        // Without listed papers this yields code 0 and 0 by 0, and the query still returns true.
        Nearest(papers, Tenths(media.nWidth), Tenths(media.nLength), nCode, nWidth, nLength);
    }
    if (pbHasCode)
        *pbHasCode = it != info.media.end();
    // A paper may be listed wider than long: 4200 by 2970 goes out as 2970 by 4200, while
    // GetPaperById returns it as listed.
    if (nWidth > nLength)
        std::swap(nWidth, nLength);
    return true;
}

bool CPrinterPaperQuery::FindNearestPaper(const QString& strPrinter, double dWidth, double dLength,
                                          int& nCode, int& nWidth, int& nLength)
{
    std::vector<CDriverPaper> papers;
    if (!GetDriverPapers(strPrinter, papers))
        return false;
    Nearest(papers, dWidth, dLength, nCode, nWidth, nLength);
    // Found means less than 10 mm off on each side. With 2100 by 2970 wanted, 2159 by 2794 fails,
    // as its length is off by 176 tenths; the outputs still hold that paper.
    return std::fabs(nWidth - dWidth) < 100 && std::fabs(nLength - dLength) < 100;
}

bool CPrinterPaperQuery::GetPrinterExtents(const QString& strPrinter, double& dMinWidth, double& dMaxWidth,
                                           double& dMinLength, double& dMaxLength)
{
    QvPrinterInfo info;
    if (!ReadPrinter(strPrinter, info))
        return false;
    if (info.bCustomSizes)
    {
        dMinWidth = info.nCustomMinWidth / 100.0;
        dMaxWidth = info.nCustomMaxWidth / 100.0;
        dMinLength = info.nCustomMinLength / 100.0;
        dMaxLength = info.nCustomMaxLength / 100.0;
        return true;
    }
    // A queue without custom sizes takes its listed papers only: their extremes are its extents.
    const std::vector<CDriverPaper> papers = PapersOf(info);
    // The outputs keep the caller's values here, which is why GetCustomPaperRange fills its arrays
    // beforehand.
    if (papers.empty())
        return true;
    int nMinW = INT32_MAX, nMaxW = 0, nMinL = INT32_MAX, nMaxL = 0;
    // Each limit is found separately, so they may come from different papers: 2100 by 2970 and
    // 1480 by 4200 give widths 148 to 210 and lengths 297 to 420.
    for (const CDriverPaper& paper : papers)
    {
        nMinW = std::min(nMinW, paper.nWidth);
        nMaxW = std::max(nMaxW, paper.nWidth);
        nMinL = std::min(nMinL, paper.nLength);
        nMaxL = std::max(nMaxL, paper.nLength);
    }
    dMinWidth = nMinW * 0.1;
    dMaxWidth = nMaxW * 0.1;
    dMinLength = nMinL * 0.1;
    dMaxLength = nMaxL * 0.1;
    return true;
}

bool CPrinterPaperQuery::GetPaperSizeRange(const QString& strPrinter, double& dMinWidth, double& dMaxWidth,
                                           double& dMinLength, double& dMaxLength)
{
    std::vector<CDriverPaper> papers;
    if (!GetDriverPapers(strPrinter, papers))
        return false;
    // With no papers these start values go out as a minimum of 6553.5 and a maximum of 0, which
    // lose against the caller's ordinary values in GetCustomPaperRange.
    int nMaxW = 0, nMaxL = 0, nMinW = 65535, nMinL = 65535;
    for (const CDriverPaper& paper : papers)
    {
        // A paper replaces the largest only when neither side is smaller, so both limits belong to
        // one paper. After 2100 by 2970, a 1480 by 4200 changes neither the largest nor the
        // smallest, unlike in GetPrinterExtents.
        if (paper.nLength >= nMaxL && paper.nWidth >= nMaxW)
        {
            nMaxL = paper.nLength;
            nMaxW = paper.nWidth;
        }
        if (paper.nLength <= nMinL && paper.nWidth <= nMinW)
        {
            nMinL = paper.nLength;
            nMinW = paper.nWidth;
        }
    }
    dMinWidth = nMinW * 0.1;
    dMaxWidth = nMaxW * 0.1;
    dMinLength = nMinL * 0.1;
    dMaxLength = nMaxL * 0.1;
    return true;
}

bool CPrinterPaperQuery::GetCustomPaperRange(const QString& strPrinter, double& dMinWidth, double& dMaxWidth,
                                             double& dMinLength, double& dMaxLength)
{
    double a[4] = {dMinWidth, dMaxWidth, dMinLength, dMaxLength};
    double b[4] = {dMinWidth, dMaxWidth, dMinLength, dMaxLength};
    if (!GetPrinterExtents(strPrinter, a[0], a[1], a[2], a[3]) ||
        !GetPaperSizeRange(strPrinter, b[0], b[1], b[2], b[3]))
        return false;
    // The wider of the two ranges on each side. The caller's variables are written only after both
    // queries have succeeded.
    dMinWidth = std::min(a[0], b[0]);
    dMaxWidth = std::max(a[1], b[1]);
    dMinLength = std::min(a[2], b[2]);
    dMaxLength = std::max(a[3], b[3]);
    return true;
}

void CPrinterPaperQuery::GetLargestCustomPaper(const QString& strPrinter, int& nWidth, int& nLength)
{
    // The result of the query is not needed: on failure these zeros stay and become the 0 by 0
    // answer.
    double dMinW = 0, dMaxW = 0, dMinL = 0, dMaxL = 0;
    GetCustomPaperRange(strPrinter, dMinW, dMaxW, dMinL, dMaxL);
    nWidth = static_cast<int>(dMaxW * 10);
    nLength = static_cast<int>(dMaxL * 10);
    if (nWidth > nLength)
        std::swap(nWidth, nLength);
}

bool CPrinterPaperQuery::PrinterExists(const QString& strPrinter)
{
    QvPrinterInfo info;
    return ReadPrinter(strPrinter, info);
}

QString CPrinterPaperQuery::PaperDisplayName(const QString& strPwgName)
{
    const QStringList parts = strPwgName.split(u'_');
    // A name needs a class, a name and a size to be taken apart; shorter ones and custom ones are
    // shown as they are.
    if (parts.size() < 3 || parts[0] == QStringLiteral("custom"))
        return strPwgName;
    const QString& strClass = parts[0];
    // Drops the class in front and the size at the end; underscores in between become spaces.
    // "jis_b5_182x257mm" leaves "b5" and gives "JIS B5", while an iso name goes without its class.
    QString strName = parts.mid(1, parts.size() - 2).join(u' ');
    if (strClass == QStringLiteral("iso") || strClass == QStringLiteral("jis") ||
        strClass == QStringLiteral("jpn") || strClass == QStringLiteral("prc"))
        return strClass == QStringLiteral("iso") ? strName.toUpper()
                                                 : strClass.toUpper() + u' ' + strName.toUpper();
    if (!strName.isEmpty())
        strName[0] = strName[0].toUpper();
    return strName;
}
