/*
 * Adds up printed invoices into lines by seller, by month or by both, and writes them out as a
 * workbook. FillFromLog and FillFromTask each start with Clear and feed Add, which keeps one
 * identity per invoice key in a map, so a second page or print does not count again. Lines and
 * Total work the sums out anew from that map at each call; no sum is stored. Titles and Texts give
 * the columns and cells of a grouping, and WriteXlsx relies on both having the same order, with
 * count and amount last.
 */
#include "corvane/shell/InvoiceTotals.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/LogManager.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/InforObject.h"
#include "platform/xlsx/XlsxWorkbook.h"
#include "resources/TextIds.h"

#include <algorithm>
#include <tuple>

namespace
{
// Two spellings of one seller's name are one seller where its tax id is read; a name read without its id
// joins the one id other invoices give that name (two ids for one name leave it apart).
QString SellerKey(const DwInvoiceIdentity& identity, const std::map<QString, QString>& idOfName)
{
    // The prefix keeps ids and names from colliding as keys, and Lines reads it back: it takes the
    // tax id from a "T:" key with mid(2). An invoice with id 123 gives "T:123"; one that names the
    // same seller without an id gives "T:123" too if idOfName holds 123 for the name, else "N:"
    // and the name.
    if (!identity.m_strSellerTaxId.isEmpty())
        return QStringLiteral("T:") + identity.m_strSellerTaxId;
    if (identity.m_strSellerName.isEmpty())
        return QString();
    const auto it = idOfName.find(identity.m_strSellerName);
    if (it != idOfName.end() && !it->second.isEmpty())
        return QStringLiteral("T:") + it->second;
    return QStringLiteral("N:") + identity.m_strSellerName;
}

QString MonthOf(const DwInvoiceIdentity& identity)
{
    return identity.m_date.isValid() ? identity.m_date.toString(QStringLiteral("yyyy-MM")) : QString();
}

QString AmountText(int64_t nCents)
{
    // The sum goes through a temporary identity, so totals are written by the same AmountText as a
    // single invoice's amount. m_bAmount has to be set, since it marks the amount as read.
    DwInvoiceIdentity value;
    value.m_bAmount = true;
    value.m_nAmountCents = nCents;
    return value.AmountText();
}

void AddTo(CInvoiceTotals::Line& line, const DwInvoiceIdentity& identity)
{
    ++line.nCount;
    if (identity.m_bAmount)
        line.nAmountCents += identity.m_nAmountCents;
    else
        ++line.nWithoutAmount;
}
} // namespace

void CInvoiceTotals::Add(const DwInvoiceIdentity& identity)
{
    if (!identity.IsKnown())
    {
        ++m_nUnreadPages;
        return;
    }
    // emplace leaves an entry that is already there untouched, so the first page's amount and date
    // stand, and the lines below only fill an empty seller name or tax id.
    const auto [it, bNew] = m_invoices.emplace(identity.Key(), identity);
    if (bNew)
        return;
    DwInvoiceIdentity& kept = it->second;
    if (kept.m_strSellerName.isEmpty())
        kept.m_strSellerName = identity.m_strSellerName;
    if (kept.m_strSellerTaxId.isEmpty())
        kept.m_strSellerTaxId = identity.m_strSellerTaxId;
}

void CInvoiceTotals::Clear()
{
    m_invoices.clear();
    m_nUnreadPages = 0;
}

