#include "morrowfen/invoice/InvoiceIdentity.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace
{
bool AllDigits(const QString& strText)
{
    return std::all_of(strText.begin(), strText.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool IsCode(const QString& strText)
{
    return AllDigits(strText) && (strText.size() == 10 || strText.size() == 12);
}

bool IsNumber(const QString& strText)
{
    return AllDigits(strText) && (strText.size() == 8 || strText.size() == 20);
}

// An 8-digit number is one invoice only together with its code; a 20-digit one stands alone.
bool NumberFitsCode(const QString& strCode, const QString& strNumber)
{
    return strNumber.size() == 20 ? strCode.isEmpty() : !strCode.isEmpty();
}

QDate DateOf(const QString& strDigits)
{
    if (strDigits.size() != 8 || !AllDigits(strDigits))
        return QDate();
    return QDate(strDigits.left(4).toInt(), strDigits.mid(4, 2).toInt(), strDigits.mid(6, 2).toInt());
}

bool Fail(QString* pWhy, const char* pReason)
{
    if (pWhy)
        *pWhy = QString::fromLatin1(pReason);
    return false;
}
} // namespace

QString DwInvoiceIdentity::Key() const
{
    if (m_strNumber.isEmpty())
        return QString();
    return m_strCode.isEmpty() ? m_strNumber : m_strCode + u'-' + m_strNumber;
}

QString DwInvoiceIdentity::CancelledKey() const
{
    if (m_strCancelledNumber.isEmpty())
        return QString();
    return m_strCancelledCode.isEmpty() ? m_strCancelledNumber
                                        : m_strCancelledCode + u'-' + m_strCancelledNumber;
}

QString DwInvoiceIdentity::AmountText() const
{
    if (!m_bAmount)
        return QString();
    const int64_t nAbs = m_nAmountCents < 0 ? -m_nAmountCents : m_nAmountCents;
    return QStringLiteral("%1%2.%3")
        .arg(m_nAmountCents < 0 ? QStringLiteral("-") : QString())
        .arg(nAbs / 100)
        .arg(static_cast<int>(nAbs % 100), 2, 10, QLatin1Char('0'));
}

QString DwInvoiceIdentity::DateText() const
{
    return m_date.isValid() ? m_date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

bool DwInvoiceIdentity::operator==(const DwInvoiceIdentity& other) const
{
    return m_strType == other.m_strType && m_strCode == other.m_strCode && m_strNumber == other.m_strNumber &&
           m_date == other.m_date && m_bAmount == other.m_bAmount &&
           (!m_bAmount || m_nAmountCents == other.m_nAmountCents) && m_strCheck == other.m_strCheck &&
           m_strSource == other.m_strSource && m_bRedLetter == other.m_bRedLetter &&
           m_strCancelledCode == other.m_strCancelledCode &&
           m_strCancelledNumber == other.m_strCancelledNumber && m_strSellerName == other.m_strSellerName &&
           m_strSellerTaxId == other.m_strSellerTaxId;
}

namespace InvoiceIdentity
{
bool ParseAmount(const QString& strText, int64_t& nCents)
{
    QString str = strText.trimmed();
    bool bNegative = false;
    if (str.startsWith(u'-'))
    {
        bNegative = true;
        str.remove(0, 1);
    }
    if (str.startsWith(u'¥') || str.startsWith(u'￥'))
        str.remove(0, 1);
    if (!bNegative && str.startsWith(u'-'))
    {
        bNegative = true;
        str.remove(0, 1);
    }
    const qsizetype nPoint = str.indexOf(u'.');
    QString strWhole = nPoint < 0 ? str : str.left(nPoint);
    const QString strFraction = nPoint < 0 ? QString() : str.mid(nPoint + 1);
    // Grouping commas only between groups of three.
    if (strWhole.contains(u','))
    {
        const QStringList groups = strWhole.split(u',');
        for (qsizetype i = 0; i < groups.size(); ++i)
        {
            if (groups[i].isEmpty() || groups[i].size() > 3 || (i > 0 && groups[i].size() != 3))
                return false;
        }
        strWhole.remove(u',');
    }
    if (strWhole.isEmpty() || strWhole.size() > 15 || !AllDigits(strWhole) ||
        (nPoint >= 0 && (strFraction.isEmpty() || strFraction.size() > 2 || !AllDigits(strFraction))))
        return false;
    int64_t nValue = strWhole.toLongLong() * 100;
    if (!strFraction.isEmpty())
        nValue += strFraction.size() == 1 ? strFraction.toInt() * 10 : strFraction.toInt();
    nCents = bNegative ? -nValue : nValue;
    return true;
}

bool ParseQrPayload(const QString& strPayload, DwInvoiceIdentity& identity, QString* pWhy)
{
    identity = DwInvoiceIdentity();
    // Some readers hand the text over with a line end or blanks around it.
    const QString strText = strPayload.trimmed();
    if (strText.size() > 512)
        return Fail(pWhy, "payload too long");
    const QStringList fields = strText.split(u',');
    if (fields.size() < 7)
        return Fail(pWhy, "too few fields");
    const QString strVersion = fields[0].trimmed();
    const QString strType = fields[1].trimmed();
    const QString strCode = fields[2].trimmed();
    const QString strNumber = fields[3].trimmed();
    const QString strAmount = fields[4].trimmed();
    const QString strDate = fields[5].trimmed();
    const QString strCheck = fields[6].trimmed();
    if (strVersion.size() != 2 || !AllDigits(strVersion))
        return Fail(pWhy, "bad version");
    if (strType.size() != 2 || !AllDigits(strType))
        return Fail(pWhy, "bad type");
    if (!strCode.isEmpty() && !IsCode(strCode))
        return Fail(pWhy, "bad code");
    if (!IsNumber(strNumber))
        return Fail(pWhy, "bad number");
    if (!NumberFitsCode(strCode, strNumber))
        return Fail(pWhy, "number does not fit the code");
    int64_t nCents = 0;
    const bool bAmount = !strAmount.isEmpty();
    // The code writes the amount plainly: no currency sign, no grouping.
    if (bAmount && (strAmount.contains(u',') || strAmount.contains(u'¥') || !ParseAmount(strAmount, nCents)))
        return Fail(pWhy, "bad amount");
    const QDate date = DateOf(strDate);
    if (!date.isValid())
        return Fail(pWhy, "bad date");
    if (!strCheck.isEmpty() && (!AllDigits(strCheck) || strCheck.size() > 20))
        return Fail(pWhy, "bad check code");
    identity.m_strType = strType;
    identity.m_strCode = strCode;
    identity.m_strNumber = strNumber;
    identity.m_date = date;
    identity.m_bAmount = bAmount;
    identity.m_nAmountCents = nCents;
    identity.m_strCheck = strCheck;
    identity.m_strSource = QString::fromLatin1(kSourceQr);
    identity.m_bRedLetter = bAmount && nCents < 0;
    return true;
}

QString FormatQrPayload(const DwInvoiceIdentity& identity)
{
    return QStringLiteral("01,%1,%2,%3,%4,%5,%6,,")
        .arg(identity.m_strType, identity.m_strCode, identity.m_strNumber, identity.AmountText(),
             identity.m_date.isValid() ? identity.m_date.toString(QStringLiteral("yyyyMMdd")) : QString(),
             identity.m_strCheck);
}

namespace
{
// A word's place as read: along its line and across the lines, where it starts, its extent across.
struct Placed
{
    const DwInvoiceWord* m_pWord;
    double m_dAcross, m_dStart, m_dHeight;
};

// The words in reading order: lines from the first, words from the start of each, one blank between
// words. A turned page is read in the direction most of its text runs in.
QString ReadingText(const std::vector<DwInvoiceWord>& words)
{
    int nVotes[4] = {0, 0, 0, 0}; // right, down, left, up
    for (const DwInvoiceWord& word : words)
    {
        const QPointF& d = word.m_direction;
        const int nWay = std::abs(d.x()) >= std::abs(d.y()) ? (d.x() >= 0 ? 0 : 2) : (d.y() >= 0 ? 1 : 3);
        nVotes[nWay] += static_cast<int>(word.m_strText.size());
    }
    const auto nWay = std::max_element(std::begin(nVotes), std::end(nVotes)) - std::begin(nVotes);
    const QPointF directions[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const QPointF d = directions[nWay];
    // Lines follow one another a quarter turn clockwise from the direction they run in (y down).
    const QPointF n(-d.y(), d.x());
    std::vector<Placed> sorted;
    for (const DwInvoiceWord& word : words)
    {
        const QPointF c = word.m_rc.center();
        const double dAlongExtent =
            std::abs(d.x()) * word.m_rc.width() + std::abs(d.y()) * word.m_rc.height();
        const double dAcrossExtent =
            std::abs(n.x()) * word.m_rc.width() + std::abs(n.y()) * word.m_rc.height();
        const double dAlong = c.x() * d.x() + c.y() * d.y();
        sorted.push_back({&word, c.x() * n.x() + c.y() * n.y(), dAlong - dAlongExtent / 2, dAcrossExtent});
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Placed& a, const Placed& b) { return a.m_dAcross < b.m_dAcross; });
    std::vector<std::vector<Placed>> lines;
    double dLineAcross = 0, dLineHeight = 0;
    for (const Placed& placed : sorted)
    {
        const double dHeight = std::max(placed.m_dHeight, 1e-9);
        if (lines.empty() || std::abs(placed.m_dAcross - dLineAcross) > 0.5 * std::min(dHeight, dLineHeight))
        {
            lines.emplace_back();
            dLineAcross = placed.m_dAcross;
            dLineHeight = dHeight;
        }
        lines.back().push_back(placed);
    }
    QString strText;
    for (std::vector<Placed>& line : lines)
    {
        std::stable_sort(line.begin(), line.end(),
                         [](const Placed& a, const Placed& b) { return a.m_dStart < b.m_dStart; });
        for (std::size_t i = 0; i < line.size(); ++i)
        {
            if (i > 0)
                strText += u' ';
            strText += line[i].m_pWord->m_strText;
        }
        strText += u'\n';
    }
    return strText;
}

// The one value every match of the pattern gives (its capture groups joined, blanks dropped); empty when
// none matches or two matches differ.
QString OneValue(const QString& strText, const QRegularExpression& pattern)
{
    QString strValue;
    QRegularExpressionMatchIterator it = pattern.globalMatch(strText);
    while (it.hasNext())
    {
        const QRegularExpressionMatch match = it.next();
        QString strFound;
        for (int i = 1; i <= pattern.captureCount(); ++i)
            strFound += match.captured(i);
        strFound.remove(u' ');
        strFound.remove(u'\n');
        if (strValue.isEmpty())
            strValue = strFound;
        else if (strValue != strFound)
            return QString();
    }
    return strValue;
}

// Pages set in a CJK font may print their figures in full-width forms ("２６１１９", "５６．５０"): read as
// the digits, point and sign they stand for, so that a value is the one its code gives.
QString PlainFigures(QString strText)
{
    for (QChar& c : strText)
    {
        if (c.isDigit())
            c = QChar(u'0' + c.digitValue());
        else if (c == u'\uFF0E')
            c = u'.';
        else if (c == u'\uFF0D')
            c = u'-';
    }
    return strText;
}

QRegularExpression Pattern(const char16_t* pPattern)
{
    return QRegularExpression(QString::fromUtf16(pPattern), QRegularExpression::UseUnicodePropertiesOption);
}
} // namespace

DwInvoiceIdentity FromPrintedText(const std::vector<DwInvoiceWord>& words)
{
    static const QRegularExpression s_code =
        Pattern(u"(?<!正数)发\\s*票\\s*代\\s*码[\\s:：]*(\\d{12}|\\d{10})(?!\\d)");
    static const QRegularExpression s_number =
        Pattern(u"(?<!蓝字数电)发\\s*票\\s*号\\s*码[\\s:：]*(\\d{20}|\\d{8})(?!\\d)");
    static const QRegularExpression s_date = Pattern(
        u"开\\s*票\\s*日\\s*期[\\s:：]*(\\d{4})\\s*[年-]\\s*(\\d{1,2})\\s*[月-]\\s*(\\d{1,2})\\s*日?");
    static const QRegularExpression s_check = Pattern(u"校\\s*验\\s*码[\\s:：]*((?:\\d ?){19}\\d)(?!\\d)");
    static const QRegularExpression s_amount =
        Pattern(u"(?<!价税)合\\s*计[\\s:：]*[¥￥]?\\s*(-?[¥￥]?\\s*[\\d,]+(?:\\.\\d{1,2})?)");
    // The invoice a red-letter one cancels has labels of its own that end as the invoice's own do, and a
    // page may split them into words anywhere ("被红冲蓝字数电 发票号码：…").
    static const QRegularExpression s_cancelledOld =
        Pattern(u"对\\s*应\\s*正\\s*数\\s*发\\s*票\\s*代\\s*码[\\s:：]*(\\d{12}|\\d{10})\\s*号\\s*码[\\s:：]*"
                u"(\\d{8})(?!\\d)");
    static const QRegularExpression s_cancelledCode =
        Pattern(u"(?:被\\s*红\\s*冲\\s*)?蓝\\s*字\\s*(?:增\\s*值\\s*税\\s*)?(?:专\\s*用\\s*|普\\s*通\\s*)?"
                u"发\\s*票\\s*代\\s*码[\\s:：]*(\\d{12}|\\d{10})(?!\\d)");
    static const QRegularExpression s_cancelledNumber =
        Pattern(u"(?:被\\s*红\\s*冲\\s*)?蓝\\s*字\\s*(?:数\\s*电\\s*|全\\s*电\\s*)?(?:增\\s*值\\s*税\\s*)?"
                u"(?:专\\s*用\\s*|普\\s*通\\s*)?发\\s*票\\s*号\\s*码[\\s:：]*(\\d{20}|\\d{8})(?!\\d)");

    DwInvoiceIdentity identity;
    const QString strText = PlainFigures(ReadingText(words));
    // The invoice's own fields are read where the cancelled one's are not.
    QString strOwn = strText;
    for (const QRegularExpression* pCancelled : {&s_cancelledOld, &s_cancelledCode, &s_cancelledNumber})
    {
        QRegularExpressionMatchIterator it = pCancelled->globalMatch(strOwn);
        std::vector<std::pair<qsizetype, qsizetype>> spans;
        while (it.hasNext())
        {
            const QRegularExpressionMatch match = it.next();
            spans.emplace_back(match.capturedStart(), match.capturedLength());
        }
        for (const auto& [nStart, nLength] : spans)
            strOwn.replace(nStart, nLength, QString(nLength, u' '));
    }
    const QString strNumber = OneValue(strOwn, s_number);
    const QString strCode = OneValue(strOwn, s_code);
    if (strNumber.isEmpty() || !NumberFitsCode(strCode, strNumber))
        return identity;
    identity.m_strCode = strCode;
    identity.m_strNumber = strNumber;
    identity.m_strSource = QString::fromLatin1(kSourceText);
    const QString strDate = OneValue(strText, s_date);
    {
        // Joined as digits: the month and day may come without their leading zero.
        QRegularExpressionMatch match = s_date.match(strText);
        if (!strDate.isEmpty() && match.hasMatch())
            identity.m_date =
                QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    }
    identity.m_strCheck = OneValue(strText, s_check);
    int64_t nCents = 0;
    const QString strAmount = OneValue(strText, s_amount);
    if (!strAmount.isEmpty() && ParseAmount(strAmount, nCents))
    {
        identity.m_bAmount = true;
        identity.m_nAmountCents = nCents;
    }
    const QString strOld = OneValue(strText, s_cancelledOld);
    const QString strCancelledCode = OneValue(strText, s_cancelledCode);
    const QString strCancelledNumber = OneValue(strText, s_cancelledNumber);
    if (strOld.size() == 18 || strOld.size() == 20)
    {
        identity.m_strCancelledCode = strOld.left(strOld.size() - 8);
        identity.m_strCancelledNumber = strOld.right(8);
    }
    else if (!strCancelledNumber.isEmpty() && NumberFitsCode(strCancelledCode, strCancelledNumber))
    {
        identity.m_strCancelledCode = strCancelledCode;
        identity.m_strCancelledNumber = strCancelledNumber;
    }
    identity.m_bRedLetter = (identity.m_bAmount && identity.m_nAmountCents < 0) ||
                            !identity.m_strCancelledNumber.isEmpty() || strText.contains(u"红字");
    PrintedSeller(words, identity.m_strSellerName, identity.m_strSellerTaxId);
    return identity;
}

DwInvoiceIdentity Reconcile(const DwInvoiceIdentity& fromCode, const DwInvoiceIdentity& fromText,
                            QStringList* pDisagreeing)
{
    if (pDisagreeing)
        pDisagreeing->clear();
    if (!fromCode.IsKnown())
        return fromText;
    DwInvoiceIdentity identity = fromCode;
    if (!fromText.IsKnown())
        return identity;
    const auto note = [&](bool bDiffers, const char* pField)
    {
        if (bDiffers && pDisagreeing)
            pDisagreeing->push_back(QString::fromLatin1(pField));
    };
    note(fromText.m_strCode != fromCode.m_strCode, "code");
    note(fromText.m_strNumber != fromCode.m_strNumber, "number");
    note(fromText.m_date.isValid() && fromCode.m_date.isValid() && fromText.m_date != fromCode.m_date,
         "date");
    note(fromText.m_bAmount && fromCode.m_bAmount && fromText.m_nAmountCents != fromCode.m_nAmountCents,
         "amount");
    note(!fromText.m_strCheck.isEmpty() && !fromCode.m_strCheck.isEmpty() &&
             fromText.m_strCheck != fromCode.m_strCheck,
         "check");
    // What the code does not carry, from the text of the same invoice only.
    if (fromText.Key() == fromCode.Key())
    {
        if (identity.m_strCheck.isEmpty())
            identity.m_strCheck = fromText.m_strCheck;
        identity.m_strCancelledCode = fromText.m_strCancelledCode;
        identity.m_strCancelledNumber = fromText.m_strCancelledNumber;
        identity.m_bRedLetter = identity.m_bRedLetter || fromText.m_bRedLetter;
        // The code carries no seller.
        identity.m_strSellerName = fromText.m_strSellerName;
        identity.m_strSellerTaxId = fromText.m_strSellerTaxId;
    }
    return identity;
}

QString ToStored(const DwInvoiceIdentity& identity)
{
    if (!identity.IsKnown())
        return QString();
    return QStringList{QStringLiteral("1"),
                       identity.m_strType,
                       identity.m_strCode,
                       identity.m_strNumber,
                       identity.m_date.isValid() ? identity.m_date.toString(QStringLiteral("yyyyMMdd"))
                                                 : QString(),
                       identity.AmountText(),
                       identity.m_strCheck,
                       identity.m_strSource,
                       identity.m_bRedLetter ? QStringLiteral("1") : QStringLiteral("0"),
                       identity.m_strCancelledCode,
                       identity.m_strCancelledNumber}
        .join(u';');
}

DwInvoiceIdentity FromStored(const QString& strStored)
{
    DwInvoiceIdentity identity;
    const QStringList fields = strStored.split(u';');
    // Later versions may add fields after these.
    if (fields.size() < 11 || fields[0] != QLatin1String("1"))
        return identity;
    const QString& strType = fields[1];
    const QString& strCode = fields[2];
    const QString& strNumber = fields[3];
    const QString& strSource = fields[7];
    int64_t nCents = 0;
    if ((!strType.isEmpty() && (strType.size() != 2 || !AllDigits(strType))) ||
        (!strCode.isEmpty() && !IsCode(strCode)) || !IsNumber(strNumber) ||
        (!fields[4].isEmpty() && !DateOf(fields[4]).isValid()) ||
        (!fields[5].isEmpty() && !ParseAmount(fields[5], nCents)) || !AllDigits(fields[6]) ||
        (strSource != QLatin1String(kSourceQr) && strSource != QLatin1String(kSourceText) &&
         strSource != QLatin1String(kSourceOfd)) ||
        (fields[8] != QLatin1String("0") && fields[8] != QLatin1String("1")) ||
        (!fields[9].isEmpty() && !IsCode(fields[9])) || (!fields[10].isEmpty() && !IsNumber(fields[10])))
        return identity;
    identity.m_strType = strType;
    identity.m_strCode = strCode;
    identity.m_strNumber = strNumber;
    identity.m_date = DateOf(fields[4]);
    identity.m_bAmount = !fields[5].isEmpty();
    identity.m_nAmountCents = nCents;
    identity.m_strCheck = fields[6];
    identity.m_strSource = strSource;
    identity.m_bRedLetter = fields[8] == QLatin1String("1");
    identity.m_strCancelledCode = fields[9];
    identity.m_strCancelledNumber = fields[10];
    return identity;
}
} // namespace InvoiceIdentity

std::vector<size_t> InvoiceIdentity::SortOrder(const std::vector<DwInvoiceIdentity>& identities, int nKey)
{
    std::vector<size_t> order(identities.size());
    std::iota(order.begin(), order.end(), size_t{0});
    auto has = [&](const DwInvoiceIdentity& id)
    {
        switch (nKey)
        {
        case eSortNumber:
            return id.IsKnown();
        case eSortDate:
            return id.IsKnown() && id.m_date.isValid();
        case eSortAmount:
            return id.IsKnown() && id.m_bAmount;
        default:
            return false;
        }
    };
    // Invoice numbers are digits of 8 or 20 places; the shorter number is the smaller.
    auto less = [&](const DwInvoiceIdentity& a, const DwInvoiceIdentity& b)
    {
        switch (nKey)
        {
        case eSortNumber:
            return a.m_strNumber.size() != b.m_strNumber.size() ? a.m_strNumber.size() < b.m_strNumber.size()
                                                                : a.m_strNumber < b.m_strNumber;
        case eSortDate:
            return a.m_date < b.m_date;
        default:
            return a.m_nAmountCents < b.m_nAmountCents;
        }
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t i, size_t j)
                     {
                         const DwInvoiceIdentity& a = identities[i];
                         const DwInvoiceIdentity& b = identities[j];
                         const bool bA = has(a), bB = has(b);
                         if (bA != bB)
                             return bA;
                         return bA && less(a, b);
                     });
    return order;
}
