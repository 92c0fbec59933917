#include "corvane/shell/SmallDeflate.h"

#include "corvane/shell/TaskFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// Text like a task file's records: elements, numbers, repeated names.
QByteArray RecordText(int nBytes, uint32_t nSeed)
{
    QByteArray text;
    while (text.size() < nBytes)
    {
        nSeed = nSeed * 1664525u + 1013904223u;
        text += "<Item>\n\t<ClassName>CDrawingWindow</ClassName>\n\t<Object Handle=\"" +
                QByteArray::number(nSeed % 100000) + "\" Scale=\"" + QByteArray::number((nSeed >> 8) % 977) +
                ".25\"/>\n</Item>\n";
    }
    text.truncate(nBytes);
    return text;
}

QByteArray NoiseBytes(int nBytes, uint32_t nSeed)
{
    QByteArray bytes(nBytes, '\0');
    for (char& c : bytes)
    {
        nSeed = nSeed * 1664525u + 1013904223u;
        c = static_cast<char>(nSeed >> 24);
    }
    return bytes;
}

QByteArray ZlibInflate(const QByteArray& stream, qsizetype nExpected)
{
    uLongf nSize = static_cast<uLongf>(nExpected);
    QByteArray out(nExpected + 1, '\0');
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &nSize,
                   reinterpret_cast<const Bytef*>(stream.constData()),
                   static_cast<uLong>(stream.size())) != Z_OK)
        return "<zlib refused the stream>";
    out.resize(static_cast<qsizetype>(nSize));
    return out;
}

qsizetype ZlibSize(const QByteArray& text)
{
    uLongf nSize = compressBound(static_cast<uLong>(text.size()));
    QByteArray out(static_cast<qsizetype>(nSize), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &nSize, reinterpret_cast<const Bytef*>(text.constData()),
              static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    return static_cast<qsizetype>(nSize);
}
} // namespace

// Every kind of small input reads back whole through zlib and through the task file's own inflation: the
// empty input, single bytes, runs that copy from one byte back, noise (stored), every byte value, the
// padding of the code lengths' runs, record texts up to the largest size taken; record texts come out no
// larger than zlib's own default level makes them, give or take a few bytes.
TEST(SmallDeflateTest, StreamsReadBackWithZlibAndStayAsSmallAsZlibs)
{
    std::vector<std::pair<std::string, QByteArray>> inputs = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("x")},
        {"two equal bytes", QByteArray("zz")},
        {"a run from one byte back", QByteArray(1000, 'a')},
        {"a run past the longest match", QByteArray(3 * 258 + 7, '\0')},
        {"noise", NoiseBytes(5000, 7)},
        {"noise, largest", NoiseBytes(static_cast<int>(SmallDeflate::kMaxInput), 9)},
        {"largest text", RecordText(static_cast<int>(SmallDeflate::kMaxInput), 3)},
    };
    QByteArray everyByte;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 256; ++c)
            everyByte.append(static_cast<char>((c * 37 + r) & 0xff));
    inputs.emplace_back("every byte value", everyByte);
    for (int nSize : {3, 57, 300, 600, 601, 2048, 9000})
        inputs.emplace_back("text of " + std::to_string(nSize),
                            RecordText(nSize, static_cast<uint32_t>(nSize)));

    for (const auto& [name, input] : inputs)
    {
        SCOPED_TRACE(name);
        QByteArray stream("kept");
        ASSERT_TRUE(SmallDeflate::ZlibCompress(input.constData(), static_cast<size_t>(input.size()), stream));
        ASSERT_TRUE(stream.startsWith("kept"));
        stream.remove(0, 4);
        EXPECT_EQ(ZlibInflate(stream, input.size()), input);
        QByteArray inflated;
        ASSERT_TRUE(TaskFile::Inflate(stream.constData(), stream.size(), input.size(), inflated));
        EXPECT_EQ(inflated, input);
        if (name.rfind("text", 0) == 0 || name == "largest text")
        {
            EXPECT_LE(stream.size(), ZlibSize(input) + 8) << "zlib: " << ZlibSize(input);
        }
        // Incompressible input costs the stored block's few bytes more, no more.
        EXPECT_LE(stream.size(), input.size() + 11);
    }
    // Texts of every kind mixed, at many sizes: what a fixed table of cases would miss.
    uint32_t nSeed = 12345;
    for (int nCase = 0; nCase < 200; ++nCase)
    {
        nSeed = nSeed * 1664525u + 1013904223u;
        QByteArray input;
        const int nSize = static_cast<int>(nSeed % SmallDeflate::kMaxInput);
        while (input.size() < nSize)
        {
            nSeed = nSeed * 1664525u + 1013904223u;
            const int nPiece = 1 + static_cast<int>((nSeed >> 4) % 700);
            switch ((nSeed >> 20) % 4)
            {
            case 0:
                input += RecordText(nPiece, nSeed);
                break;
            case 1:
                input += NoiseBytes(nPiece, nSeed);
                break;
            case 2:
                input += QByteArray(nPiece, static_cast<char>(nSeed >> 12));
                break;
            default:
                input += input.right(nPiece);
                break;
            }
        }
        input.truncate(nSize);
        QByteArray stream;
        ASSERT_TRUE(SmallDeflate::ZlibCompress(input.constData(), static_cast<size_t>(input.size()), stream));
        ASSERT_EQ(ZlibInflate(stream, input.size()), input) << nCase;
    }

    QByteArray untouched;
    const QByteArray tooLarge(static_cast<int>(SmallDeflate::kMaxInput) + 1, 'a');
    EXPECT_FALSE(
        SmallDeflate::ZlibCompress(tooLarge.constData(), static_cast<size_t>(tooLarge.size()), untouched));
    EXPECT_TRUE(untouched.isEmpty());
}
