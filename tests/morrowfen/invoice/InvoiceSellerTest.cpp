#include "morrowfen/invoice/InvoiceIdentity.h"

#include <gtest/gtest.h>

namespace
{
const QString kBuyer = QStringLiteral("北京某某大学");
const QString kBuyerId = QStringLiteral("121100004000000001");
const QString kSeller = QStringLiteral("深圳市示例科技有限公司");
const QString kSellerId = QStringLiteral("91440300MA5FABCDE1");

// A word whose baseline starts at (x, y) millimetres, 3.5 mm a Chinese character, 1.8 mm any other.
DwInvoiceWord At(const QString& strText, double x, double y)
{
    double dWidth = 0;
    for (const QChar c : strText)
        dWidth += c.unicode() >= 0x2E80 ? 3.5 : 1.8;
    return {strText, QRectF(x, y - 3.5, dWidth, 3.5)};
}

// A block's label a character a line, as the older layout and the boxes of the newer one print it.
std::vector<DwInvoiceWord> Stacked(const QString& strText, double x, double y, double dStep)
{
    std::vector<DwInvoiceWord> words;
    for (qsizetype i = 0; i < strText.size(); ++i)
        words.push_back(At(strText.mid(i, 1), x, y + dStep * static_cast<double>(i)));
    return words;
}

std::vector<DwInvoiceWord> Join(std::initializer_list<std::vector<DwInvoiceWord>> parts)
{
    std::vector<DwInvoiceWord> words;
    for (const auto& part : parts)
        words.insert(words.end(), part.begin(), part.end());
    return words;
}

struct SellerCase
{
    const char* name;
    std::vector<DwInvoiceWord> words;
    QString strName;
    QString strTaxId;
};

std::vector<SellerCase> Cases()
{
    const QString strName = QStringLiteral("名称：");
    const QString strId = QStringLiteral("纳税人识别号：");
    const QString strCreditId = QStringLiteral("统一社会信用代码/纳税人识别号：");
    return {
        {"older layout: buyer on top, seller below, cipher area beside the buyer",
         Join({Stacked(QStringLiteral("购买方"), 10, 40, 7),
               {At(QStringLiteral("名"), 16, 42), At(QStringLiteral("称：") + kBuyer, 24, 42),
                At(QStringLiteral("03*<>5+-/1298<<4*"), 120, 42), At(strId + kBuyerId, 16, 48),
                At(QStringLiteral("地址、电话：北京市海淀区某路1号 010-12345678"), 16, 54),
                At(QStringLiteral("货物或应税劳务、服务名称"), 12, 66),
                At(QStringLiteral("规格型号"), 80, 66)},
               Stacked(QStringLiteral("销售方"), 10, 100, 7),
               {At(QStringLiteral("名"), 16, 102), At(QStringLiteral("称：") + kSeller, 24, 102),
                At(QStringLiteral("备注"), 120, 102), At(strId + kSellerId, 16, 108)}}),
         kSeller, kSellerId},
        {"all-electronic layout: buyer left, seller right on the same lines",
         Join({Stacked(QStringLiteral("购买方信息"), 8, 34, 5),
               Stacked(QStringLiteral("销售方信息"), 104, 34, 5),
               {At(strName + kBuyer, 14, 40), At(strName + kSeller, 110, 40), At(strCreditId, 14, 48),
                At(kBuyerId, 70, 48), At(strCreditId, 110, 48), At(kSellerId, 166, 48),
                At(QStringLiteral("项目名称"), 12, 64),
                At(QStringLiteral("*信息技术服务*技术服务费"), 12, 70)}}),
         kSeller, kSellerId},
        {"all-electronic layout: seller below, headings across",
         {At(QStringLiteral("购买方信息"), 40, 30), At(strName + kBuyer, 12, 37),
          At(strCreditId + kBuyerId, 12, 43), At(QStringLiteral("销售方信息"), 40, 60),
          At(strName + kSeller, 12, 67), At(strCreditId + kSellerId, 12, 73)},
         kSeller,
         kSellerId},
        {"labels that name their block, the seller's first",
         {At(QStringLiteral("销售方名称：") + kSeller, 12, 40),
          At(QStringLiteral("购买方名称：") + kBuyer, 12, 60),
          At(QStringLiteral("销售方纳税人识别号：") + kSellerId, 12, 46)},
         kSeller,
         kSellerId},
        {"the buyer's name holds the seller's label",
         Join({Stacked(QStringLiteral("购买方"), 10, 40, 7),
               {At(strName + QStringLiteral("华南销售方案有限公司"), 16, 42), At(strId + kBuyerId, 16, 48)},
               Stacked(QStringLiteral("销售方"), 10, 100, 7),
               {At(strName + kSeller, 16, 102), At(strId + kSellerId, 16, 108)}}),
         kSeller, kSellerId},
        {"a heading spaced out in words of its own",
         {At(QStringLiteral("购"), 40, 30), At(QStringLiteral("买"), 46, 30),
          At(QStringLiteral("方"), 52, 30), At(strName + kBuyer, 12, 37), At(QStringLiteral("销"), 40, 60),
          At(QStringLiteral("售"), 46, 60), At(QStringLiteral("方"), 52, 60), At(strName + kSeller, 12, 67)},
         kSeller,
         QString()},
        {"name and id on one line, the name in several words",
         Join({Stacked(QStringLiteral("销售方"), 10, 100, 7),
               {At(strName + QStringLiteral("ABC"), 16, 102), At(QStringLiteral("Trading"), 33, 102),
                At(QStringLiteral("Co.,"), 47, 102), At(QStringLiteral("Ltd."), 55, 102),
                At(strId + kSellerId, 70, 102)}}),
         QStringLiteral("ABC Trading Co., Ltd."), kSellerId},
        {"no block labels: neither name is claimed",
         {At(strName + kBuyer, 12, 40), At(strName + kSeller, 12, 70)},
         QString(),
         QString()},
        {"only the buyer's block",
         Join({Stacked(QStringLiteral("购买方"), 10, 40, 7), {At(strName + kBuyer, 16, 42)}}), QString(),
         QString()},
        {"two names in the seller's block",
         Join({Stacked(QStringLiteral("销售方"), 10, 100, 7),
               {At(strName + kSeller, 16, 102), At(strName + QStringLiteral("另一家公司"), 16, 108)}}),
         QString(), QString()},
        {"an empty name is not the next line's",
         Join({Stacked(QStringLiteral("销售方"), 10, 100, 7),
               {At(strName, 16, 102), At(strId + kSellerId, 16, 108)}}),
         QString(), kSellerId},
    };
}
} // namespace

