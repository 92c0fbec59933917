#include "quillstone/reader/PdfInvoiceIdentity.h"

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/ReaderTexts.h"

#include <QFileInfo>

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
