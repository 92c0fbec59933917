#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/compose/PdfFileWriter.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/quillstone/compose/QpdfStreamText.h"

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

#include <random>

namespace
{
using Handle = QPDFObjectHandle;

// A page's drawing long and repetitive enough that compressing it pays.
const std::string kPlainText =
    "q 1 0 0 rg 0 0 10 10 re f Q q 0 1 0 rg 10 0 10 10 re f Q q 0 0 1 rg 20 0 10 10 re f Q";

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

        Handle plain = pdf.newStream(kPlainText);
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

    EXPECT_EQ(StreamText(copy.getKey("/Plain")), kPlainText);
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
    EXPECT_EQ(StreamText(copies.getArrayItem(0).getKey("/Plain")), kPlainText);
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

TEST(PdfObjectGraftTest, PlainStreamsAreCompressedOnlyWhereThatShortensThem)
{
    // Bytes that do not repeat: no compressor can shorten them.
    std::string noise;
    for (unsigned n = 1; noise.size() < 300; n = n * 1103515245u + 12345u)
        noise += static_cast<char>(n >> 23);
    // Below 26 bytes the framing alone outweighs any gain; around it either may be right.
    enum class Expect
    {
        Plain,
        Either,
        Compressed
    };
    const std::vector<std::pair<std::string, Expect>> cases = {
        {"", Expect::Plain},
        {"q", Expect::Plain},
        {"0 0 1 rg 0 0 5 5 re f Q q", Expect::Plain},
        {"0 0 1 rg 0 0 5 5 re f Q qQ", Expect::Either},
        {std::string(400, 'x'), Expect::Compressed},
        {noise, Expect::Plain},
    };
    Source source;
    Handle list = Handle::newArray();
    for (const auto& [text, expect] : cases)
        list.appendItem(source.pdf.newStream(text));
    source.root.replaceKey("/Short", list);
    const QByteArray bytes = WriteFile({&source});
    QPDF out;
    out.setSuppressWarnings(true);
    out.processMemoryFile("out", bytes.constData(), bytes.size());
    Handle copies = out.getRoot().getKey("/Copies").getArrayItem(0).getKey("/Short");
    ASSERT_EQ(copies.getArrayNItems(), static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& [text, expect] = cases[i];
        SCOPED_TRACE(i);
        Handle copy = copies.getArrayItem(static_cast<int>(i));
        EXPECT_EQ(StreamText(copy), text);
        const bool bCompressed = copy.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode");
        if (expect != Expect::Either)
        {
            EXPECT_EQ(bCompressed, expect == Expect::Compressed);
        }
        if (bCompressed)
            EXPECT_LT(RawText(copy).size() + std::strlen("/Filter/FlateDecode"), text.size());
        else
            EXPECT_EQ(RawText(copy), text);
    }
    EXPECT_FALSE(out.anyWarnings());
}

namespace
{
// A file written by hand from object texts, with a correct cross-reference table.
std::string HandWrittenFile(const std::vector<std::pair<std::string, std::string>>& objects)
{
    std::string file = "%PDF-1.7\n";
    std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto& [head, body] : objects)
    {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu %05d n \n", file.size(), head.find(" 1 obj") != head.npos);
        xref += entry;
        file += head + "\n" + body + "\nendobj\n";
    }
    const std::size_t nXref = file.size();
    return file + xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(nXref) + "\n%%EOF\n";
}

std::string WriteChunk(CPdfObjectGraft& graft)
{
    PdfChunk chunk;
    graft.Write(100, 200, chunk);
    return chunk.m_bytes.toStdString();
}
} // namespace

