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
        const bool bPictureCode = std::any_of(codes.begin(), codes.end(),
                                              [](const QString& strCode)
                                              {
                                                  DwInvoiceIdentity identity;
                                                  return InvoiceIdentity::ParseQrPayload(strCode, identity);
                                              });
        if (bPictureCode)
        {
            std::vector<QString> none;
            if (source.ReadInvoicePage(nPage, 0, none, words, fnCancelled) != EPdfDrawEnd::Drawn)
                words.clear();
        }
        else
        {
            std::vector<QString> drawn;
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

DwInvoiceIdentity OfdInvoiceIdentity(const std::map<QString, QString>& fields)
{
    const OfdInvoiceTags tags = OfdInvoiceTagsOf(fields);
    // Issuers write digits with spaces between their groups.
    const auto digits = [](const QString& strText, std::initializer_list<int> lengths)
    {
        QString strDigits = strText;
        strDigits.remove(QRegularExpression(QStringLiteral("\\s")));
        static const QRegularExpression s_digitsOnly(QStringLiteral("^[0-9]+$"));
        for (int nLength : lengths)
        {
            if (strDigits.size() == nLength && s_digitsOnly.match(strDigits).hasMatch())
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
    int64_t nCents = 0;
    if (!tags.m_strAmount.isEmpty() && InvoiceIdentity::ParseAmount(tags.m_strAmount.trimmed(), nCents))
    {
        identity.m_nAmountCents = nCents;
        identity.m_bAmount = true;
        identity.m_bRedLetter = nCents < 0;
    }
    return identity;
}