std::vector<CInvoiceTotals::Line> CInvoiceTotals::Lines(EGroup eGroup) const
{
    const bool bSeller = eGroup != eByMonth;
    const bool bMonth = eGroup != eBySeller;
    // Each name's tax id, empty where invoices give it two.
    std::map<QString, QString> idOfName;
    // This pass has to end before the grouping starts, as the id for a name may come from an
    // invoice later in key order.
    for (const auto& [strKey, identity] : m_invoices)
    {
        if (identity.m_strSellerName.isEmpty() || identity.m_strSellerTaxId.isEmpty())
            continue;
        // A second, different id empties the entry, and it then stays empty: ids 1, 2, 1 for one
        // name leave "1", then "", then "". SellerKey takes an empty entry as no id, so invoices
        // that give only this name get a line of their own.
        const auto [it, bNew] = idOfName.emplace(identity.m_strSellerName, identity.m_strSellerTaxId);
        if (!bNew && it->second != identity.m_strSellerTaxId)
            it->second.clear();
    }
    std::map<std::pair<QString, QString>, Line> lines;
    for (const auto& [strKey, identity] : m_invoices)
    {
        const QString strSellerKey = bSeller ? SellerKey(identity, idOfName) : QString();
        // A part that is not grouped by is an empty string in the key, so by month the sellers
        // fall together into one line per month. operator[] makes a zeroed Line at the first
        // invoice of a group.
        Line& line = lines[{strSellerKey, bMonth ? MonthOf(identity) : QString()}];
        if (bSeller)
        {
            // The name most of its invoices give would need counting; the first in key order is as good
            // and stays the same from one run to the next.
            if (line.strSeller.isEmpty())
                line.strSeller = identity.m_strSellerName;
            // The id is taken from the key and not from the invoice, so the line has it even when
            // its first invoice was read without one.
            if (strSellerKey.startsWith(u'T'))
                line.strSellerTaxId = strSellerKey.mid(2);
        }
        if (bMonth)
            line.strMonth = MonthOf(identity);
        AddTo(line, identity);
    }
    std::vector<Line> result;
    result.reserve(lines.size());
    for (auto& [key, line] : lines)
        result.push_back(std::move(line));
    // Empty names and months last.
    const auto order = [](const QString& str) { return std::make_tuple(str.isEmpty(), str); };
    // Each text is compared as a pair of is-empty and text, and false sorts before true: "B", "",
    // "A" come out as "A", "B", "". Months in yyyy-MM form sort by time as plain text.
    std::stable_sort(
        result.begin(), result.end(),
        [&](const Line& a, const Line& b)
        {
            return std::make_tuple(order(a.strSeller), order(a.strSellerTaxId), order(a.strMonth)) <
                   std::make_tuple(order(b.strSeller), order(b.strSellerTaxId), order(b.strMonth));
        });
    return result;
}

CInvoiceTotals::Line CInvoiceTotals::Total() const
{
    Line total;
    for (const auto& [strKey, identity] : m_invoices)
        AddTo(total, identity);
    return total;
}

int CInvoiceTotals::FillFromLog(QDateTime from, QDateTime to, bool bByIssueDate, int nTaskType,
                                const QString& strFilter, CKestrinContex* pContext)
{
    Clear();
    if (from > to)
        std::swap(from, to);
    CLogFilter filter;
    filter.nEventType = nTaskType;
    filter.strPathFilter = strFilter.trimmed();
    // By issue date the time bounds stay unset, so the log gives rows whatever their print time,
    // and the loop below picks them by day.
    if (!bByIssueDate)
    {
        filter.from = from;
        filter.to = to;
    }
    CLogManager::EventList events;
    int nCount = 0;
    const int nResult = CLogManager::Query(events, nCount, filter, pContext);
    // Issue dates are days as printed, read in the user's own calendar.
    const QDate firstDay = from.toLocalTime().date();
    const QDate lastDay = to.toLocalTime().date();
    for (const QvSmartPtr<CAppEvent>& event : events)
    {
        const QvSmartPtr<CDrawingEventData> data = event->GetDrawingData();
        if (data.isNull())
            continue;
        DwInvoiceIdentity identity = InvoiceIdentity::FromStored(data->m_strInvoice);
        // Both end days are included. A page without a valid issue date is dropped here, before
        // Add, so it does not raise the unread pages either.
        if (bByIssueDate &&
            (!identity.m_date.isValid() || identity.m_date < firstDay || identity.m_date > lastDay))
            continue;
        if (identity.IsKnown())
        {
            identity.m_strSellerName = data->m_strSellerName;
            identity.m_strSellerTaxId = data->m_strSellerTaxId;
        }
        Add(identity);
    }
    return nResult;
}

void CInvoiceTotals::FillFromTask(const std::list<CInforDbObjectID>& arrangedWindows)
{
    Clear();
    for (const CInforDbObjectID& id : arrangedWindows)
    {
        QvSmartPtr<CInforObject> object = id.SafeOpenObject(QvDw::eRead, false);
        if (!object || !object->GetRuntimeClass()->IsDerivedFrom(QV_RUNTIME_CLASS(CDrawingWindow)))
            continue;
        const auto* pWindow = static_cast<const CDrawingWindow*>(object.Get());
        if (pWindow->EnablePrint())
            Add(pWindow->GetInvoiceIdentity());
    }
}