TEST(InvoiceSellerTest, TellsTheSellerFromTheBuyerByPlace)
{
    for (const SellerCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        QString strName, strTaxId;
        InvoiceIdentity::PrintedSeller(c.words, strName, strTaxId);
        EXPECT_EQ(strName.toStdString(), c.strName.toStdString());
        EXPECT_EQ(strTaxId.toStdString(), c.strTaxId.toStdString());

        // The same page turned a quarter clockwise: its text runs down, its lines follow one another
        // leftwards.
        std::vector<DwInvoiceWord> turned = c.words;
        for (DwInvoiceWord& word : turned)
        {
            const QRectF rc = word.m_rc;
            word.m_rc = QRectF(300 - rc.bottom(), rc.left(), rc.height(), rc.width());
            word.m_direction = QPointF(0, 1);
        }
        InvoiceIdentity::PrintedSeller(turned, strName, strTaxId);
        EXPECT_EQ(strName.toStdString(), c.strName.toStdString()) << "turned";
        EXPECT_EQ(strTaxId.toStdString(), c.strTaxId.toStdString()) << "turned";
    }
}

TEST(InvoiceSellerTest, PrintedIdentityCarriesTheSellerAndTheCodeKeepsIt)
{
    std::vector<DwInvoiceWord> words = Cases()[1].words;
    words.push_back(At(QStringLiteral("发票号码：26442000000012345678"), 130, 14));
    words.push_back(At(QStringLiteral("开票日期：2026年11月30日"), 130, 20));
    const DwInvoiceIdentity text = InvoiceIdentity::FromPrintedText(words);
    ASSERT_TRUE(text.IsKnown());
    EXPECT_EQ(text.m_strSellerName, kSeller);
    EXPECT_EQ(text.m_strSellerTaxId, kSellerId);

    DwInvoiceIdentity code;
    ASSERT_TRUE(InvoiceIdentity::ParseQrPayload(
        QStringLiteral("01,32,,26442000000012345678,100.00,20261130,,AB,"), code));
    DwInvoiceIdentity identity = InvoiceIdentity::Reconcile(code, text);
    EXPECT_EQ(identity.m_strSource, QStringLiteral("qr"));
    EXPECT_EQ(identity.m_strSellerName, kSeller);
    EXPECT_EQ(identity.m_strSellerTaxId, kSellerId);

    // Another invoice's text lends it nothing.
    DwInvoiceIdentity other = text;
    other.m_strNumber = QStringLiteral("26442000000012345679");
    identity = InvoiceIdentity::Reconcile(code, other);
    EXPECT_TRUE(identity.m_strSellerName.isEmpty());
    EXPECT_TRUE(identity.m_strSellerTaxId.isEmpty());
}

