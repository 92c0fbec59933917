#include "morrowfen/objectmodel/QvMD5.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{

const std::string kMillionA(1000000, 'a');
const char kMillionADigest[] = "7707d6ae4e027c70eea2a935c2296f21";
const std::string kRfcLong =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

std::string DigestOf(const std::string& strBytes)
{
    return QvMD5(strBytes).toString();
}

TEST(QvMD5Test, Rfc1321TestSuite)
{
    struct Case
    {
        const char* pszInput;
        const char* pszDigest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszInput);
        EXPECT_EQ(DigestOf(c.pszInput), c.pszDigest);

        const std::string strInput = c.pszInput;
        EXPECT_EQ(QvMD5(strInput.data(), unsigned(strInput.size())).toString(), c.pszDigest);

        QvMD5 byteWise;
        for (char ch : strInput)
            byteWise.update(&ch, 1);
        EXPECT_EQ(byteWise.toString(), c.pszDigest);
    }
}

// Side by side, in every build this processor runs: every length around the padding's turns (55, 56, 63,
// 64, 65, 119, 120 bytes), messages ending in different steps of the same run, fewer and more messages than
// either width of lanes, the empty list, and one long message among short ones: each digest is the one the
// digest of that message alone gives.
TEST(QvMD5Test, ManyAtOnceGiveEachMessagesOwnDigest)
{
    std::vector<std::string> messages;
    for (size_t n = 0; n <= 200; ++n)
    {
        std::string strMessage(n, '\0');
        for (size_t i = 0; i < n; ++i)
            strMessage[i] = static_cast<char>((i * 131 + n * 7) & 0xff);
        messages.push_back(strMessage);
    }
    messages.insert(messages.begin() + 3, kMillionA);
    messages.push_back(kRfcLong);
    std::vector<std::string> expected;
    for (const std::string& strMessage : messages)
        expected.push_back(DigestOf(strMessage));

    int nRun = 0;
    for (QvMD5::EManyCode eCode :
         {QvMD5::EManyCode::Baseline, QvMD5::EManyCode::Avx2, QvMD5::EManyCode::Avx512})
    {
        SCOPED_TRACE(static_cast<int>(eCode));
        for (size_t nCount : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15), size_t(16),
                              size_t(17), size_t(33), messages.size()})
        {
            SCOPED_TRACE(nCount);
            const std::vector<std::string_view> views(messages.begin(), messages.begin() + nCount);
            std::vector<std::string> digests;
            if (!QvMD5::ManyWith(eCode, views, digests))
                break;
            ++nRun;
            ASSERT_EQ(digests.size(), nCount);
            for (size_t i = 0; i < nCount; ++i)
                EXPECT_EQ(digests[i], expected[i]) << "message " << i;
        }
    }
    EXPECT_GT(nRun, 0);
    const std::vector<std::string> one = QvMD5::Many({kMillionA, kRfcLong});
    EXPECT_EQ(one.front(), kMillionADigest);
    EXPECT_EQ(one.back(), "57edf4a22be3c955ac49da2e2107b67a");
}

