#include "quillstone/reader/PdfInvoiceIdentity.h"

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/ofd/OfdReader.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/ReaderTexts.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <vector>

namespace
{
std::atomic<bool> s_bRead{true};

// Codes are about 20 mm wide, a module a third of a millimetre: 300 dpi gives each four pixels.
constexpr double kCodeDpi = 300;
// Invoices name themselves on their first page; a long document that is none is not drawn through.
constexpr int kMaxPages = 8;

QString FieldName(const QString& strField)
{
    if (strField == QLatin1String("code"))
        return ReaderText(IDS_INVOICE_FIELD_CODE);
    if (strField == QLatin1String("number"))
        return ReaderText(IDS_INVOICE_FIELD_NUMBER);
    if (strField == QLatin1String("date"))
        return ReaderText(IDS_INVOICE_FIELD_DATE);
    if (strField == QLatin1String("amount"))
        return ReaderText(IDS_INVOICE_FIELD_AMOUNT);
    return ReaderText(IDS_INVOICE_FIELD_CHECK);
}

// The first pages read ahead, by source, until the thread that takes each source reads its identity. A source
// let go of before that is known by its expired pointer and dropped with the next page kept.
struct PageAhead
{
    std::weak_ptr<CPdfSource> m_source;
    double m_dDpi = 0;
    std::vector<QString> m_codes;
    std::vector<DwInvoiceWord> m_words;
};
std::mutex s_aheadMutex;
std::map<const CPdfSource*, PageAhead> s_ahead;

// Whether the page's codes stored as pictures name an invoice: its words alone are then read, nothing drawn.
bool HasPictureCode(const std::vector<QString>& codes)
{
    return std::any_of(codes.begin(), codes.end(),
                       [](const QString& strCode)
                       {
                           DwInvoiceIdentity identity;
                           return InvoiceIdentity::ParseQrPayload(strCode, identity);
                       });
}

// The page's reading done ahead at that resolution, taken once; false when there is none.
bool TakePageAhead(const CPdfSource& source, int nPage, double dDpi, std::vector<QString>& codes,
                   std::vector<DwInvoiceWord>& words)
{
    if (nPage != 0)
        return false;
    std::lock_guard lock(s_aheadMutex);
    const auto it = s_ahead.find(&source);
    if (it == s_ahead.end())
        return false;
    const bool bSame = it->second.m_source.lock().get() == &source && it->second.m_dDpi == dDpi;
    if (bSame)
    {
        codes = std::move(it->second.m_codes);
        words = std::move(it->second.m_words);
    }
    s_ahead.erase(it);
    return bSame;
}

void Note(CKestrinContex* pContext, const QString& strPath, int nCode, const QString& strText)
{
    if (pContext && pContext->m_pReport)
        pContext->m_pReport->addRecord(nCode,
                                       QFileInfo(strPath).fileName() + QStringLiteral(":   ") + strText);
}
} // namespace

void SetPdfInvoiceReading(bool bRead)
{
    s_bRead = bRead;
}

bool PdfInvoiceReading()
{
    return s_bRead;
}

DwInvoiceIdentity ReadPdfInvoiceIdentity(const CPdfSource& source, CKestrinContex* pContext)
{
    const std::function<bool()> fnCancelled = [pContext] { return pContext && pContext->IsSignaledCancel(); };
    const QString& strPath = source.GetPath();
    QStringList unread;
    // Kept as read, in the record: a code of something else, or one this reader does not know.
    const auto noteUnread = [&]
    {
        for (const QString& strCode : unread)
            Note(pContext, strPath, QvCode::InvoiceCodeUnread,
                 ReaderText(IDS_INVOICE_CODE_UNREAD).arg(strCode.left(200)));
    };
    const int nPages = std::min(source.GetPageCount(), kMaxPages);
    for (int nPage = 0; nPage < nPages && !fnCancelled(); ++nPage)
    {
        // A code stored as a picture is read from the file's bytes: the page is then not drawn, only its words
        // read to check the code against.
        std::vector<QString> codes = source.GetPictureCodes(nPage);
        std::vector<DwInvoiceWord> words;
        const bool bPictureCode = HasPictureCode(codes);
        std::vector<QString> drawn;
        if (TakePageAhead(source, nPage, bPictureCode ? 0 : kCodeDpi, drawn, words))
        {
            for (QString& strCode : drawn)
            {
                if (std::find(codes.begin(), codes.end(), strCode) == codes.end())
                    codes.push_back(std::move(strCode));
            }
        }
        else if (bPictureCode)
        {
            std::vector<QString> none;
            if (source.ReadInvoicePage(nPage, 0, none, words, fnCancelled) != EPdfDrawEnd::Drawn)
                words.clear();
        }
        else
        {
            if (source.ReadInvoicePage(nPage, kCodeDpi, drawn, words, fnCancelled) != EPdfDrawEnd::Drawn)
                continue;
            for (QString& strCode : drawn)
            {
                if (std::find(codes.begin(), codes.end(), strCode) == codes.end())
                    codes.push_back(std::move(strCode));
            }
        }
        // A page that carries codes of two invoices names neither.
        DwInvoiceIdentity fromCode;
        bool bTwo = false;
        for (const QString& strCode : codes)
        {
            DwInvoiceIdentity identity;
            if (!InvoiceIdentity::ParseQrPayload(strCode, identity))
            {
                if (!unread.contains(strCode))
                    unread.push_back(strCode);
                continue;
            }
            if (fromCode.IsKnown() && fromCode.Key() != identity.Key())
                bTwo = true;
            else if (!fromCode.IsKnown())
                fromCode = identity;
        }
        if (bTwo)
            continue;
        const DwInvoiceIdentity fromText = InvoiceIdentity::FromPrintedText(words);
        QStringList disagreeing;
        const DwInvoiceIdentity identity = InvoiceIdentity::Reconcile(fromCode, fromText, &disagreeing);
        if (!identity.IsKnown())
            continue;
        for (const QString& strField : disagreeing)
            Note(pContext, strPath, QvCode::InvoiceFieldsDisagree,
                 ReaderText(IDS_INVOICE_FIELDS_DISAGREE).arg(FieldName(strField)));
        noteUnread();
        return identity;
    }
    noteUnread();
    return DwInvoiceIdentity();
}

