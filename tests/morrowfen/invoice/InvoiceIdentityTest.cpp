/*
 * Tests how an invoice is identified, from a QR payload or from the words printed on its page, and
 * what is then done with that identity. Both ways fill the same DwInvoiceIdentity; Reconcile
 * merges the two with the code taking precedence, the stored form has to give it back unchanged,
 * and SortOrder arranges a list of them. The common thread is refusal: input that is malformed or
 * ambiguous must leave the identity unknown, not partly filled or guessed.
 */
#include "morrowfen/invoice/InvoiceIdentity.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// For a refused payload key, amount and date are expected empty, which checks that nothing read
// before the refusal is left in the identity. The payload is UTF-16, so that it can hold
// full-width digits.
struct PayloadCase
{
    const char* name;
    const char16_t* payload;
    bool bParsed;
    const char* key;
    const char* amount;
    const char* date;
    bool bRedLetter;
};

// The commas separate, from the third field on, code, number, amount, date, check code and hash.
// An 8-digit number needs a code of 10 or 12 digits and gives the key code-number; a 20-digit
// number must come without a code and is the key itself. The grouped amount fails because its
// comma splits the field: 1 becomes the amount and 000.00 stands where the date belongs.
const PayloadCase kPayloads[] = {
    {"old format", u"01,10,044031900111,12345678,100.00,20261130,12345678901234567890,A1B2,", true,
     "044031900111-12345678", "100.00", "2026-11-30", false},
    {"fully digital, empty fields", u"01,32,,26442000000012345678,113.00,20261130,,8F3C,", true,
     "26442000000012345678", "113.00", "2026-11-30", false},
    {"ten-digit code, no hash, no closing comma", u"01,01,4403190011,00000001,5,20260101,", true,
     "4403190011-00000001", "5.00", "2026-01-01", false},
    {"red letter", u"01,04,044031900111,87654321,-100.50,20261201,,77AA,", true, "044031900111-87654321",
     "-100.50", "2026-12-01", true},
    {"line end from the reader", u"01,10,044031900111,12345678,1.5,20261130,,AB,\r\n", true,
     "044031900111-12345678", "1.50", "2026-11-30", false},
    {"empty amount", u"01,10,044031900111,12345678,,20261130,,AB,", true, "044031900111-12345678", "",
     "2026-11-30", false},
    {"a web address", u"https://inv-veri.example/verify?id=1", false, "", "", "", false},
    {"too few fields", u"01,10,044031900111,12345678,100.00", false, "", "", "", false},
    {"eight digits without code", u"01,10,,12345678,100.00,20261130,,AB,", false, "", "", "", false},
    {"twenty digits with a code", u"01,32,044031900111,26442000000012345678,1.00,20261130,,AB,", false, "",
     "", "", false},
    {"nine-digit number", u"01,10,044031900111,123456789,100.00,20261130,,AB,", false, "", "", "", false},
    {"eleven-digit code", u"01,10,04403190011,12345678,100.00,20261130,,AB,", false, "", "", "", false},
    {"no such day", u"01,10,044031900111,12345678,100.00,20260230,,AB,", false, "", "", "", false},
    {"three decimals", u"01,10,044031900111,12345678,100.001,20261130,,AB,", false, "", "", "", false},
    {"grouped amount", u"01,10,044031900111,12345678,1,000.00,20261130,,AB,", false, "", "", "", false},
    {"letters in the number", u"01,10,044031900111,1234567A,100.00,20261130,,AB,", false, "", "", "", false},
    {"letters in the check code", u"01,10,044031900111,12345678,100.00,20261130,1234X,AB,", false, "", "", "",
     false},
    {"full-width digits", u"01,10,044031900111,１２３４５６７８,100.00,20261130,,AB,", false, "", "", "",
     false},
};

