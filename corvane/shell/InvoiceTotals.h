#pragma once

#include "morrowfen/invoice/InvoiceIdentity.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <vector>

class CInforDbObjectID;
class CKestrinContex;

// The totals a clerk hands in: printed invoices counted and their amounts (before tax) summed by seller, by
// month of issue, or by both. Each invoice counts once however often and on however many pages it was
// printed; a red-letter invoice counts with its negative amount. Pages whose invoice was not read are only
// counted. A plain value; no thread affinity.
class CInvoiceTotals
{
public:
    enum EGroup
    {
        eBySeller = 0,
        eByMonth = 1,
        eBySellerAndMonth = 2,
    };
    struct Line
    {
        QString strSeller;      // the seller's name; empty for invoices that name none (and by month)
        QString strSellerTaxId; // empty where not read
        QString strMonth;       // "yyyy-MM"; empty by seller, and for invoices without a date
        int nCount = 0;
        int64_t nAmountCents = 0;
        int nWithoutAmount = 0; // invoices counted whose amount was not read
    };

    // One printed page's invoice; an unknown identity counts as a page whose invoice was not read. Only the
    // first of an invoice's pages counts; the seller of a later page fills what the first lacked.
    void Add(const DwInvoiceIdentity& identity);
    void Clear();

    // The lines of the grouping: by seller name (the seller's tax id first keeps two spellings of one
    // seller together), then by month; invoices without a seller or a date last in their group.
    std::vector<Line> Lines(EGroup eGroup) const;
    // Every invoice in one line.
    Line Total() const;
    int UnreadPages() const { return m_nUnreadPages; }
    int InvoiceCount() const { return static_cast<int>(m_invoices.size()); }

    // The print log's invoices of the task type whose path holds the trimmed filter: printed between the two
    // instants, or, with bByIssueDate, issued on the days from one to the other (the pages' print time then
    // does not matter). The code of the log's failure (reported through the context), or 0.
    int FillFromLog(QDateTime from, QDateTime to, bool bByIssueDate, int nTaskType, const QString& strFilter,
                    CKestrinContex* pContext);

    // The invoices of a task before they are printed: its arranged windows enabled for printing.
    void FillFromTask(const std::list<CInforDbObjectID>& arrangedWindows);

    // The lines of the grouping and the total as a workbook of one sheet: seller and tax id as texts, the
    // month as text, the count a whole number and the amount a number with two decimals. False with the
    // reason when it cannot be written.
    bool WriteXlsx(const QString& strPath, EGroup eGroup, QString& strError) const;

    // The column titles of a grouping, as the dialog and the workbook show them.
    static QStringList Titles(EGroup eGroup);
    // The texts of one line in those columns; the amount as "-1234.50".
    static QStringList Texts(const Line& line, EGroup eGroup);

private:
    std::map<QString, DwInvoiceIdentity> m_invoices; // by key
    int m_nUnreadPages = 0;
};