void ReadPdfInvoicePageAhead(const std::shared_ptr<CPdfSource>& source, const std::function<bool()>& fnStop)
{
    // An OFD invoice names itself in its tags; its pages are read, if at all, where it is taken.
    if (!source || !s_bRead || source->IsOfd() || source->GetPageCount() < 1)
        return;
    PageAhead ahead;
    ahead.m_source = source;
    ahead.m_dDpi = HasPictureCode(source->GetPictureCodes(0)) ? 0 : kCodeDpi;
    if (source->ReadInvoicePage(0, ahead.m_dDpi, ahead.m_codes, ahead.m_words, fnStop) !=
            EPdfDrawEnd::Drawn ||
        fnStop())
        return;
    std::lock_guard lock(s_aheadMutex);
    for (auto it = s_ahead.begin(); it != s_ahead.end();)
        it = it->second.m_source.expired() ? s_ahead.erase(it) : std::next(it);
    s_ahead[source.get()] = std::move(ahead);
}

DwInvoiceIdentity OfdInvoiceIdentity(const std::map<QString, QString>& fields)
{
    const OfdInvoiceTags tags = OfdInvoiceTagsOf(fields);
    // Issuers write digits with spaces between their groups.
    const auto digits = [](const QString& strText, std::initializer_list<int> lengths)
    {
        // By hand: this runs for every OFD invoice taken in, and a pattern built here was compiled each time.
        QString strDigits;
        strDigits.reserve(strText.size());
        for (const QChar c : strText)
        {
            if (c.isSpace() || c.unicode() == 0x180E)
                continue;
            if (c < u'0' || c > u'9')
                return QString();
            strDigits.append(c);
        }
        for (int nLength : lengths)
        {
            if (strDigits.size() == nLength)
                return strDigits;
        }
        return QString();
    };
    DwInvoiceIdentity identity;
    identity.m_strNumber = digits(tags.m_strNumber, {8, 20});
    if (!identity.IsKnown())
        return DwInvoiceIdentity();
    identity.m_strSource = QString::fromLatin1(InvoiceIdentity::kSourceOfd);
    identity.m_strType = digits(tags.m_strType, {2});
    identity.m_strCode = digits(tags.m_strCode, {10, 12});
    identity.m_strCheck = digits(tags.m_strCheck, {20});
    static const QRegularExpression s_date(QStringLiteral("^\\s*(\\d{4})\\D{0,3}(\\d{1,2})\\D{0,3}(\\d{1,2})"));
    if (const QRegularExpressionMatch match = s_date.match(tags.m_strDate); match.hasMatch())
    {
        const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        if (date.isValid())
            identity.m_date = date;
    }
    identity.m_strSellerName = tags.m_strSellerName.simplified();
    identity.m_strSellerTaxId = InvoiceIdentity::TaxIdOf(tags.m_strSellerTaxId.trimmed());
    int64_t nCents = 0;
    if (!tags.m_strAmount.isEmpty() && InvoiceIdentity::ParseAmount(tags.m_strAmount.trimmed(), nCents))
    {
        identity.m_nAmountCents = nCents;
        identity.m_bAmount = true;
        identity.m_bRedLetter = nCents < 0;
    }
    return identity;
}
