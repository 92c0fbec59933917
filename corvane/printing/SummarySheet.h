#pragma once

#include "morrowfen/objectmodel/InforObject.h"

#include <QDate>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>
#include <vector>

class CPrintPage;
class CViewDevice;

// One invoice as the summary sheet lists it.
struct CSummaryInvoice
{
    QString m_strNumber;
    QDate m_date;
    int64_t m_nAmountCents = 0;
    bool m_bAmount = false;
    // The files that carry it: a re-download or a copy is one invoice more than once.
    int m_nFiles = 1;
    // Their paths, where the invoice came from files.
    QStringList m_files;
};

// The summary sheet (汇总单) printed in front of a job: the count of invoices, the total of their amounts,
// the range of their dates and their numbers in columns (continued on further sheets where they do not
// fit), with lines for the claimant's name, signature and date. Drawn on any device whose origin is the
// paper's top-left corner, so that printers, PDF and PLT files and the preview show the same sheets.
// It speaks for what is on paper: invoices whose every file was left out of the output are neither counted
// nor summed but named on a line of their own, as are the files whose amount was not read.
class CSummarySheet
{
public:
    // The invoices of the sheets' windows in the sheets' order, each once however many files carry it (one
    // invoice by its identity, else one file's bytes by their digest): from the invoice's identity, else from
    // the fields its first page's title block extracted ("发票号码", "开票日期", "金额").
    static std::vector<CSummaryInvoice> Collect(const std::vector<const CPrintPage*>& sheets);

    // leftOutFiles: the files the output left out.
    CSummarySheet(std::vector<CSummaryInvoice> invoices, const QSizeF& paperMm,
                  const std::set<QString>& leftOutFiles = {});

    int GetPageCount() const { return m_nPages; }
    QSizeF GetPaperMm() const { return m_paperMm; }
    int GetCount() const { return static_cast<int>(m_invoices.size()); }
    // The files left out of the count and the total as another file of an invoice listed.
    int GetDuplicates() const { return m_nDuplicates; }
    // The sum of the amounts read, and how many invoices have none.
    int64_t GetTotalCents() const { return m_nTotalCents; }
    int GetWithoutAmount() const { return m_nWithoutAmount; }
    // The invoices left out of the output, as listed before.
    const std::vector<CSummaryInvoice>& GetLeftOut() const { return m_leftOut; }
    // "1234.50", "-5.00".
    static QString AmountText(int64_t nCents);

    // Sheet n (from 0) on a device at dUnitsPerMm device units per millimetre.
    void Draw(int nPage, CViewDevice& device, double dUnitsPerMm) const;

private:
    // Where the numbers go: columns across, rows down, on the first sheet and on the others.
    int Columns() const;
    int RowsOnFirst() const;
    int RowsOnOthers() const;

    // The lines naming what the count and the total leave out, wrapped to the sheet's width.
    void AddNote(const QString& strText);

    std::vector<CSummaryInvoice> m_invoices;
    std::vector<CSummaryInvoice> m_leftOut;
    QStringList m_notes;
    double m_dFirstNumbersTop = 0;
    QSizeF m_paperMm;
    int64_t m_nTotalCents = 0;
    int m_nWithoutAmount = 0;
    int m_nDuplicates = 0;
    QDate m_first;
    QDate m_last;
    int m_nPages = 1;
};