TEST(InvoiceIdentityTest, ParsesPayloadsAndRefusesWhatDoesNotHold)
{
    for (const PayloadCase& c : kPayloads)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so a value left from the case before cannot pass as a result.
        DwInvoiceIdentity identity;
        QString strWhy;
        const bool bParsed =
            InvoiceIdentity::ParseQrPayload(QString::fromUtf16(c.payload), identity, &strWhy);
        EXPECT_EQ(bParsed, c.bParsed) << strWhy.toStdString();
        EXPECT_EQ(identity.Key(), QString::fromLatin1(c.key));
        EXPECT_EQ(identity.AmountText(), QString::fromLatin1(c.amount));
        EXPECT_EQ(identity.DateText(), QString::fromLatin1(c.date));
        EXPECT_EQ(identity.m_bRedLetter, c.bRedLetter);
        // The reason is filled exactly when the payload is refused; callers may rely on its being
        // empty after success.
        EXPECT_EQ(strWhy.isEmpty(), bParsed);
        if (bParsed)
        {
            EXPECT_EQ(identity.m_strSource, QStringLiteral("qr"));
            DwInvoiceIdentity again;
            // Formatting and parsing again must give an equal identity, also for the cases with an
            // empty code, check code or amount. The reason argument can be left out.
            ASSERT_TRUE(InvoiceIdentity::ParseQrPayload(InvoiceIdentity::FormatQrPayload(identity), again));
            EXPECT_EQ(again, identity);
        }
    }
}

TEST(InvoiceIdentityTest, AmountsAsPrinted)
{
    // One decimal means tenths, so 1,234.5 is 123450 cents. Grouping commas must stand before
    // three digits, and at least one digit is needed on both sides of a point. Fifteen digits
    // before the point are the limit: the last value fits 64 bits but is beyond what a double
    // holds exactly, so going through floating point would round it.
    const struct
    {
        const char16_t* text;
        bool bRead;
        int64_t nCents;
    } cases[] = {
        {u"100.00", true, 10000},
        {u"¥1,234.5", true, 123450},
        {u"-¥88.08", true, -8808},
        {u"￥0.07", true, 7},
        {u"12", true, 1200},
        {u"1,23.00", false, 0},
        {u"1.", false, 0},
        {u".5", false, 0},
        {u"1e3", false, 0},
        {u"", false, 0},
        {u"1234567890123456", false, 0},
        {u"999999999999999.99", true, 99999999999999999},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        // Starts at a value that no case expects, so a success that sets nothing is noticed. After
        // a refusal the content is not checked.
        int64_t nCents = -1;
        EXPECT_EQ(InvoiceIdentity::ParseAmount(QString::fromUtf16(c.text), nCents), c.bRead);
        if (c.bRead)
        {
            EXPECT_EQ(nCents, c.nCents);
        }
    }
}

// Words laid out as on an invoice: label and value apart or together, lines by their height.
std::vector<DwInvoiceWord> Page(const std::vector<std::vector<QString>>& lines)
{
    std::vector<DwInvoiceWord> words;
    double dY = 10;
    for (const std::vector<QString>& line : lines)
    {
        // Words are placed from the right, 30 apart and 25 wide: the last one of a line starts at
        // 120, the one before it at 90, and so on. Four words therefore begin at 30, 60, 90 and
        // 120.
        double dX = 150;
        // Given right to left, so that reading order has to be made.
        for (auto it = line.rbegin(); it != line.rend(); ++it)
        {
            dX -= 30;
            words.push_back({*it, QRectF(dX, dY + (dX > 60 ? 0.4 : 0), 25, 3.5)});
        }
        dY += 6;
    }
    return words;
}

