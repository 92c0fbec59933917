#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/compose/PdfFileWriter.h"
#include "tests/quillstone/compose/QpdfStreamText.h"

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>

#include <random>

namespace
{
using Handle = QPDFObjectHandle;

// A source document holding what the copy must carry over faithfully, reachable from one dictionary.
struct Source
{
    QPDF pdf;
    Handle root;
    std::string strNoise;

    Source()
    {
        pdf.emptyPDF();
        std::mt19937 random(7);
        for (int i = 0; i < 70000; ++i)
            strNoise += static_cast<char>(random() & 0xFF);

        Handle plain = pdf.newStream(std::string("q 1 0 0 rg 0 0 10 10 re f Q"));
        Handle stored = pdf.newStream();
        stored.replaceStreamData("48 65 6C 6C 6F>", Handle::newName("/ASCIIHexDecode"), Handle::newNull());
        Handle metadata = pdf.newStream(std::string("<x:xmpmeta/>"));
        metadata.getDict().replaceKey("/Type", Handle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", Handle::newName("/XML"));
        Handle noise = pdf.newStream(strNoise);

        Handle a = pdf.makeIndirectObject(Handle::newDictionary());
        Handle b = pdf.makeIndirectObject(Handle::newDictionary());
        a.replaceKey("/Next", b);
        b.replaceKey("/Next", a); // a cycle
        Handle many = Handle::newArray();
        for (int i = 0; i < 150; ++i)
            many.appendItem(pdf.makeIndirectObject(Handle::newInteger(i * 3)));

        root = Handle::newDictionary();
        root.replaceKey("/Plain", plain);
        root.replaceKey("/Stored", stored);
        root.replaceKey("/Meta", metadata);
        root.replaceKey("/Noise", noise);
        root.replaceKey("/Cycle", a);
        root.replaceKey("/Many", many);
        root.replaceKey("/A B#C", Handle::newName("/x y(z)"));
        root.replaceKey("/Bytes", Handle::newString(std::string("\0\xff()\\\n", 6)));
        root.replaceKey("/Real", Handle::newReal("-0.125"));
        root.replaceKey("/Nested", Handle::parse("[1 [true false null] << /K /V >>]"));
        // A resource that points back at a page must not drag the document along.
        root.replaceKey("/Page", pdf.getRoot().getKey("/Pages"));
        root.replaceKey("/Missing", pdf.getObjectByID(9999, 0));
    }
};

// Writes each root's copy into one file whose catalog lists the copies under /Copies.
QByteArray WriteFile(std::vector<Source*> sources)
{
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    CPdfFileWriter writer(device);
    EXPECT_TRUE(writer.Begin("1.7"));
    std::string copies;
    for (Source* source : sources)
    {
        CPdfObjectGraft graft;
        const int nRoot = graft.AddNew(source->root);
        const int nBase = writer.Reserve(graft.GetObjectCount());
        const int nStreamBase = writer.Reserve(graft.GetObjectStreamCount());
        PdfChunk chunk;
        graft.Write(nBase, nStreamBase, chunk);
        EXPECT_TRUE(writer.Append(chunk));
        copies += std::to_string(nBase + nRoot) + " 0 R ";
    }
    CPdfObjectGraft tail;
    const int nBase = writer.Reserve(2);
    tail.AddRaw("<</Type/Pages/Kids[]/Count 0>>");
    tail.AddRaw("<</Type/Catalog/Pages " + std::to_string(nBase) + " 0 R/Copies[" + copies + "]>>");
    PdfChunk chunk;
    tail.Write(nBase, writer.Reserve(tail.GetObjectStreamCount()), chunk);
    EXPECT_TRUE(writer.Append(chunk));
    EXPECT_TRUE(writer.Finish(nBase + 1));
    return bytes;
}
} // namespace

TEST(PdfObjectGraftTest, CopiesReadBackAsTheyWere)
{
    Source source;
    const QByteArray bytes = WriteFile({&source});
    QPDF out;
    out.setSuppressWarnings(true);
    out.processMemoryFile("out", bytes.constData(), bytes.size());
    Handle copy = out.getRoot().getKey("/Copies").getArrayItem(0);
    ASSERT_TRUE(copy.isDictionary());

    EXPECT_EQ(StreamText(copy.getKey("/Plain")), "q 1 0 0 rg 0 0 10 10 re f Q");
    EXPECT_TRUE(copy.getKey("/Plain").getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"))
        << "a stream stored plain is compressed";
    EXPECT_EQ(RawText(copy.getKey("/Stored")), "48 65 6C 6C 6F>") << "stored bytes are kept";
    EXPECT_EQ(StreamText(copy.getKey("/Stored")), "Hello");
    EXPECT_TRUE(copy.getKey("/Stored").getDict().getKey("/Filter").isNameAndEquals("/ASCIIHexDecode"));
    EXPECT_EQ(RawText(copy.getKey("/Meta")), "<x:xmpmeta/>") << "metadata stays readable";
    EXPECT_EQ(StreamText(copy.getKey("/Noise")), source.strNoise);

    Handle a = copy.getKey("/Cycle");
    ASSERT_TRUE(a.isDictionary());
    EXPECT_EQ(a.getKey("/Next").getKey("/Next").getObjGen(), a.getObjGen());
    Handle many = copy.getKey("/Many");
    ASSERT_EQ(many.getArrayNItems(), 150);
    for (int i : {0, 99, 100, 149})
        EXPECT_EQ(many.getArrayItem(i).getIntValue(), i * 3) << i;

    EXPECT_EQ(copy.getKey("/A B#C").getName(), "/x y(z)");
    EXPECT_EQ(copy.getKey("/Bytes").getStringValue(), std::string("\0\xff()\\\n", 6));
    EXPECT_EQ(copy.getKey("/Real").getRealValue(), "-0.125");
    EXPECT_EQ(copy.getKey("/Nested").unparseResolved(), "[ 1 [ true false null ] << /K /V >> ]");
    EXPECT_TRUE(copy.getKey("/Page").isNull());
    EXPECT_TRUE(copy.getKey("/Missing").isNull());
    EXPECT_FALSE(out.anyWarnings()) << "the file needed no repair";

    // Nothing but the copy, the object streams and the catalog's own objects went in.
    EXPECT_LT(out.getObjectCount(), 150 + 20);
}

TEST(PdfObjectGraftTest, SourcesWithTheSameNumbersStayApart)
{
    Source first;
    Source second;
    second.root.replaceKey("/Plain", second.pdf.newStream(std::string("second")));
    const QByteArray bytes = WriteFile({&first, &second});
    QPDF out;
    out.setSuppressWarnings(true);
    out.processMemoryFile("out", bytes.constData(), bytes.size());
    Handle copies = out.getRoot().getKey("/Copies");
    ASSERT_EQ(copies.getArrayNItems(), 2);
    EXPECT_EQ(StreamText(copies.getArrayItem(0).getKey("/Plain")), "q 1 0 0 rg 0 0 10 10 re f Q");
    EXPECT_EQ(StreamText(copies.getArrayItem(1).getKey("/Plain")), "second");
    EXPECT_NE(copies.getArrayItem(0).getKey("/Cycle").getObjGen(),
              copies.getArrayItem(1).getKey("/Cycle").getObjGen());
    EXPECT_FALSE(out.anyWarnings());

    // Other readers agree: qpdf rewrites it without complaint.
    QPDFWriter rewrite(out);
    rewrite.setOutputMemory();
    EXPECT_NO_THROW(rewrite.write());
    EXPECT_FALSE(out.anyWarnings());
}

TEST(PdfObjectGraftTest, ShortPlainStreamsAreNotLengthenedByCompression)
{
    // Around the length below which compressing cannot pay; repeated text compresses well above it.
    const std::vector<std::string> texts = {"", "q", "0 0 1 rg 0 0 5 5 re f Q q",
                                            "0 0 1 rg 0 0 5 5 re f Q qQ", std::string(400, 'x')};
    Source source;
    Handle list = Handle::newArray();
    for (const std::string& text : texts)
        list.appendItem(source.pdf.newStream(text));
    source.root.replaceKey("/Short", list);
    const QByteArray bytes = WriteFile({&source});
    QPDF out;
    out.setSuppressWarnings(true);
    out.processMemoryFile("out", bytes.constData(), bytes.size());
    Handle copies = out.getRoot().getKey("/Copies").getArrayItem(0).getKey("/Short");
    ASSERT_EQ(copies.getArrayNItems(), static_cast<int>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE(texts[i].size());
        Handle copy = copies.getArrayItem(static_cast<int>(i));
        EXPECT_EQ(StreamText(copy), texts[i]);
        // Below 26 bytes the filter's entry and zlib's framing alone outweigh any gain.
        const bool bCompressed = copy.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode");
        EXPECT_EQ(bCompressed, texts[i].size() >= 26);
        if (bCompressed)
            EXPECT_LT(RawText(copy).size(), texts[i].size() + 8);
        else
            EXPECT_EQ(RawText(copy), texts[i]);
    }
    EXPECT_FALSE(out.anyWarnings());
}

TEST(PdfObjectGraftTest, WriterRefusesNumbersItDidNotHandOut)
{
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    CPdfFileWriter writer(device);
    ASSERT_TRUE(writer.Begin("1.7"));
    writer.Reserve(1);
    PdfChunk chunk;
    chunk.m_bytes = "5 0 obj\nnull\nendobj\n";
    chunk.m_entries.push_back({5, 1, 0, 0});
    EXPECT_FALSE(writer.Append(chunk));
    EXPECT_FALSE(writer.GetLastError().isEmpty());
}