QStringList CInvoiceTotals::Titles(EGroup eGroup)
{
    QStringList titles;
    if (eGroup != eByMonth)
        titles << LoadResString(IDS_INVOICE_FIELD_SELLER) << LoadResString(IDS_INVOICE_FIELD_SELLER_TAX_ID);
    if (eGroup != eBySeller)
        titles << LoadResString(IDS_TOTALS_MONTH);
    titles << LoadResString(IDS_TOTALS_COUNT) << LoadResString(IDS_TOTALS_AMOUNT);
    return titles;
}

QStringList CInvoiceTotals::Texts(const Line& line, EGroup eGroup)
{
    QStringList texts;
    if (eGroup != eByMonth)
        texts << (line.strSeller.isEmpty() && line.strSellerTaxId.isEmpty()
                      ? LoadResString(IDS_TOTALS_NO_SELLER)
                      : line.strSeller)
              << line.strSellerTaxId;
    if (eGroup != eBySeller)
        texts << (line.strMonth.isEmpty() ? LoadResString(IDS_TOTALS_NO_DATE) : line.strMonth);
    texts << QString::number(line.nCount) << AmountText(line.nAmountCents);
    return texts;
}

bool CInvoiceTotals::WriteXlsx(const QString& strPath, EGroup eGroup, QString& strError) const
{
    QvXlsxWorkbook book;
    std::string strReason;
    if (!book.Open(strPath.toStdString(), strReason))
    {
        strError = QString::fromStdString(strReason);
        return false;
    }
    const int nSheet = book.AddSheet(LoadResString(IDS_TOTALS_MODE).toStdString(), strReason);
    if (nSheet < 0)
    {
        strError = QString::fromStdString(strReason);
        return false;
    }
    QvXlsxFormat header;
    header.bBold = true;
    QvXlsxFormat text;
    text.strNumberFormat = "@";
    QvXlsxFormat whole;
    whole.strNumberFormat = "0";
    QvXlsxFormat amount;
    amount.strNumberFormat = "0.00";
    QvXlsxFormat totalText = text;
    totalText.bBold = true;
    QvXlsxFormat totalWhole = whole;
    totalWhole.bBold = true;
    QvXlsxFormat totalAmount = amount;
    totalAmount.bBold = true;

    const QStringList titles = Titles(eGroup);
    for (int c = 0; c < titles.size(); ++c)
        book.WriteString(nSheet, 0, c, titles[c].toStdString(), header);
    // The last two columns are numbers, the ones before are texts: 4 titles by seller give 2 text
    // columns, 3 by month give 1, 5 for both give 3. The count goes to column nTexts, the amount
    // to nTexts + 1.
    const int nTexts = static_cast<int>(titles.size()) - 2;
    const auto write = [&](int nRow, const Line& line, const QStringList& texts, bool bTotal)
    {
        for (int c = 0; c < nTexts; ++c)
        {
            if (texts[c].isEmpty())
                book.WriteBlank(nSheet, nRow, c, bTotal ? totalText : text);
            else
                book.WriteString(nSheet, nRow, c, texts[c].toStdString(), bTotal ? totalText : text);
        }
        book.WriteNumber(nSheet, nRow, nTexts, line.nCount, bTotal ? totalWhole : whole);
        // Cents become units only here, for the cell: 123450 is written as 1234.5 and shown by its
        // format as 1234.50.
        book.WriteNumber(nSheet, nRow, nTexts + 1, static_cast<double>(line.nAmountCents) / 100,
                         bTotal ? totalAmount : amount);
    };
    int nRow = 1;
    for (const Line& line : Lines(eGroup))
    {
        write(nRow, line, Texts(line, eGroup), false);
        ++nRow;
    }
    QStringList totalTexts(nTexts);
    if (nTexts > 0)
        totalTexts[0] = LoadResString(IDS_TOTALS_ALL);
    write(nRow, Total(), totalTexts, true);
    if (m_nUnreadPages > 0)
    {
        book.WriteString(nSheet, nRow + 1, 0, LoadResString(IDS_TOTALS_UNREAD).toStdString(), text);
        book.WriteNumber(nSheet, nRow + 1, std::max(nTexts, 1), m_nUnreadPages, whole);
    }
    book.SetColumnWidth(nSheet, 0, 0, eGroup == eByMonth ? 12 : 36);
    book.SetColumnWidth(nSheet, 1, static_cast<int>(titles.size()) - 1, 20);
    if (!book.Close(strReason))
    {
        strError = QString::fromStdString(strReason);
        return false;
    }
    return true;
}