TEST(InvoiceIdentityTest, ReadsPrintedFieldsAndRefusesToGuess)
{
    // An old-format page with three amounts. The one wanted is the total before tax, whose label
    // is split into two words here; the tax beside it and the grand total below, whose label
    // contains the same two characters, must not be taken for it.
    const std::vector<DwInvoiceWord> old = Page(
        {{QStringLiteral("发票代码："), QStringLiteral("044031900111")},
         {QStringLiteral("发票号码:12345678")},
         {QStringLiteral("开票日期："), QStringLiteral("2026年1月5日")},
         {QStringLiteral("校验码："), QStringLiteral("12345 67890 12345 67890")},
         {QStringLiteral("合"), QStringLiteral("计"), QStringLiteral("¥100.00"), QStringLiteral("¥13.00")},
         {QStringLiteral("价税合计（小写）"), QStringLiteral("¥113.00")}});
    DwInvoiceIdentity identity = InvoiceIdentity::FromPrintedText(old);
    EXPECT_EQ(identity.Key(), QStringLiteral("044031900111-12345678"));
    // Month and day are printed with one digit each and come out with two.
    EXPECT_EQ(identity.DateText(), QStringLiteral("2026-01-05"));
    // Printed in groups of five; the blanks between them are dropped.
    EXPECT_EQ(identity.m_strCheck, QStringLiteral("12345678901234567890"));
    EXPECT_EQ(identity.AmountText(), QStringLiteral("100.00"));
    EXPECT_EQ(identity.m_strSource, QStringLiteral("text"));
    EXPECT_FALSE(identity.m_bRedLetter);

    // The label of the cancelled number ends in the same characters as the label of the invoice's
    // own number. It has to be recognized as a whole, or the page would seem to have two numbers
    // and be refused.
    const std::vector<DwInvoiceWord> digitalRed =
        Page({{QStringLiteral("发票号码："), QStringLiteral("26442000000012349999")},
              {QStringLiteral("开票日期：2026年12月01日")},
              {QStringLiteral("被红冲蓝字数电发票号码："), QStringLiteral("26442000000012345678")},
              {QStringLiteral("合计"), QStringLiteral("¥-100.00")}});
    identity = InvoiceIdentity::FromPrintedText(digitalRed);
    EXPECT_EQ(identity.Key(), QStringLiteral("26442000000012349999"));
    EXPECT_EQ(identity.CancelledKey(), QStringLiteral("26442000000012345678"));
    EXPECT_TRUE(identity.m_bRedLetter);
    // The minus stands after the currency sign on the page and comes first in the text.
    EXPECT_EQ(identity.AmountText(), QStringLiteral("-100.00"));

    // Figures in full-width forms, as a page set in a CJK font prints them, are the digits they stand for.
    const DwInvoiceIdentity wide = InvoiceIdentity::FromPrintedText(
        Page({{QStringLiteral("发票号码："), QStringLiteral("２６４４２０００００００１２３４９９９９")},
              {QStringLiteral("开票日期：２０２６年１２月０１日")},
              {QStringLiteral("合计"), QStringLiteral("￥５６．５０")}}));
    EXPECT_EQ(wide.Key(), QStringLiteral("26442000000012349999"));
    EXPECT_EQ(wide.DateText(), QStringLiteral("2026-12-01"));
    EXPECT_EQ(wide.AmountText(), QStringLiteral("56.50"));

    // The same page turned a quarter clockwise: its text runs down, its lines follow one another leftwards.
    std::vector<DwInvoiceWord> turned = digitalRed;
    for (DwInvoiceWord& word : turned)
    {
        // Copied, because the new rectangle is computed from the old one while replacing it.
        const QRectF rc = word.m_rc;
        // A point (x, y) goes to (200 - y, x), so the old bottom edge becomes the new left edge
        // and width and height change places. A word at (90, 10.4) of 25 by 3.5 lands at (186.1,
        // 90) and is 3.5 wide and 25 high; the word a line below it lands 6 further left.
        word.m_rc = QRectF(200 - rc.bottom(), rc.left(), rc.height(), rc.width());
        // With y growing downward, (0, 1) is text that runs down the page.
        word.m_direction = QPointF(0, 1);
    }
    // The whole identity is compared, so the turn may not change a single field.
    EXPECT_EQ(InvoiceIdentity::FromPrintedText(turned), identity);

    // The labels have no colon here, and one word holds both the code and the number of the
    // cancelled invoice. These two must not count as a second code and number of the invoice
    // itself.
    const std::vector<DwInvoiceWord> oldRed =
        Page({{QStringLiteral("发票代码"), QStringLiteral("044031900111")},
              {QStringLiteral("发票号码"), QStringLiteral("87654321")},
              {QStringLiteral("对应正数发票代码:044031900111号码:12345678")}});
    identity = InvoiceIdentity::FromPrintedText(oldRed);
    EXPECT_EQ(identity.Key(), QStringLiteral("044031900111-87654321"));
    EXPECT_EQ(identity.CancelledKey(), QStringLiteral("044031900111-12345678"));
    // The page shows no amount, so the note about the cancelled invoice alone has to set this.
    EXPECT_TRUE(identity.m_bRedLetter);

    // A fully digital red-letter invoice cancelling an old-format one: the cancelled code is not its own.
    identity = InvoiceIdentity::FromPrintedText(
        Page({{QStringLiteral("发票号码："), QStringLiteral("26442000000012349999")},
              {QStringLiteral("对应正数发票代码:044031900111号码:12345678")}}));
    EXPECT_EQ(identity.Key(), QStringLiteral("26442000000012349999"));
    // The two keys are formed independently: a 20-digit number without a code can cancel an
    // invoice identified by code and number.
    EXPECT_EQ(identity.CancelledKey(), QStringLiteral("044031900111-12345678"));

    // Pages that must stay unknown. Two different numbers or codes are a contradiction, and taking
    // the first would be a guess. The 21-digit number may not be cut to 20 digits, and the last
    // page has a number of the right length but no label to say what it is.
    const struct
    {
        const char* name;
        std::vector<DwInvoiceWord> words;
    } unknown[] = {
        {"two numbers", Page({{QStringLiteral("发票代码"), QStringLiteral("044031900111")},
                              {QStringLiteral("发票号码"), QStringLiteral("12345678")},
                              {QStringLiteral("发票号码"), QStringLiteral("12345679")}})},
        {"eight digits, no code", Page({{QStringLiteral("发票号码"), QStringLiteral("12345678")}})},
        {"two codes", Page({{QStringLiteral("发票代码"), QStringLiteral("044031900111")},
                            {QStringLiteral("发票代码"), QStringLiteral("044031900112")},
                            {QStringLiteral("发票号码"), QStringLiteral("12345678")}})},
        {"number too long", Page({{QStringLiteral("发票号码"), QStringLiteral("264420000000123456789")}})},
        {"no labels", Page({{QStringLiteral("26442000000012345678")}})},
    };
    for (const auto& c : unknown)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(InvoiceIdentity::FromPrintedText(c.words).IsKnown());
    }
}

