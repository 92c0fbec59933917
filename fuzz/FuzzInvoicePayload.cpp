// The invoice identity readers on arbitrary text: the QR payload parser, the printed-field reader and the
// stored form. What the parser accepts formats back to a payload it reads the same, and what is stored
// reads back the same; the printed-field reader gives a number only with a code that fits it, and a seller
// whose fields hold as one.
#include "morrowfen/invoice/InvoiceIdentity.h"

#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const QString strText = QString::fromUtf8(reinterpret_cast<const char*>(pData),
                                              static_cast<qsizetype>(std::min<size_t>(nSize, 4096)));

    DwInvoiceIdentity identity;
    QString strWhy;
    if (InvoiceIdentity::ParseQrPayload(strText, identity, &strWhy))
    {
        if (!identity.IsKnown() || !strWhy.isEmpty())
            std::abort();
        DwInvoiceIdentity again;
        if (!InvoiceIdentity::ParseQrPayload(InvoiceIdentity::FormatQrPayload(identity), again) ||
            again != identity)
            std::abort();
        if (InvoiceIdentity::FromStored(InvoiceIdentity::ToStored(identity)) != identity)
            std::abort();
    }
    else if (identity.IsKnown() || strWhy.isEmpty())
        std::abort();

    // The same text as a page: one word per blank-separated piece, one line per line.
    std::vector<DwInvoiceWord> words;
    const QStringList lines = strText.split(u'\n');
    for (qsizetype nLine = 0; nLine < lines.size() && nLine < 64; ++nLine)
    {
        const QStringList pieces = lines[nLine].split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < pieces.size() && i < 64; ++i)
            words.push_back(
                {pieces[i], QRectF(10.0 * static_cast<double>(i), 5.0 * static_cast<double>(nLine), 8, 4)});
    }
    const DwInvoiceIdentity printed = InvoiceIdentity::FromPrintedText(words);
    if (printed.IsKnown())
    {
        const bool bDigital = printed.m_strNumber.size() == 20;
        if (bDigital != printed.m_strCode.isEmpty() || (!bDigital && printed.m_strNumber.size() != 8))
            std::abort();
        // The stored line leaves the seller to the fields beside it.
        DwInvoiceIdentity withoutSeller = printed;
        withoutSeller.m_strSellerName.clear();
        withoutSeller.m_strSellerTaxId.clear();
        if (InvoiceIdentity::FromStored(InvoiceIdentity::ToStored(printed)) != withoutSeller)
            std::abort();
    }
    // The seller's fields: a name never runs over a line nor starts or ends with a blank, a taxpayer id
    // reads as one.
    QString strSeller, strSellerTaxId;
    InvoiceIdentity::PrintedSeller(words, strSeller, strSellerTaxId);
    if (strSeller.contains(u'\n') || strSeller != strSeller.trimmed() ||
        (!strSellerTaxId.isEmpty() && InvoiceIdentity::TaxIdOf(strSellerTaxId) != strSellerTaxId))
        std::abort();
    if (printed.IsKnown() &&
        (printed.m_strSellerName != strSeller || printed.m_strSellerTaxId != strSellerTaxId))
        std::abort();
    const DwInvoiceIdentity stored = InvoiceIdentity::FromStored(strText);
    if (stored.IsKnown() && InvoiceIdentity::FromStored(InvoiceIdentity::ToStored(stored)) != stored)
        std::abort();
    return 0;
}