TEST(PdfObjectGraftTest, ObjectsReadFromTheBytesAreWrittenAsQpdfReadsThem)
{
    // Forms writers use, and forms that only qpdf may read: duplicate keys, a bare reference, a type or a
    // stream's filter held in another object, a stream whose length is wrong, an integer too long for 64
    // bits.
    const std::string file = HandWrittenFile({
        {"1 0 obj", "<< /Type /Catalog /Pages 2 0 R >>"},
        {"2 0 obj", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {"3 0 obj", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 4 0 R >>"},
        {"4 0 obj",
         "% resources\n<</Zeta 5 0 R/Alpha[1 -2 +3 007 -0 0.5 -.25 +1. 6 0 R 99 0 R null true false]"
         "/Nul null/Name/A#20B#2fc /Str (a\\(b\\)\\\\ \\101\\\nc\r\nd)/Hex <48 656C6C6F>"
         "/Bin<00ff10>/Page 3 0 R/Tree 2 0 R/Nested<</B 2/A[<</Y 7 0 R/X 1>>]>>/Empty<<>>"
         "/EmptyArray[ ]/Chars /\xc3\xa9/Dup 9 0 R/Bare 10 0 R/Typed 11 0 R/Kids 13 0 R"
         "/Gen 14 1 R/Data 8 0 R/Hexed 15 0 R/Wrong 17 0 R/FilterHeldElsewhere 18 0 R/Huge 20 0 R>>"},
        {"5 0 obj", "[5 0 R 4 0 R]"},
        {"6 0 obj", "12345"},
        {"7 0 obj", "null"},
        {"8 0 obj", "<< /Length 4 /Ref 6 0 R >>\nstream\nabcd\nendstream"},
        {"9 0 obj", "<< /A 1 /A 2 >>"},
        {"10 0 obj", "6 0 R"},
        {"11 0 obj", "<< /Type 12 0 R >>"},
        {"12 0 obj", "/Page"},
        {"13 0 obj", "<</Kids[]/Type/Pages>>"},
        {"14 1 obj", "(generation one)"},
        {"15 0 obj", "<< /Length 16 0 R /Filter /ASCIIHexDecode >>\r\nstream\r\n414243>\r\nendstream"},
        {"16 0 obj", "7"},
        {"17 0 obj", "<< /Length 99 >>\nstream\nthe length is wrong\nendstream"},
        {"18 0 obj", "<< /Length 3 /Filter 19 0 R >>\nstream\nabc\nendstream"},
        {"19 0 obj", "/ASCIIHexDecode"},
        {"20 0 obj", "[1 22222222222222222222222 3]"},
    });
    auto graftOf = [&file](bool bFromBytes, int& nRead)
    {
        auto pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->processMemoryFile("hand", file.data(), file.size());
        EXPECT_EQ(pdf->getAllPages().size(), 1u);
        CPdfObjectGraft graft(0); // stored: the objects' text stays legible in the output
        if (bFromBytes)
            graft.SetSourceBytes(*pdf, file.data(), file.size());
        Handle root = Handle::newDictionary();
        root.replaceKey("/Resources", pdf->getObjectByID(4, 0));
        graft.AddNew(root);
        const std::string bytes = WriteChunk(graft);
        nRead = graft.GetReadFromBytesCount();
        return bytes;
    };
    int nParsed = 0;
    int nRead = 0;
    const std::string parsed = graftOf(false, nParsed);
    const std::string read = graftOf(true, nRead);
    EXPECT_EQ(read, parsed);
    EXPECT_EQ(nParsed, 0);
    // 4 to 8, 13 (a page tree node, written as null), 14, 15 and 16 (its length), 19 (reached from 18); the
    // rest went through qpdf.
    EXPECT_EQ(nRead, 10);
    EXPECT_NE(parsed.find("/Str (a\\(b\\)\\\\ Ac\\nd)"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("/Chars /#c3#a9"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("\n(generation one)\n"), std::string::npos) << "a string object is its value";
}

TEST(PdfObjectGraftTest, PagesOfWrittenFilesCopyAlikeFromBytesAndFromQpdf)
{
    using namespace PdfFixtures;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RawPage turned;
    turned.m_nRotate = 90;
    RawPage annotated;
    annotated.m_annotPt[2] = annotated.m_annotPt[3] = 50;
    struct Case
    {
        const char* m_name;
        std::function<bool(const QString&)> m_fnWrite;
        bool m_bRead; // whether anything can be read from the bytes
    };
    const std::vector<Case> cases = {
        {"turned", [&](const QString& path) { return WriteRaw(path, {turned}); }, true},
        {"annotated", [&](const QString& path) { return WriteRaw(path, {annotated}); }, true},
        {"encrypted", [](const QString& path) { return WriteRaw(path, {RawPage()}, EEncrypt::OwnerOnly); },
         false},
        {"invoice",
         [](const QString& path) {
             return WriteInvoice(path, {{QSizeF(210, 148), QStringLiteral("电子发票"), Qt::red, true}});
         },
         true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        const QString path = dir.filePath(QString::fromLatin1(test.m_name) + ".pdf");
        ASSERT_TRUE(test.m_fnWrite(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        std::string copies[2];
        for (int bFromBytes = 0; bFromBytes < 2; ++bFromBytes)
        {
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.processMemoryFile("source", bytes.constData(), bytes.size());
            CPdfObjectGraft graft(0);
            if (bFromBytes)
                graft.SetSourceBytes(pdf, bytes.constData(), static_cast<std::size_t>(bytes.size()));
            Handle page = pdf.getAllPages().at(0);
            Handle root = Handle::newDictionary();
            for (const char* key : {"/Resources", "/Contents", "/Annots"})
                root.replaceKey(key, page.getKey(key));
            graft.AddNew(root);
            copies[bFromBytes] = WriteChunk(graft);
            if (bFromBytes)
            {
                EXPECT_EQ(graft.GetReadFromBytesCount() > 0, test.m_bRead);
            }
        }
        EXPECT_EQ(copies[1], copies[0]);
    }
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