// Invoices come in batches of like sizes, one lane finishing a block before or after another: many messages
// of a few kilobytes with lengths around every remainder of a block, the messages in a lane starting at any
// step of the others'.
TEST(QvMD5Test, ManyMessagesOfMixedLengthsInEveryBuild)
{
    std::vector<std::string> messages;
    uint32_t nState = 12345;
    for (size_t i = 0; i < 300; ++i)
    {
        nState = nState * 1103515245u + 12345u;
        std::string strMessage(3000 + (nState >> 16) % 200, '\0');
        for (char& ch : strMessage)
        {
            nState = nState * 1103515245u + 12345u;
            ch = static_cast<char>(nState >> 24);
        }
        messages.push_back(strMessage);
    }
    const std::vector<std::string_view> views(messages.begin(), messages.end());
    for (QvMD5::EManyCode eCode :
         {QvMD5::EManyCode::Baseline, QvMD5::EManyCode::Avx2, QvMD5::EManyCode::Avx512})
    {
        SCOPED_TRACE(static_cast<int>(eCode));
        std::vector<std::string> digests;
        if (!QvMD5::ManyWith(eCode, views, digests))
            continue;
        ASSERT_EQ(digests.size(), messages.size());
        for (size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(digests[i], DigestOf(messages[i])) << "message " << i;
    }
    EXPECT_TRUE(QvMD5::ManyLanes() == 8 || QvMD5::ManyLanes() == 16);
    std::vector<std::string> chosen;
    EXPECT_TRUE(QvMD5::ManyWith(QvMD5::ManyCode(), views, chosen));
}

TEST(QvMD5Test, PieceSizesAroundTheBlockSizeGiveTheSameDigest)
{
    for (unsigned nPiece : {1u, 55u, 56u, 63u, 64u, 65u, 1000u, 1000000u})
    {
        SCOPED_TRACE(nPiece);
        QvMD5 md5;
        for (size_t nDone = 0; nDone < kMillionA.size(); nDone += nPiece)
            md5.update(kMillionA.data() + nDone,
                       unsigned(std::min<size_t>(nPiece, kMillionA.size() - nDone)));
        EXPECT_EQ(md5.toString(), kMillionADigest);
    }
}

TEST(QvMD5Test, BytesAreFedAsTheyAreIncludingZeros)
{
    unsigned char byAll[256];
    for (int i = 0; i < 256; ++i)
        byAll[i] = static_cast<unsigned char>(i);
    QvMD5 md5;
    md5.update(byAll, sizeof byAll);
    EXPECT_EQ(md5.toString(), "e2c865db4162bed963bfaa9ef6ac18f0");

    EXPECT_EQ(DigestOf(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
}

TEST(QvMD5Test, ReadingTheDigestDoesNotEndTheComputation)
{
    QvMD5 twice("abc");
    EXPECT_EQ(twice.toString(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(twice.toString(), "900150983cd24fb0d6963f7d28e17f72");

    QvMD5 bytesFirst("abc");
    const unsigned char* pDigest = bytesFirst.digest();
    const unsigned char byExpected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                          0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(std::string(pDigest, pDigest + 16), std::string(byExpected, byExpected + 16));
    EXPECT_EQ(bytesFirst.toString(), "900150983cd24fb0d6963f7d28e17f72");

    // Lengths whose padding spills into a second block check that finalising leaves pending bytes intact.
    const std::string strAll = kMillionA.substr(0, 200);
    for (size_t nFirst : {0, 3, 55, 56, 60, 63, 64, 100, 200})
    {
        SCOPED_TRACE(nFirst);
        QvMD5 md5(strAll.substr(0, nFirst));
        EXPECT_EQ(md5.toString(), DigestOf(strAll.substr(0, nFirst)));
        md5.update(strAll.substr(nFirst));
        EXPECT_EQ(md5.toString(), DigestOf(strAll));
    }
}

TEST(QvMD5Test, ResetStartsAgain)
{
    QvMD5 md5("something");
    md5.toString();
    md5.reset();
    EXPECT_EQ(md5.toString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(QvMD5Test, TextDigestResetsAndIsSalted)
{
    QvMD5 md5("fed before");
    // Pinned: the salt must never change, or digests kept elsewhere stop matching.
    EXPECT_EQ(md5.ToMD5(std::string("abc")), "f82d0871d560305ca81179198a5f1d84");
    EXPECT_EQ(md5.ToMD5(std::string("abc")), "f82d0871d560305ca81179198a5f1d84");
    EXPECT_EQ(QvMD5().ToMD5W(std::string("abc")), QStringLiteral("f82d0871d560305ca81179198a5f1d84"));
    EXPECT_EQ(QvMD5().ToMD5(std::string()), "aaba499dc67af4a9a3f77e31761b6e61");
}

class QvMD5FileTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString WriteFile(const QString& strName, const std::string& strContent)
    {
        const QString strPath = m_dir.filePath(strName);
        QFile file(strPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(strContent.data(), qint64(strContent.size())), qint64(strContent.size()));
        return strPath;
    }

    QTemporaryDir m_dir;
};

TEST_F(QvMD5FileTest, FileDigestMatchesTheContent)
{
    // Not a multiple of the read block size, and a name that needs encoding.
    const QString strPath = WriteFile(QStringLiteral("pr\u00fcfung \u20ac.bin"), kMillionA);
    EXPECT_EQ(QvMD5().ToMD5(strPath), kMillionADigest);
    EXPECT_EQ(QvMD5().ToMD5W(strPath), QString::fromLatin1(kMillionADigest));
    EXPECT_EQ(QvMD5().ToMD5(WriteFile(QStringLiteral("empty"), std::string())),
              "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(QvMD5FileTest, FileDigestCoversWhatWasFedBefore)
{
    QvMD5 md5("abc");
    EXPECT_EQ(md5.ToMD5(WriteFile(QStringLiteral("def"), "def")), "e80b5017098950fc58aad83c8c14978e");
}

TEST_F(QvMD5FileTest, FileThatCannotBeReadGivesAnEmptyDigest)
{
    const QString paths[] = {m_dir.filePath(QStringLiteral("missing")), m_dir.path()};
    for (const QString& strPath : paths)
    {
        SCOPED_TRACE(strPath.toStdString());
        EXPECT_EQ(QvMD5().ToMD5(strPath), "");
        EXPECT_TRUE(QvMD5().ToMD5W(strPath).isEmpty());
    }
}

TEST_F(QvMD5FileTest, StreamIsReadFromItsPositionAndClosed)
{
    const QString strPath = WriteFile(QStringLiteral("digits"), "0123456789");
    std::ifstream stream(QFile::encodeName(strPath).constData(), std::ios::binary);
    stream.seekg(4);
    QvMD5 md5(stream);
    EXPECT_FALSE(stream.is_open());
    EXPECT_EQ(md5.toString(), "e35cf7b66449df565f93c607d5a81d09");
}

TEST_F(QvMD5FileTest, FailedStreamFeedsNothing)
{
    std::ifstream stream(QFile::encodeName(m_dir.filePath(QStringLiteral("missing"))).constData());
    ASSERT_TRUE(stream.fail());
    QvMD5 md5("abc");
    md5.update(stream);
    EXPECT_EQ(md5.toString(), "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace
