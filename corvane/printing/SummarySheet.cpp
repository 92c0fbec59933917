#include "corvane/printing/SummarySheet.h"

#include "corvane/printing/PrintPage.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewDevice.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/invoice/InvoiceIdentity.h"
#include "morrowfen/objectmodel/Variant.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace
{
// Millimetres on the sheet.
constexpr double kMargin = 15.0;
constexpr double kTitleHeight = 7.0;
constexpr double kTextHeight = 4.5;
constexpr double kNumberHeight = 3.5;
constexpr double kRowPitch = 6.0;
// Wide enough for a fully digital invoice's 20 digits at the numbers' height.
constexpr double kColumnWidth = 58.0;
// Where the numbers start on the first sheet and on the others, and the foot kept for the page line.
constexpr double kFirstNumbersTop = kMargin + 55.0;
constexpr double kOtherNumbersTop = kMargin + 8.0;
constexpr double kFoot = 10.0;
// The pitch of the lines above the claimant's, and how many lines one note may take.
constexpr double kLinePitch = kTextHeight + 3.0;
constexpr int kNoteLines = 6;

// The face the sheet's Chinese texts are drawn in; fontconfig finds the nearest where it is missing.
const QString& Face()
{
    static const QString s_strFace = QStringLiteral("Noto Sans CJK SC");
    return s_strFace;
}

QString FieldText(CViewPort& viewPort, const QString& strName)
{
    QvVariant value;
    QString strText;
    if (viewPort.GetDrawingProperties(strName, value, nullptr) == 0)
        value.ToText(strText);
    return strText.trimmed();
}

// The invoice a page's title block describes, where no identity was read.
CSummaryInvoice FromFields(CViewPort& viewPort)
{
    CSummaryInvoice invoice;
    invoice.m_strNumber = FieldText(viewPort, QStringLiteral("发票号码"));
    const QString strDate = FieldText(viewPort, QStringLiteral("开票日期"));
    for (const QString& strFormat :
         {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy年MM月dd日"), QStringLiteral("yyyy年M月d日"),
          QStringLiteral("yyyyMMdd"), QStringLiteral("yyyy/MM/dd")})
    {
        invoice.m_date = QDate::fromString(strDate, strFormat);
        if (invoice.m_date.isValid())
            break;
    }
    for (const QString& strName :
         {QStringLiteral("金额"), QStringLiteral("合计金额"), QStringLiteral("合计")})
    {
        const QString strAmount = FieldText(viewPort, strName);
        if (!strAmount.isEmpty() && InvoiceIdentity::ParseAmount(strAmount, invoice.m_nAmountCents))
        {
            invoice.m_bAmount = true;
            break;
        }
    }
    return invoice;
}

// What one invoice is listed as: its identity's key, else its file's bytes; empty where neither is known.
QString ListedAs(CDrawingDoc* pDocument)
{
    if (!pDocument)
        return QString();
    if (const QString strKey = pDocument->GetInvoiceIdentity().Key(); !strKey.isEmpty())
        return QStringLiteral("K:") + strKey;
    // An intake that looked nothing up kept no digest: the document takes it from its file now.
    const QString strMd5 = pDocument->GetHashValue(0);
    return strMd5.isEmpty() ? QString() : QStringLiteral("F:") + strMd5;
}

void Text(CViewDevice& device, double dUnitsPerMm, const QPointF& atMm, const QString& strText,
          double dHeightMm, int nAlign, int nWeight = 400)
{
    CViewFont font;
    font.m_strFace = Face();
    font.m_nHeight = std::max(1, static_cast<int>(std::lround(dHeightMm * dUnitsPerMm)));
    font.m_nWeight = nWeight;
    device.DrawText(atMm * dUnitsPerMm, strText, font, Qt::black, nAlign);
}

void Rule(CViewDevice& device, double dUnitsPerMm, const QPointF& fromMm, const QPointF& toMm)
{
    CViewPen pen;
    pen.m_color = Qt::black;
    pen.m_nWidth = std::max(1, static_cast<int>(std::lround(0.2 * dUnitsPerMm)));
    device.DrawPolyline(QPolygonF({fromMm * dUnitsPerMm, toMm * dUnitsPerMm}), pen);
}

// About how wide a character of the sheet's face is at a height: a Chinese one square, any other narrower.
double CharWidthMm(QChar c, double dHeightMm)
{
    return c.unicode() >= 0x2E80 ? dHeightMm : 0.6 * dHeightMm;
}

// The text in lines no wider than dWidthMm, broken after a list's separator, a colon or a blank where one is
// near, so that a number stays whole; at most nLines, the last ending in "…" where the text goes on.
QStringList Wrapped(const QString& strText, double dWidthMm, double dHeightMm, int nLines)
{
    const auto breakAfter = [](const QString& strLine)
    {
        qsizetype nAt = -1;
        for (const QChar c : {QChar(u'、'), QChar(u'：'), QChar(u' ')})
            nAt = std::max(nAt, strLine.lastIndexOf(c));
        return nAt + 1;
    };
    QStringList lines;
    QString strLine;
    double dWidth = 0;
    for (qsizetype i = 0; i < strText.size(); ++i)
    {
        const double dChar = CharWidthMm(strText[i], dHeightMm);
        if (dWidth + dChar > dWidthMm && !strLine.isEmpty())
        {
            qsizetype nBreak = breakAfter(strLine);
            if (nBreak <= strLine.size() / 3)
                nBreak = strLine.size();
            QString strRest = strLine.mid(nBreak);
            lines << strLine.left(nBreak);
            strLine = strRest;
            dWidth = 0;
            for (const QChar c : strLine)
                dWidth += CharWidthMm(c, dHeightMm);
        }
        strLine += strText[i];
        dWidth += dChar;
    }
    if (!strLine.isEmpty())
        lines << strLine;
    if (lines.size() > nLines)
    {
        lines = lines.mid(0, nLines);
        QString& strLast = lines.back();
        strLast.chop(std::min<qsizetype>(2, strLast.size()));
        strLast += QStringLiteral("…");
    }
    return lines;
}

QString FileNameOf(const QString& strPath)
{
    return QFileInfo(strPath).fileName();
}
} // namespace