TEST(InvoiceIdentityTest, CodeHoldsWhereTextDisagrees)
{
    DwInvoiceIdentity code;
    ASSERT_TRUE(InvoiceIdentity::ParseQrPayload(
        QStringLiteral("01,10,044031900111,12345678,100.00,20261130,,A1B2,"), code));
    // Starts as a copy of the code's identity, so that only the fields changed below can disagree.
    DwInvoiceIdentity text = code;
    text.m_strSource = QStringLiteral("text");
    text.m_strCheck = QStringLiteral("12345678901234567890");
    QStringList disagreeing;
    DwInvoiceIdentity identity = InvoiceIdentity::Reconcile(code, text, &disagreeing);
    EXPECT_TRUE(disagreeing.isEmpty());
    EXPECT_EQ(identity.m_strSource, QStringLiteral("qr"));
    // The check code the code left empty comes from the printed fields of the same invoice.
    EXPECT_EQ(identity.m_strCheck, QStringLiteral("12345678901234567890"));

    text.m_date = QDate(2026, 11, 29);
    text.m_nAmountCents = 10001;
    identity = InvoiceIdentity::Reconcile(code, text, &disagreeing);
    // Both fields are reported by name, date before amount, while the result keeps the code's
    // values. The number still agrees, so this is the same invoice read differently.
    EXPECT_EQ(disagreeing, (QStringList{QStringLiteral("date"), QStringLiteral("amount")}));
    EXPECT_EQ(identity.DateText(), QStringLiteral("2026-11-30"));
    EXPECT_EQ(identity.AmountText(), QStringLiteral("100.00"));

    // A different number makes the text that of another invoice, so its check code must not fill
    // the empty one.
    text.m_strNumber = QStringLiteral("12345670");
    text.m_strCheck = QStringLiteral("99999999999999999999");
    identity = InvoiceIdentity::Reconcile(code, text, &disagreeing);
    // Date and amount still differ from the step before, so the list is only searched for the
    // number and not compared as a whole.
    EXPECT_TRUE(disagreeing.contains(QStringLiteral("number")));
    EXPECT_EQ(identity.Key(), code.Key());
    // Nothing of another invoice's text is taken.
    EXPECT_TRUE(identity.m_strCheck.isEmpty());

    // Without a code the text is taken as it is, including its source. The list still holds the
    // names from the call before and has to be emptied.
    identity = InvoiceIdentity::Reconcile(DwInvoiceIdentity(), text, &disagreeing);
    EXPECT_EQ(identity, text);
    EXPECT_TRUE(disagreeing.isEmpty());
}

TEST(InvoiceIdentityTest, StoredFormReadsBackAndRefusesDamage)
{
    // Number and check code begin with zeros and the amount is negative, so storing them as plain
    // numbers would show up. The cancelled code and number are set by hand, as this payload does
    // not carry them.
    DwInvoiceIdentity identity;
    ASSERT_TRUE(InvoiceIdentity::ParseQrPayload(
        QStringLiteral("01,04,044031900111,00012345,-7.10,20261201,00000000000000000001,77AA,"), identity));
    identity.m_strCancelledCode = QStringLiteral("044031900111");
    identity.m_strCancelledNumber = QStringLiteral("00012340");
    const QString strStored = InvoiceIdentity::ToStored(identity);
    EXPECT_EQ(InvoiceIdentity::FromStored(strStored), identity);
    // An unknown identity is stored as empty text, and empty text reads back as unknown.
    EXPECT_TRUE(InvoiceIdentity::ToStored(DwInvoiceIdentity()).isEmpty());
    // After the empty text come a first field other than 1, a number of 7 digits, a thirteenth
    // month, a source that is neither qr nor text, and a line with one separator too few.
    for (const QString& strBad :
         {QString(), QStringLiteral("2;04;044031900111;00012345;20261201;-7.10;;qr;1;;"),
          QStringLiteral("1;04;044031900111;0001234;20261201;-7.10;;qr;1;;"),
          QStringLiteral("1;04;044031900111;00012345;20261301;-7.10;;qr;1;;"),
          QStringLiteral("1;04;044031900111;00012345;20261201;-7.10;;web;1;;"),
          QStringLiteral("1;04;044031900111;00012345;20261201;-7.10;;qr;1;")})
    {
        SCOPED_TRACE(strBad.toStdString());
        EXPECT_FALSE(InvoiceIdentity::FromStored(strBad).IsKnown());
    }
}
} // namespace

// Each key on one list: numbers as numbers (an 8-digit number before a 20-digit one, leading zeros
// kept), red-letter amounts below zero, ties and invoices without the key's value in their present order.
TEST(InvoiceIdentityTest, SortOrderByNumberDateAndAmount)
{
    auto make = [](const char* number, QDate date, std::optional<int64_t> cents)
    {
        DwInvoiceIdentity id;
        id.m_strNumber = QString::fromLatin1(number);
        id.m_date = date;
        // Keeps a missing amount apart from an amount of zero, since the cents are 0 in both
        // cases.
        id.m_bAmount = cents.has_value();
        id.m_nAmountCents = cents.value_or(0);
        return id;
    };
    const std::vector<DwInvoiceIdentity> list = {
        make("", QDate(2020, 1, 1), 1),                       // 0: no identity, whatever it holds
        make("24000000000000000002", QDate(2026, 3, 1), 500), // 1
        make("00000009", QDate(), std::nullopt),              // 2: number only
        make("12345678", QDate(2026, 1, 5), -500),            // 3: red-letter
        make("24000000000000000001", QDate(2026, 1, 5), 500), // 4
        make("", QDate(), std::nullopt),                      // 5: no identity
    };
    // The orders are indexes into the list. By number, 9 comes before 12345678 and then the
    // 20-digit numbers, which are too large for 64 bits. By date, 3 and 4 share a day and keep
    // their order, as 1 and 4 do with equal amounts. Invoice 0 has a date and an amount but no
    // number, so it stays among those without a value. Key 7 is no known key and changes nothing.
    const struct
    {
        // A plain int, so that a value outside the enumeration can be tried as well.
        int key;
        std::vector<size_t> order;
    } cases[] = {
        {InvoiceIdentity::eSortNone, {0, 1, 2, 3, 4, 5}},
        {InvoiceIdentity::eSortNumber, {2, 3, 4, 1, 0, 5}},
        {InvoiceIdentity::eSortDate, {3, 4, 1, 0, 2, 5}},
        {InvoiceIdentity::eSortAmount, {3, 1, 4, 0, 2, 5}},
        {7, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(InvoiceIdentity::SortOrder(list, c.key), c.order);
    }
    EXPECT_TRUE(InvoiceIdentity::SortOrder({}, InvoiceIdentity::eSortNumber).empty());
}
