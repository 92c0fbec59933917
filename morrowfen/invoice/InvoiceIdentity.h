#pragma once

#include <QDate>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Who an invoice is, as its QR code, its printed fields or its OFD tags say: a plain value that the
// reader fills, the task document stores and the print log compares. Empty fields were not read. Owned by
// whoever holds it; no thread affinity.
struct DwInvoiceIdentity
{
    QString m_strType;   // two digits: 01, 04, 08, 10, 31, 32, ...
    QString m_strCode;   // 10 or 12 digits; empty on fully digital invoices
    QString m_strNumber; // 8 digits, or 20 on fully digital invoices
    QDate m_date;
    int64_t m_nAmountCents = 0; // before tax; negative on a red-letter invoice
    bool m_bAmount = false;
    QString m_strCheck;  // often empty
    QString m_strSource; // where it was read: "qr", "text", "ofd"
    bool m_bRedLetter = false;
    // The invoice a red-letter invoice cancels, when it names it.
    QString m_strCancelledCode;
    QString m_strCancelledNumber;
    // The seller (销售方) as printed or tagged: its name, and its taxpayer id (统一社会信用代码/纳税人识别号,
    // 15 to 20 digits and capital letters) where printed. The QR code carries neither; kept apart from the
    // one-line stored form, which older versions read.
    QString m_strSellerName;
    QString m_strSellerTaxId;

    // Read: an identity needs its number.
    bool IsKnown() const { return !m_strNumber.isEmpty(); }
    // (code, number), or the number alone where the code is empty; empty when not known.
    QString Key() const;
    // The key of the invoice a red-letter invoice cancels; empty when it names none.
    QString CancelledKey() const;
    // The amount as "-1234.50"; empty when not read.
    QString AmountText() const;
    // The date as "YYYY-MM-DD"; empty when not read.
    QString DateText() const;
    bool operator==(const DwInvoiceIdentity& other) const;
    bool operator!=(const DwInvoiceIdentity& other) const { return !(*this == other); }
};

// One word of a page's text layer, its box on the page (any unit, y down) and the direction it runs in
// (right, down, left or up as a unit vector; right where not known).
struct DwInvoiceWord
{
    QString m_strText;
    QRectF m_rc;
    QPointF m_direction{1, 0};
};

namespace InvoiceIdentity
{
// The sources an identity is read from.
inline constexpr const char* kSourceQr = "qr";
inline constexpr const char* kSourceText = "text";
inline constexpr const char* kSourceOfd = "ofd";

// The keys a list of invoices can be sorted by (排序), as the print settings keep them.
enum SortKey
{
    eSortNone = 0,
    eSortNumber = 1,
    eSortDate = 2,
    eSortAmount = 3,
};
// The new order of a list, as positions into it: the invoices that have the key's value first, ascending
// by it (numbers compared as numbers), ties and then those without the value after them, each in their
// present order. eSortNone, or any other key, keeps the order.
std::vector<size_t> SortOrder(const std::vector<DwInvoiceIdentity>& identities, int nKey);

// An amount as the code and the text write it ("100.00", "-5", "1,234.5", "¥100.00"): at most two
// decimals, at most 15 digits before the point; false for anything else.
bool ParseAmount(const QString& strText, int64_t& nCents);

// The QR payload: comma-separated fields version, type, code, number, amount, date, check code, hash,
// ending with a comma. False with the reason (an English phrase, for records) when it is not an invoice's
// payload or a field does not hold; the identity is then left empty. A negative amount marks it red-letter.
bool ParseQrPayload(const QString& strPayload, DwInvoiceIdentity& identity, QString* pWhy = nullptr);
// The payload of an identity, as its code would carry it (version 01, no hash).
QString FormatQrPayload(const DwInvoiceIdentity& identity);

// The identity from the labels and values of a page's text layer ("发票代码", "发票号码", "开票日期",
// "校验码", "合计"). A label that appears with two different values makes that field unknown: a wrong
// identity is worse than none. Unknown (no number) when the page names none. The seller comes from
// PrintedSeller.
DwInvoiceIdentity FromPrintedText(const std::vector<DwInvoiceWord>& words);

// The seller's name and taxpayer id from a page's text layer. Both the buyer's and the seller's blocks
// print "名称：" and "纳税人识别号："; a field belongs to the block whose label ("销售方", "购买方", stacked
// a character a line or written across, with or without "信息") stands nearest before it: to its left on its
// lines, or above it over its column. A field labelled "销售方名称：" needs no block. A field no block label
// claims, one two blocks claim alike, or two different values for the seller leave that field empty.
void PrintedSeller(const std::vector<DwInvoiceWord>& words, QString& strName, QString& strTaxId);

// A taxpayer id as printed (blanks dropped): 15 to 20 digits and capital letters; empty otherwise.
QString TaxIdOf(const QString& strText);

// The identity of an invoice whose code and text were both read: the code's fields hold; each field the
// text reads differently is named in *pDisagreeing ("code", "number", "date", "amount", "check"). Where
// the code is unknown, the text's identity.
DwInvoiceIdentity Reconcile(const DwInvoiceIdentity& fromCode, const DwInvoiceIdentity& fromText,
                            QStringList* pDisagreeing = nullptr);

// One line of text that carries every field but the seller's, for the task file and other stores, and
// back; FromStored gives an unknown identity for a text it does not read. The seller is stored beside it.
QString ToStored(const DwInvoiceIdentity& identity);
DwInvoiceIdentity FromStored(const QString& strStored);
} // namespace InvoiceIdentity