std::vector<CSummaryInvoice> CSummarySheet::Collect(const std::vector<const CPrintPage*>& sheets)
{
    std::vector<CSummaryInvoice> invoices;
    std::set<CInforDbObjectID> seen;
    // Where each invoice (by its key) and each file's bytes (by their digest) is listed.
    std::map<QString, std::size_t> listed;
    for (const CPrintPage* pPage : sheets)
    {
        if (!pPage)
            continue;
        for (const CPrintPageRow* pRow : pPage->m_rows)
            for (const CInforDbObjectID& id : pRow->m_windows)
            {
                QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
                if (!window)
                    continue;
                QvSmartPtr<CViewPort> viewPort(window->GetViewPort().SafeOpenObject(QvDw::eRead, false));
                if (!viewPort)
                    continue;
                // An invoice of several pages is listed once, by its file.
                const CInforDbObjectID docId = viewPort->GetDrawingDoc();
                if (!seen.insert(docId.IsNull() ? window->GetViewPort() : docId).second)
                    continue;
                QvSmartPtr<CDrawingDoc> doc(docId.SafeOpenObject(QvDw::eRead, false));
                const DwInvoiceIdentity* pIdentity = doc ? &doc->GetInvoiceIdentity() : nullptr;
                const QString strListedAs = ListedAs(doc.Get());
                const QString strFile = doc ? doc->GetFileName() : QString();
                if (const auto it = listed.find(strListedAs); !strListedAs.isEmpty() && it != listed.end())
                {
                    ++invoices[it->second].m_nFiles;
                    if (!strFile.isEmpty())
                        invoices[it->second].m_files << strFile;
                    continue;
                }
                if (!strListedAs.isEmpty())
                    listed.emplace(strListedAs, invoices.size());
                if (pIdentity && pIdentity->IsKnown())
                {
                    CSummaryInvoice invoice;
                    invoice.m_strNumber = pIdentity->m_strNumber;
                    invoice.m_date = pIdentity->m_date;
                    invoice.m_nAmountCents = pIdentity->m_nAmountCents;
                    invoice.m_bAmount = pIdentity->m_bAmount;
                    invoices.push_back(invoice);
                }
                else
                    invoices.push_back(FromFields(*viewPort));
                if (!strFile.isEmpty())
                    invoices.back().m_files << strFile;
            }
    }
    return invoices;
}

