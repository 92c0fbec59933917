#include "quillstone/compose/SmallStreamDeflate.h"
#include "quillstone/compose/PdfGreyFromBytes.h"
#include "tests/quillstone/PdfFixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

namespace
{
std::string Noise(std::size_t nSize, unsigned nSeed)
{
    std::mt19937 random(nSeed);
    std::string out(nSize, '\0');
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

// Bytes where byte k comes with chance 2^-(k+1): its rarest literals need codes longer than 15 bits before
// the limit.
std::string Skewed(std::size_t nSize, unsigned nSeed)
{
    std::mt19937 random(nSeed);
    std::string out(nSize, '\0');
    for (char& c : out)
        c = static_cast<char>('a' +
                              std::min(std::countr_zero(static_cast<uint32_t>(random()) | 1u << 24), 24));
    return out;
}

// Lines as a PDF writer draws text and rules, numbers varying.
std::string DrawingLines(std::size_t nSize)
{
    std::string out;
    for (int i = 0; out.size() < nSize; ++i)
    {
        out += "q 1 0 0 -1 " + std::to_string(30 + i % 7 * 11) + " " + std::to_string(800 - i % 53 * 13) +
               " cm\nBT /F1 9 Tf 0.3 g " + std::to_string(i * 37 % 1000) + " 0 Td <00" +
               std::to_string(i % 90 + 10) + "0102> Tj ET\n0.5 w 0 0 m " + std::to_string(i % 400) +
               " 0 l S Q\n";
    }
    out.resize(nSize);
    return out;
}

// The grey content stream of an invoice Qt's writer wrote, decoded: what the composer compresses.
std::string InvoiceContent()
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("invoice.pdf"));
    PdfFixtures::InvoicePage page;
    page.m_sizeMm = QSizeF(210, 140);
    page.m_strTitle = QStringLiteral("增值税电子普通发票 No. 04052100");
    page.m_colorBlock = QColor(200, 40, 30);
    page.m_bPicture = true;
    if (!PdfFixtures::WriteInvoice(strPath, {page, page}))
        return {};
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto pGrey = RecolourPlainPagesFromBytes(file.readAll(), {0}, {});
    if (!pGrey)
        return {};
    for (const auto& [og, stream] : pGrey->m_streams)
    {
        if (stream.m_entries.find("/Image") != std::string::npos)
            continue;
        std::string out(1 << 20, '\0');
        uLongf nOut = out.size();
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &nOut,
                       reinterpret_cast<const Bytef*>(stream.m_data.data()), stream.m_data.size()) != Z_OK)
            return {};
        out.resize(nOut);
        return out;
    }
    return {};
}

std::size_t ZlibLevelOneSize(const std::string& in)
{
    std::string out(compressBound(in.size()), '\0');
    uLongf nOut = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &nOut, reinterpret_cast<const Bytef*>(in.data()),
              in.size(), 1);
    return nOut;
}
} // namespace

// Every stream inflates through zlib to its input, after what out held before; compressible inputs come out
// near zlib's fastest level in size, and incompressible ones no longer than stored blocks.
TEST(SmallStreamDeflateTest, StreamsInflateThroughZlibAtAboutItsSize)
{
    const std::string noise40k = Noise(20 * 1024, 7) + Noise(20 * 1024, 8);
    const std::string noise10k = Noise(10 * 1024, 9);
    const std::string invoice = InvoiceContent();
    ASSERT_GT(invoice.size(), 1000u);
    struct Case
    {
        const char* m_pName;
        std::string m_input;
        bool m_bCompressible;
    };
    const std::vector<Case> cases = {
        {"empty", std::string(), false},
        {"one byte", std::string("q"), false},
        {"four bytes", std::string("q Q\n"), false},
        {"all the same", std::string(100 * 1024, '0'), true},
        {"noise", Noise(20 * 1024, 1), false},
        {"noise past a stored block's 64 KiB", Noise(70 * 1024, 2), false},
        // The second copy lies 40 KiB back, beyond deflate's window: it must not be matched there.
        {"repeats beyond the window", noise40k + noise40k + DrawingLines(3000), false},
        {"skewed bytes", Skewed(64 * 1024, 3), false},
        // Through the first copy positions are looked up further and further apart; the second must still be
        // found.
        {"noise laid twice within the window", noise10k + noise10k, true},
        {"drawing, 2 KB", DrawingLines(2000), true},
        {"drawing, 20 KB", DrawingLines(20000), true},
        {"drawing, 200 KB", DrawingLines(200000), true},
        {"an invoice's grey content stream", invoice, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pName);
        const std::string prefix = "kept";
        std::string out = prefix;
        SmallStreamZlibCompress(c.m_input.data(), c.m_input.size(), out);
        ASSERT_EQ(out.compare(0, prefix.size(), prefix), 0);
        const std::string stream = out.substr(prefix.size());
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(stream[0]), 0x78);
        EXPECT_EQ((static_cast<unsigned char>(stream[0]) * 256 + static_cast<unsigned char>(stream[1])) % 31,
                  0);
        std::string back(c.m_input.size() + 1, '\0');
        uLongf nBack = back.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &nBack,
                             reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
                  Z_OK);
        back.resize(nBack);
        ASSERT_EQ(back, c.m_input);
        const std::size_t nBlocks = std::max<std::size_t>(1, (c.m_input.size() + 65534) / 65535);
        EXPECT_LE(stream.size(), c.m_input.size() + 5 * nBlocks + 6);
        if (c.m_bCompressible)
        {
            EXPECT_LE(stream.size(), ZlibLevelOneSize(c.m_input) * 6 / 5 + 16);
        }
    }
}