TEST(InvoiceSellerTest, TaxIdsAsPrinted)
{
    const struct
    {
        const char16_t* text;
        const char16_t* id;
    } cases[] = {
        {u"91440300MA5FABCDE1", u"91440300MA5FABCDE1"},
        {u"9144 0300 MA5F ABCD E1", u"91440300MA5FABCDE1"},
        {u"440301123456789", u"440301123456789"},
        {u"44030112345678", u""},
        {u"91440300ma5fabcde1", u""},
        {u"914403000000000000000", u""},
        {u"9144030O-MA5FABCDE", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvoiceIdentity::TaxIdOf(QString::fromUtf16(c.text)), QString::fromUtf16(c.id))
            << QString::fromUtf16(c.text).toStdString();
}

// A red-letter invoice's page carries its seller as a blue one's does, and the invoice it cancels under
// labels that end as its own number's and code's do, in whatever words the page splits them into: its own
// identity, the cancelled one's and its seller are read, so that the totals by seller net it out.
TEST(InvoiceSellerTest, ARedLetterInvoiceHasItsSellerAndItsOwnNumber)
{
    const QString strOwn = QStringLiteral("26442000000012349999");
    const struct
    {
        const char* name;
        std::vector<DwInvoiceWord> note;
        QString strCancelled;
    } cases[] = {
        {"cancelling a fully digital invoice, its label split from the number's",
         {At(QStringLiteral("被红冲蓝字数电"), 110, 110),
          At(QStringLiteral("发票号码：26442000000012340000"), 136, 110),
          At(QStringLiteral("红字发票信息确认单编号：44030126121700001234"), 110, 116)},
         QStringLiteral("26442000000012340000")},
        {"cancelling an older invoice by its code and number",
         {At(QStringLiteral("被红冲蓝字发票代码：044031900111"), 110, 110),
          At(QStringLiteral("被红冲蓝字发票号码：12345678"), 110, 116)},
         QStringLiteral("044031900111-12345678")},
        {"cancelling an older invoice, the labels split into words",
         {At(QStringLiteral("对应正数"), 110, 110), At(QStringLiteral("发票代码:044031900111"), 126, 110),
          At(QStringLiteral("号码:12345678"), 170, 110)},
         QStringLiteral("044031900111-12345678")},
    };
    DwInvoiceIdentity code;
    ASSERT_TRUE(
        InvoiceIdentity::ParseQrPayload(QStringLiteral("01,32,,%1,-100.00,20261130,,AB,").arg(strOwn), code));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<DwInvoiceWord> words = Cases()[1].words;
        words.push_back(At(QStringLiteral("电子发票（普通发票）"), 60, 8));
        words.push_back(At(QStringLiteral("发票号码：") + strOwn, 130, 14));
        words.push_back(At(QStringLiteral("开票日期：2026年11月30日"), 130, 20));
        words.push_back(At(QStringLiteral("合计"), 12, 90));
        words.push_back(At(QStringLiteral("¥-100.00"), 120, 90));
        words.push_back(At(QStringLiteral("¥-13.00"), 170, 90));
        words.push_back(At(QStringLiteral("备注"), 12, 110));
        words.insert(words.end(), c.note.begin(), c.note.end());
        const DwInvoiceIdentity text = InvoiceIdentity::FromPrintedText(words);
        EXPECT_EQ(text.Key(), strOwn);
        EXPECT_EQ(text.CancelledKey(), c.strCancelled);
        EXPECT_TRUE(text.m_bRedLetter);
        EXPECT_EQ(text.AmountText(), QStringLiteral("-100.00"));
        const DwInvoiceIdentity identity = InvoiceIdentity::Reconcile(code, text);
        EXPECT_EQ(identity.m_strSellerName, kSeller);
        EXPECT_EQ(identity.m_strSellerTaxId, kSellerId);
        EXPECT_EQ(identity.CancelledKey(), c.strCancelled);
    }
}