CSummarySheet::CSummarySheet(std::vector<CSummaryInvoice> invoices, const QSizeF& paperMm,
                             const std::set<QString>& leftOutFiles)
    : m_paperMm(paperMm)
{
    // An invoice is on paper while one of its files is.
    for (CSummaryInvoice& invoice : invoices)
    {
        if (!leftOutFiles.empty() && !invoice.m_files.isEmpty())
        {
            QStringList kept;
            for (const QString& strFile : invoice.m_files)
            {
                if (!leftOutFiles.count(strFile))
                    kept << strFile;
            }
            if (kept.isEmpty())
            {
                m_leftOut.push_back(std::move(invoice));
                continue;
            }
            invoice.m_nFiles =
                std::max(1, invoice.m_nFiles - static_cast<int>(invoice.m_files.size() - kept.size()));
            invoice.m_files = kept;
        }
        m_invoices.push_back(std::move(invoice));
    }
    QStringList unread;
    for (const CSummaryInvoice& invoice : m_invoices)
    {
        if (!invoice.m_bAmount && !invoice.m_files.isEmpty())
            unread << FileNameOf(invoice.m_files.front());
        m_nDuplicates += std::max(invoice.m_nFiles - 1, 0);
        if (invoice.m_bAmount)
            m_nTotalCents += invoice.m_nAmountCents;
        else
            ++m_nWithoutAmount;
        if (invoice.m_date.isValid())
        {
            if (!m_first.isValid() || invoice.m_date < m_first)
                m_first = invoice.m_date;
            if (!m_last.isValid() || invoice.m_date > m_last)
                m_last = invoice.m_date;
        }
    }
    if (!m_leftOut.empty())
    {
        QStringList names;
        for (const CSummaryInvoice& invoice : m_leftOut)
            names << (invoice.m_strNumber.isEmpty() ? FileNameOf(invoice.m_files.front())
                                                    : invoice.m_strNumber);
        AddNote(
            LoadResString(IDS_SUMMARY_LEFT_OUT).arg(QString::number(m_leftOut.size()), names.join(u'、')));
    }
    if (!unread.isEmpty())
        AddNote(LoadResString(IDS_SUMMARY_UNREAD_FILES).arg(unread.join(u'、')));
    m_dFirstNumbersTop = kFirstNumbersTop + kLinePitch * static_cast<double>(m_notes.size());
    const int nFirst = Columns() * RowsOnFirst();
    const int nOthers = std::max(1, Columns() * RowsOnOthers());
    const int nLeft = std::max(0, GetCount() - nFirst);
    m_nPages = 1 + (nLeft + nOthers - 1) / nOthers;
}

void CSummarySheet::AddNote(const QString& strText)
{
    m_notes << Wrapped(strText, m_paperMm.width() - 2 * kMargin, kTextHeight, kNoteLines);
}

QString CSummarySheet::AmountText(int64_t nCents)
{
    const int64_t nAbs = nCents < 0 ? -nCents : nCents;
    return QStringLiteral("%1%2.%3")
        .arg(nCents < 0 ? QStringLiteral("-") : QString())
        .arg(nAbs / 100)
        .arg(static_cast<int>(nAbs % 100), 2, 10, QLatin1Char('0'));
}

int CSummarySheet::Columns() const
{
    return std::max(1, static_cast<int>((m_paperMm.width() - 2 * kMargin) / kColumnWidth));
}

int CSummarySheet::RowsOnFirst() const
{
    return std::max(
        0, static_cast<int>((m_paperMm.height() - kMargin - kFoot - m_dFirstNumbersTop) / kRowPitch));
}

int CSummarySheet::RowsOnOthers() const
{
    return std::max(1,
                    static_cast<int>((m_paperMm.height() - kMargin - kFoot - kOtherNumbersTop) / kRowPitch));
}

void CSummarySheet::Draw(int nPage, CViewDevice& device, double dUnitsPerMm) const
{
    if (nPage < 0 || nPage >= m_nPages)
        return;
    const double w = m_paperMm.width();
    const double h = m_paperMm.height();
    const double dLeft = kMargin;
    const double dRight = w - kMargin;
    int nFirstIndex = 0;
    int nRows = RowsOnFirst();
    double dNumbersTop = m_dFirstNumbersTop;
    if (nPage == 0)
    {
        Text(device, dUnitsPerMm, QPointF(w / 2, kMargin), LoadResString(IDS_SUMMARY_TITLE), kTitleHeight,
             eAlignCenter | eAlignTop, 700);
        double y = kMargin + kTitleHeight + 6.0;
        const auto line = [&](const QString& strText)
        {
            Text(device, dUnitsPerMm, QPointF(dLeft, y), strText, kTextHeight, eAlignLeft | eAlignTop);
            y += kLinePitch;
        };
        QString strCount = LoadResString(IDS_SUMMARY_COUNT).arg(GetCount());
        if (m_nDuplicates > 0)
            strCount += LoadResString(IDS_SUMMARY_DUPLICATES).arg(m_nDuplicates);
        line(strCount);
        QString strTotal = LoadResString(IDS_SUMMARY_TOTAL).arg(AmountText(m_nTotalCents));
        if (m_nWithoutAmount > 0)
            strTotal += LoadResString(IDS_SUMMARY_UNREAD).arg(m_nWithoutAmount);
        line(strTotal);
        for (const QString& strNote : m_notes)
            line(strNote);
        const QString strNone = QStringLiteral("—");
        line(LoadResString(IDS_SUMMARY_DATES)
                 .arg(m_first.isValid() ? m_first.toString(QStringLiteral("yyyy-MM-dd")) : strNone,
                      m_last.isValid() ? m_last.toString(QStringLiteral("yyyy-MM-dd")) : strNone));
        // The claimant's lines: name, signature and date, each written on a rule.
        y += 6.0;
        const double dThird = (dRight - dLeft) / 3.0;
        const QString labels[] = {LoadResString(IDS_SUMMARY_CLAIMANT), LoadResString(IDS_SUMMARY_SIGNATURE),
                                  LoadResString(IDS_SUMMARY_DATE)};
        for (int i = 0; i < 3; ++i)
        {
            const double x = dLeft + i * dThird;
            Text(device, dUnitsPerMm, QPointF(x, y), labels[i], kTextHeight, eAlignLeft | eAlignBaseline);
            Rule(device, dUnitsPerMm, QPointF(x + 16.0, y + 1.0), QPointF(x + dThird - 4.0, y + 1.0));
        }
        Text(device, dUnitsPerMm, QPointF(dLeft, m_dFirstNumbersTop - 8.0),
             LoadResString(IDS_SUMMARY_NUMBERS), kTextHeight, eAlignLeft | eAlignTop);
    }
    else
    {
        nFirstIndex = Columns() * RowsOnFirst() + (nPage - 1) * Columns() * RowsOnOthers();
        nRows = RowsOnOthers();
        dNumbersTop = kOtherNumbersTop;
        Text(device, dUnitsPerMm, QPointF(dLeft, kMargin), LoadResString(IDS_SUMMARY_CONTINUED), kTextHeight,
             eAlignLeft | eAlignTop);
    }
    Rule(device, dUnitsPerMm, QPointF(dLeft, dNumbersTop - 2.0), QPointF(dRight, dNumbersTop - 2.0));
    // Down the first column, then the next: the task's order reads as a list.
    const int nColumns = Columns();
    for (int c = 0; c < nColumns; ++c)
        for (int r = 0; r < nRows; ++r)
        {
            const int i = nFirstIndex + c * nRows + r;
            if (i >= GetCount())
                break;
            const CSummaryInvoice& invoice = m_invoices[static_cast<std::size_t>(i)];
            QString strNumber =
                invoice.m_strNumber.isEmpty() ? LoadResString(IDS_SUMMARY_NO_NUMBER) : invoice.m_strNumber;
            // Listed once, marked with the number of its files.
            if (invoice.m_nFiles > 1)
                strNumber = LoadResString(IDS_SUMMARY_REPEATED).arg(strNumber).arg(invoice.m_nFiles);
            Text(device, dUnitsPerMm, QPointF(dLeft + c * kColumnWidth, dNumbersTop + r * kRowPitch),
                 QStringLiteral("%1. %2").arg(QString::number(i + 1), strNumber), kNumberHeight,
                 eAlignLeft | eAlignTop);
        }
    if (m_nPages > 1)
        Text(device, dUnitsPerMm, QPointF(w / 2, h - kMargin),
             LoadResString(IDS_SUMMARY_PAGE).arg(nPage + 1).arg(m_nPages), kNumberHeight,
             eAlignCenter | eAlignBottom);
}
