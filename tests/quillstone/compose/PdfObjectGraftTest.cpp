/*
 * Copies objects from qpdf documents into new PDF text through CPdfObjectGraft and checks that
 * they read back unchanged. Source, HandWrittenFile and the fixture writers supply the input, and
 * WriteFile, or a test that drives CPdfFileWriter itself, makes a whole file that qpdf then opens.
 * Numbers must be reserved from the writer before a graft is written, since the graft turns its
 * own item indexes into object numbers from the base it is given. Many tests copy the same objects
 * twice, once from the source file's bytes and once through qpdf, and require identical output,
 * with qpdf's route as the measure.
 */
#include "quillstone/compose/PdfObjectGraft.h"
#include "quillstone/compose/PdfFileWriter.h"
#include "quillstone/compose/PdfFontRepair.h"
#include "quillstone/compose/PdfSheetComposer.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/quillstone/compose/QpdfStreamText.h"

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QVersionNumber>

#include <cmath>
#include <cstring>
#include <functional>

#include <random>

namespace
{
using Handle = QPDFObjectHandle;
using PdfFixtures::HandWrittenFile;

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
        // The seed is fixed and mt19937's sequence is set by the standard, so the noise is the
        // same on each run. Its 70000 bytes are more than the 65535 that one stored deflate block
        // can hold.
        std::mt19937 random(7);
        for (int i = 0; i < 70000; ++i)
            strNoise += static_cast<char>(random() & 0xFF);

        Handle plain = pdf.newStream(kPlainText);
        Handle stored = pdf.newStream();
        // The data is already encoded, the hex digits of "Hello" with their end mark, so a copy
        // that decoded or compressed it again would show in the raw bytes.
        stored.replaceStreamData("48 65 6C 6C 6F>", Handle::newName("/ASCIIHexDecode"), Handle::newNull());
        Handle metadata = pdf.newStream(std::string("<x:xmpmeta/>"));
        metadata.getDict().replaceKey("/Type", Handle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", Handle::newName("/XML"));
        Handle noise = pdf.newStream(strNoise);

        // A cycle is possible only between indirect objects. The copy has to note an object before
        // following its entries, or it would go round a and b without end.
        Handle a = pdf.makeIndirectObject(Handle::newDictionary());
        Handle b = pdf.makeIndirectObject(Handle::newDictionary());
        a.replaceKey("/Next", b);
        b.replaceKey("/Next", a); // a cycle
        Handle many = Handle::newArray();
        // Each number is an indirect object of its own, which gives the graft 150 small objects to
        // number and pack. The values are three times the index, so a mix-up in order shows when
        // they are read back.
        for (int i = 0; i < 150; ++i)
            many.appendItem(pdf.makeIndirectObject(Handle::newInteger(i * 3)));

        root = Handle::newDictionary();
        root.replaceKey("/Plain", plain);
        root.replaceKey("/Stored", stored);
        root.replaceKey("/Meta", metadata);
        root.replaceKey("/Noise", noise);
        root.replaceKey("/Cycle", a);
        root.replaceKey("/Many", many);
        // The key and the name hold a space, a number sign and parentheses as plain characters.
        // These cannot stand as they are in a PDF name and have to be escaped on the way out.
        root.replaceKey("/A B#C", Handle::newName("/x y(z)"));
        // The length is given because the string starts with a zero byte, at which a plain C
        // string would end. Its six bytes also include both parentheses, a backslash and a
        // newline.
        root.replaceKey("/Bytes", Handle::newString(std::string("\0\xff()\\\n", 6)));
        root.replaceKey("/Real", Handle::newReal("-0.125"));
        root.replaceKey("/Nested", Handle::parse("[1 [true false null] << /K /V >>]"));
        // A resource that points back at a page must not drag the document along.
        root.replaceKey("/Page", pdf.getRoot().getKey("/Pages"));
        // No object has this number, so the reference resolves to null, and the copy must turn it
        // into null too instead of failing.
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
        // Each source gets a graft of its own, so equal object numbers in two documents are never
        // looked up in the same table. AddNew returns the root's index within the graft, which
        // becomes an object number only when nBase is added.
        CPdfObjectGraft graft;
        const int nRoot = graft.AddNew(source->root);
        // Both counts are read after AddNew, when the graft knows what it will write. The objects
        // and the object streams that pack them get separate number ranges, and both must be
        // reserved before Write uses them.
        const int nBase = writer.Reserve(graft.GetObjectCount());
        const int nStreamBase = writer.Reserve(graft.GetObjectStreamCount());
        PdfChunk chunk;
        graft.Write(nBase, nStreamBase, chunk);
        EXPECT_TRUE(writer.Append(chunk));
        copies += std::to_string(nBase + nRoot) + " 0 R ";
    }
    CPdfObjectGraft tail;
    const int nBase = writer.Reserve(2);
    // Raw objects are numbered in the order they are added, so the page tree gets nBase and the
    // catalog nBase + 1. The catalog's text refers to the first number and Finish is given the
    // second.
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
    // This only keeps qpdf from printing its warnings. They are still recorded, so anyWarnings at
    // the end tells whether the file had to be repaired.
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
    // Two steps along /Next must lead back to the same object number. A copy that unrolled the
    // cycle would give another object with the same content.
    EXPECT_EQ(a.getKey("/Next").getKey("/Next").getObjGen(), a.getObjGen());
    Handle many = copy.getKey("/Many");
    ASSERT_EQ(many.getArrayNItems(), 150);
    for (int i : {0, 99, 100, 149})
        EXPECT_EQ(many.getArrayItem(i).getIntValue(), i * 3) << i;

    EXPECT_EQ(copy.getKey("/A B#C").getName(), "/x y(z)");
    EXPECT_EQ(copy.getKey("/Bytes").getStringValue(), std::string("\0\xff()\\\n", 6));
    EXPECT_EQ(copy.getKey("/Real").getRealValue(), "-0.125");
    // Compared in qpdf's own spelling, so spacing in the written file does not matter, only the
    // structure and the values.
    EXPECT_EQ(copy.getKey("/Nested").unparseResolved(), "[ 1 [ true false null ] << /K /V >> ]");
    // The reference to the page tree was cut, so the key reads as null and no pages came along.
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
    // The two sources are built by the same steps, so their objects carry the same numbers. Only
    // this stream differs, and it shows which source each copy was taken from.
    second.root.replaceKey("/Plain", second.pdf.newStream(std::string("second")));
    const QByteArray bytes = WriteFile({&first, &second});
    QPDF out;
    out.setSuppressWarnings(true);
    out.processMemoryFile("out", bytes.constData(), bytes.size());
    Handle copies = out.getRoot().getKey("/Copies");
    ASSERT_EQ(copies.getArrayNItems(), 2);
    EXPECT_EQ(StreamText(copies.getArrayItem(0).getKey("/Plain")), kPlainText);
    EXPECT_EQ(StreamText(copies.getArrayItem(1).getKey("/Plain")), "second");
    // The cycle's first dictionary has the same number in both sources, so different numbers in
    // the output show that the second copy did not reuse the first one's objects.
    EXPECT_NE(copies.getArrayItem(0).getKey("/Cycle").getObjGen(),
              copies.getArrayItem(1).getKey("/Cycle").getObjGen());
    EXPECT_FALSE(out.anyWarnings());

    // Other readers agree: qpdf rewrites it without complaint.
    QPDFWriter rewrite(out);
    rewrite.setOutputMemory();
    // Rewriting makes qpdf load each object it can reach and decode streams, so damage that the
    // checks above did not touch would appear as an exception or a warning.
    EXPECT_NO_THROW(rewrite.write());
    EXPECT_FALSE(out.anyWarnings());
}

TEST(PdfObjectGraftTest, PlainStreamsAreCompressedOnlyWhereThatShortensThem)
{
    // Bytes that do not repeat: no compressor can shorten them.
    std::string noise;
    // A linear congruential sequence whose unsigned product wraps by definition, so it gives the
    // same bytes everywhere. The shift drops the low 23 bits, which repeat with short periods, and
    // the cast keeps the next eight.
    for (unsigned n = 1; noise.size() < 300; n = n * 1103515245u + 12345u)
        noise += static_cast<char>(n >> 23);
    // Below 26 bytes the framing alone outweighs any gain; around it either may be right.
    enum class Expect
    {
        Plain,
        Either,
        Compressed
    };
    // The third text is 25 bytes long and the fourth 26. Compressing costs the 19 bytes of
    // "/Filter/FlateDecode" and at least the 6 bytes of zlib header and checksum, together 25, so
    // the third text cannot become shorter whatever the compressor does.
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
        // Where either result is allowed only the choice is left open. The content and the length
        // rule below are still checked.
        if (expect != Expect::Either)
        {
            EXPECT_EQ(bCompressed, expect == Expect::Compressed);
        }
        // A compressed copy must be shorter even with its filter entry counted, and a plain one
        // must hold the text byte for byte.
        if (bCompressed)
            EXPECT_LT(RawText(copy).size() + std::strlen("/Filter/FlateDecode"), text.size());
        else
            EXPECT_EQ(RawText(copy), text);
    }
    EXPECT_FALSE(out.anyWarnings());
}

namespace
{
// Gives the graft's output as text to compare and not as a file. The bases 100 and 200 are fixed
// instead of reserved from a writer, so two grafts with the same content number their objects
// alike.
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
    // Copies object 4 and what it reaches from a freshly opened document, with or without the
    // file's bytes, and reports how many objects were read from the bytes. The bytes must be set
    // before AddNew, since that is where the objects are collected.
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
        // The root is new and has no place in the file, so it is never counted as read from the
        // bytes. Counting begins with object 4, to which it refers.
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
    // The main check: whichever route an object took, the text must be the same to the byte,
    // including key order, spacing, escapes and numbering.
    EXPECT_EQ(read, parsed);
    EXPECT_EQ(nParsed, 0);
    // 4 to 8, 13 (a page tree node, written as null), 14, 15 and 16 (its length), 19 (reached from 18); the
    // rest went through qpdf.
    EXPECT_EQ(nRead, 10);
    // The octal escape \101 becomes A, the backslash before the line end joins the two lines, and
    // the bare line break of two characters becomes one \n. So the source's last part reads
    // "Ac\nd".
    EXPECT_NE(parsed.find("/Str (a\\(b\\)\\\\ Ac\\nd)"), std::string::npos) << parsed;
    // A name's bytes outside printable ASCII are written as number signs with hex digits, here the
    // two bytes of a UTF-8 letter.
    EXPECT_NE(parsed.find("/Chars /#c3#a9"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("\n(generation one)\n"), std::string::npos) << "a string object is its value";
}

TEST(PdfObjectGraftTest, StringsReadFromTheBytesAreWrittenAsQpdfWritesThem)
{
    // Plain printable text is taken as it stands; anything else as qpdf writes it.
    std::string printable;
    // Collects the printable ASCII characters except the parentheses and the backslash, which have
    // a meaning inside a string. That leaves 92 of the 95.
    for (char c = ' '; c <= '~'; ++c)
    {
        if (c != '(' && c != ')' && c != '\\')
            printable += c;
    }
    const std::vector<std::string> strings = {
        "()",
        "(Adobe)",
        "( spaces  around )",
        "(" + printable + ")",
        "(%not a comment)",
        "(tab\there)",
        "(line\nbreak)",
        "(a\\)b)",
        "(nested (brackets))",
        "(\x7f)",
        "(\xe9t\xe9)",
        "(\\101)",
        "(\\\n)",
        "(\x01)",
        "<414243>",
    };
    for (const std::string& text : strings)
    {
        SCOPED_TRACE(text);
        // The string stands once as a dictionary value and once in an array, so both places where
        // a string can be read are covered.
        const std::string file = HandWrittenFile({
            {"1 0 obj", "<< /Type /Catalog /Pages 2 0 R >>"},
            {"2 0 obj", "<< /Type /Pages /Kids [] /Count 0 >>"},
            {"3 0 obj", "<< /S " + text + " /A [" + text + "] >>"},
        });
        std::string copies[2];
        // Index 0 holds the copy through qpdf and index 1 the copy from the bytes. Each round
        // opens the document anew, so neither route sees objects the other has loaded.
        for (int bFromBytes = 0; bFromBytes < 2; ++bFromBytes)
        {
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.processMemoryFile("strings", file.data(), file.size());
            CPdfObjectGraft graft(0);
            if (bFromBytes)
                graft.SetSourceBytes(pdf, file.data(), file.size());
            Handle root = Handle::newDictionary();
            root.replaceKey("/R", pdf.getObjectByID(3, 0));
            graft.AddNew(root);
            copies[bFromBytes] = WriteChunk(graft);
            if (bFromBytes)
            {
                // Only object 3 comes from the file. The count must be 1 for every string in the
                // list, so even those that need other escapes are read from the bytes and not
                // handed to qpdf.
                EXPECT_EQ(graft.GetReadFromBytesCount(), 1);
            }
        }
        EXPECT_EQ(copies[1], copies[0]);
    }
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
    // In an encrypted file the strings and streams lie encrypted in the bytes, while qpdf hands
    // them out decrypted. That case must therefore read nothing from the bytes and still give the
    // same copy.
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
            // These are the page's own entries. One that the page lacks reads as null, and setting
            // null adds no key to the root.
            for (const char* key : {"/Resources", "/Contents", "/Annots"})
                root.replaceKey(key, page.getKey(key));
            graft.AddNew(root);
            copies[bFromBytes] = WriteChunk(graft);
            if (bFromBytes)
            {
                // How many objects are read depends on how the fixture was written, so only
                // whether there were some is checked.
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
    // One number is handed out, far short of the 5 that the chunk claims in both its text and its
    // entry. Append has to refuse it and leave a message, since an unreserved number could collide
    // with one given out later.
    writer.Reserve(1);
    PdfChunk chunk;
    chunk.m_bytes = "5 0 obj\nnull\nendobj\n";
    chunk.m_entries.push_back({5, 1, 0, 0});
    EXPECT_FALSE(writer.Append(chunk));
    EXPECT_FALSE(writer.GetLastError().isEmpty());
}

TEST(PdfObjectGraftTest, PageTreesReadFromTheBytesListPagesAsQpdfDoes)
{
    // Objects 3 and 4 are pages, 6 a font; object 2, the root of the tree, and 5 change per case.
    struct Case
    {
        const char* m_name;
        std::string m_root;
        std::string m_node;
        bool m_bRead;
    };
    // Only plain trees are accepted. An inherited box, resources or rotation is refused even
    // though both pages have boxes of their own, and so are repeated pages, loops, untyped kids,
    // an indirect kids array and an empty tree. The nested case shows that an inner node may lack
    // /Count.
    const std::vector<Case> cases = {
        {"flat", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "null", true},
        {"nested", "<< /Type /Pages /Kids [5 0 R 4 0 R] /Count 2 >>", "<< /Type /Pages /Kids [3 0 R] >>",
         true},
        {"box inherited", "<< /Type /Pages /Kids [3 0 R 4 0 R] /MediaBox [0 0 9 9] >>", "null", false},
        {"resources inherited", "<< /Type /Pages /Kids [5 0 R] >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Resources << >> >>", false},
        {"rotation inherited", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Rotate 90 >>", "null", false},
        {"a page twice", "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] >>", "null", false},
        {"a kid of no page type", "<< /Type /Pages /Kids [3 0 R 6 0 R] >>", "null", false},
        {"a kid without a type", "<< /Type /Pages /Kids [3 0 R 5 0 R] >>", "<< /Contents 7 0 R >>", false},
        {"kids held elsewhere", "<< /Type /Pages /Kids 5 0 R >>", "[3 0 R 4 0 R]", false},
        {"no kids", "<< /Type /Pages /Kids [] >>", "null", false},
        {"a loop", "<< /Type /Pages /Kids [5 0 R] >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] >>", false},
        {"a page for the root", "<< /Type /Page /MediaBox [0 0 9 9] >>", "null", false},
        {"a root with a parent", "<< /Type /Pages /Parent 5 0 R /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Pages /Kids [2 0 R] /Count 2 >>", false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        const std::string file = HandWrittenFile({
            {"1 0 obj", "<< /Type /Catalog /Pages 2 0 R >>"},
            {"2 0 obj", test.m_root},
            {"3 0 obj", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"},
            {"4 0 obj", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] >>"},
            {"5 0 obj", test.m_node},
            {"6 0 obj", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
            {"7 0 obj", "<< /Length 0 >>\nstream\n\nendstream"},
        });
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("tree", file.data(), file.size());
        CPdfObjectGraft graft;
        std::vector<QPDFObjGen> pages;
        std::vector<CPdfObjectGraft::RawValue> dicts;
        // Accepting the tree and switching the graft to the bytes are one decision, so the result
        // tells about both. The page list and the dictionaries are filled side by side, and their
        // lengths must agree even after a refusal.
        ASSERT_EQ(graft.SetSourceBytesWithPages(pdf, file.data(), file.size(), pages, dicts), test.m_bRead);
        ASSERT_EQ(dicts.size(), pages.size());
        CPdfObjectGraft::RawValue value;
        // Refused: nothing is read from the bytes.
        EXPECT_EQ(graft.ReadFromBytes(QPDFObjGen(6, 0), value), test.m_bRead);
        if (!test.m_bRead)
        {
            EXPECT_TRUE(pages.empty());
            continue;
        }
        std::vector<QPDFObjGen> expected;
        // qpdf's list gives the order pages must come in. In the nested case object 5 stands first
        // and holds page 3, so the result is 3, then 4.
        for (auto& page : pdf.getAllPages())
            expected.push_back(page.getObjGen());
        EXPECT_EQ(pages, expected);
        for (std::size_t i = 0; i < pages.size(); ++i)
        {
            CPdfObjectGraft::RawValue page;
            ASSERT_TRUE(graft.ReadFromBytes(pages[i], page));
            // The dictionary handed out with the page list must be the same text that reading the
            // page by its number gives, so a caller can use it without a second read.
            EXPECT_EQ(dicts[i].m_text, page.m_text);
        }
    }
}

TEST(PdfObjectGraftTest, DictionariesReadFromTheBytesSplitIntoTheirEntries)
{
    const std::string file = HandWrittenFile({
        {"1 0 obj", "<< /Type /Catalog /Pages 2 0 R >>"},
        {"2 0 obj", "<< /Type /Pages /Kids [] /Count 0 >>"},
        {"3 0 obj",
         "<< /S (a\\) /b >>) /H <41 42> /A [1 [2 0 R] << /K 4 0 R >>] /D << /X /Y /Z 5 0 R >> /N null "
         "/R 6 0 R /Na#20me /V /Real -0.5 /Last true >>"},
        {"4 0 obj", "<< /Length 3 /Filter /ASCIIHexDecode >>\nstream\n41>\nendstream"},
    });
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("split", file.data(), file.size());
    CPdfObjectGraft graft;
    graft.SetSourceBytes(pdf, file.data(), file.size());
    CPdfObjectGraft::RawValue dict;
    // ReadFromBytes already brings the text into its written form: spaces are dropped where they
    // are not needed and the hex string <41 42> becomes (AB). SplitDictionary then only cuts that
    // text into its entries.
    ASSERT_TRUE(graft.ReadFromBytes(QPDFObjGen(3, 0), dict));
    std::map<std::string, CPdfObjectGraft::RawValue> entries;
    ASSERT_TRUE(CPdfObjectGraft::SplitDictionary(dict, entries));
    // Each reference in a value's text is replaced by this one character, and the object it names
    // goes into m_refs in the same order. "[2 0 R]" becomes "[", the mark and "]", with 2 in the
    // list.
    const char mark = CPdfObjectGraft::kRefMark;
    // Object 3 has nine entries and eight are expected, because /N is null and a null entry counts
    // as absent. Keys keep their escapes, as in /Na#20me.
    const std::map<std::string, std::pair<std::string, std::vector<int>>> expected = {
        {"/A", {"[1 [" + std::string(1, mark) + "] <</K " + std::string(1, mark) + ">>]", {2, 4}}},
        {"/D", {"<</X /Y/Z " + std::string(1, mark) + ">>", {5}}},
        {"/H", {"(AB)", {}}},
        {"/Last", {"true", {}}},
        {"/Na#20me", {"/V", {}}},
        {"/R", {std::string(1, mark), {6}}},
        {"/Real", {"-0.5", {}}},
        {"/S", {"(a\\) /b >>)", {}}},
    };
    // This must come before the loop, where looking up a missing key would silently add an empty
    // entry. It also catches a key that should have been dropped.
    ASSERT_EQ(entries.size(), expected.size());
    for (const auto& [key, value] : expected)
    {
        SCOPED_TRACE(key);
        EXPECT_EQ(entries[key].m_text, value.first);
        std::vector<int> refs;
        for (const QPDFObjGen& og : entries[key].m_refs)
            refs.push_back(og.getObj());
        // Only object numbers are compared, in the order of their marks. /A must give 2, then 4,
        // though the references lie at different depths.
        EXPECT_EQ(refs, value.second);
    }
    // A stream gives its dictionary and its stored bytes.
    std::string_view data;
    // With the third argument the stream's data comes along too, still encoded: "41>" is the hex
    // text and not the letter it stands for.
    ASSERT_TRUE(graft.ReadFromBytes(QPDFObjGen(4, 0), dict, &data));
    ASSERT_TRUE(CPdfObjectGraft::SplitDictionary(dict, entries));
    EXPECT_EQ(entries["/Filter"].m_text, "/ASCIIHexDecode");
    EXPECT_EQ(data, "41>");
    // Anything but a dictionary is refused, a value cut short at the end of the text too.
    for (const char* text : {"[1 2]", "<<", "<</A>>", "<</A 1>> x", "<</A 1", "<</A 1>", "<</A <0a",
                             "<</A (a\\)>>", "<</A [1 2>>", "<</A <</B 1>>", "<</A <</B 1>", "<</A 1>>>>"})
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(CPdfObjectGraft::SplitDictionary({text, {}}, entries));
    }
    // Values that end where the next begins, without a space.
    ASSERT_TRUE(CPdfObjectGraft::SplitDictionary({"<</A <0a>/B [/C(x)]/D <</E 1>>>>", {}}, entries));
    // The map was filled by earlier splits, so a count of three also shows that their keys did not
    // stay behind.
    EXPECT_EQ(entries.size(), 3u);
    // The hex string stays as it is written here, since the text was passed in directly and did
    // not go through ReadFromBytes.
    EXPECT_EQ(entries["/A"].m_text, "<0a>");
    EXPECT_EQ(entries["/B"].m_text, "[/C(x)]");
    EXPECT_EQ(entries["/D"].m_text, "<</E 1>>");
}

namespace
{
// The overlay pages of file as forms in a graft, written: read from the bytes, or wholly through qpdf as
// the composer copies a changed source (fonts mended, then each page's contents as a form).
struct OverlayCopy
{
    // Set only on the route from the bytes. Through qpdf it stays false, and the caller does not
    // look at it.
    bool m_bRead = false;
    std::string m_bytes;
    std::vector<QRectF> m_boxes;
    std::string m_fontName; // of object 7, after the copy
};

OverlayCopy CopyOverlay(const std::string& file, bool bFromBytes, std::size_t nPages)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("overlay", file.data(), file.size());
    OverlayCopy copy;
    CPdfObjectGraft graft(0);
    std::vector<PdfPageGeometry> geometries;
    std::vector<int> forms;
    const QByteArray bytes(file.data(), static_cast<qsizetype>(file.size()));
    // When this returns false the graft's content is not used for comparison, but the document
    // must be untouched, which m_fontName shows.
    if (bFromBytes)
        copy.m_bRead = GraftOverlayPagesFromBytes(pdf, bytes, nPages, graft, geometries, forms);
    else
    {
        // One set serves all pages, so a font that several pages share is mended once. Mending is
        // finished for the whole document before the first form is added, since the copies must
        // carry the new names and maps.
        std::set<QPDFObjGen> seen;
        for (Handle page : pdf.getAllPages())
            MendFontsOf(QPDFPageObjectHelper(page).getAttribute("/Resources", false), seen);
        for (Handle page : pdf.getAllPages())
        {
            const PdfPageGeometry geometry = ReadPageGeometry(page);
            // Only the first stream of an array is taken. That is enough here, because a page with
            // two streams is refused from the bytes and the test then never asks for this route.
            QPDFObjectHandle contents = page.getKey("/Contents");
            if (contents.isArray())
                contents = contents.getArrayItem(0);
            Handle form = Handle::newDictionary();
            // The data below is copied as stored, so the form must name the same filter and
            // parameters or a reader could not decode it.
            for (const char* key : {"/Filter", "/DecodeParms"})
            {
                if (contents.getDict().hasKey(key))
                    form.replaceKey(key, contents.getDict().getKey(key));
            }
            const QRectF& box = geometry.m_rcCropPt;
            form.replaceKey("/Type", Handle::newName("/XObject"));
            form.replaceKey("/Subtype", Handle::newName("/Form"));
            // The box's top() goes in as the rectangle's lower y and its bottom() as the upper
            // one, so the QRectF holds PDF coordinates and is not flipped here.
            form.replaceKey("/BBox", Handle::newArray(Handle::Rectangle(box.left(), box.top(), box.right(),
                                                                        box.bottom())));
            Handle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
            // A page without resources still gets an empty dictionary, so the form always has the
            // entry.
            form.replaceKey("/Resources", resources.isDictionary() ? resources : Handle::newDictionary());
            if (page.getKey("/Group").isDictionary())
                form.replaceKey("/Group", page.getKey("/Group"));
            const auto data = contents.getRawStreamData();
            graft.AddNewStream(
                form, std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
            geometries.push_back(geometry);
        }
    }
    for (const PdfPageGeometry& geometry : geometries)
        copy.m_boxes.push_back(geometry.m_rcCropPt);
    copy.m_bytes = WriteChunk(graft);
    // Looked up in the source document and not in the output. It tells whether the route changed
    // the font in place.
    copy.m_fontName = pdf.getObjectByID(7, 0).getKey("/BaseFont").getName();
    return copy;
}
} // namespace

TEST(PdfObjectGraftTest, OverlayPagesCopyAlikeFromBytesAndThroughQpdf)
{
    // Page 3 draws with the subset font 7 through resources 5; each case changes what it names. The copy
    // from the bytes takes only what Qt's PDF writer writes, and leaves the rest, fonts unmended, to qpdf.
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100.5] /Contents 4 0 R "
                             "/Resources 5 0 R ";
    // This text and the page's above are left open without their closing brackets. Each case adds
    // its own entries and closes them, so it shows only what sets it apart.
    const std::string resources = "<< /ColorSpace << /CSp /DeviceRGB >> /ExtGState << /GSa 13 0 R >> "
                                  "/Font << /F1 7 0 R >> ";
    struct Case
    {
        const char* m_name;
        std::string m_root;      // 2
        std::string m_page;      // 3
        std::string m_resources; // 5
        // The number of pages the caller expects. The last case asks for 2 while the tree lists
        // one, and the copy from the bytes must then refuse.
        std::size_t m_nPages;
        bool m_bRead;
    };
    const std::string tree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    // An /Annots that refers to an empty array is accepted, one with an entry is not. Resources
    // written inside the page and a box held in another object are refused too, while a single
    // content stream may stand alone or in an array.
    const std::vector<Case> cases = {
        {"as Qt writes them", tree, page + "/Annots 12 0 R >>", resources + "/XObject << >> >>", 1, true},
        {"boxes and a group", tree,
         page + "/CropBox [10 10 150 90] /Rotate 90 /UserUnit 2 /Group << /S "
                "/Transparency >> >>",
         resources + "/XObject << >> >>", 1, true},
        {"contents in an array", tree,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents [4 0 R] /Resources 5 0 R >>",
         resources + "/XObject << >> >>", 1, true},
        {"a font written in place", tree, page + ">>",
         "<< /Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Sans /FontDescriptor 8 0 R "
         "/ToUnicode 10 0 R >> /F2 7 0 R >> >>",
         1, true},
        {"a form with fonts of its own", tree, page + ">>", resources + "/XObject << /X1 14 0 R >> >>", 1,
         true},
        {"annotated", tree, page + "/Annots [13 0 R] >>", resources + "/XObject << >> >>", 1, false},
        {"resources in the page", tree,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F1 7 "
         "0 R >> >> >>",
         resources + "/XObject << >> >>", 1, false},
        {"two content streams", tree,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents [4 0 R 4 0 R] /Resources 5 0 R >>",
         resources + "/XObject << >> >>", 1, false},
        {"contents not a stream", tree,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 5 0 R /Resources 5 0 R >>",
         resources + "/XObject << >> >>", 1, false},
        {"box inherited", "<< /Type /Pages /Kids [3 0 R] /MediaBox [0 0 200 100] >>",
         "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources 5 0 R >>", resources + "/XObject << >> >>",
         1, false},
        {"a box held elsewhere", tree,
         "<< /Type /Page /Parent 2 0 R /MediaBox 15 0 R /Contents 4 0 R /Resources 5 0 R >>",
         resources + "/XObject << >> >>", 1, false},
        {"pages lost", tree, page + ">>", resources + "/XObject << >> >>", 2, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        // Object 4 claims to be deflated, but its five bytes are no zlib data. Both routes must
        // therefore pass them on as stored, since decoding would fail. Its length is in object 6,
        // which has to be followed to find the end.
        const std::string file = HandWrittenFile({
            {"1 0 obj", "<< /Type /Catalog /Pages 2 0 R >>"},
            {"2 0 obj", test.m_root},
            {"3 0 obj", test.m_page},
            {"4 0 obj",
             "<< /Length 6 0 R /Filter /FlateDecode >>\nstream\n" + std::string("xx\0yy", 5) + "\nendstream"},
            {"5 0 obj", test.m_resources},
            {"6 0 obj", "5"},
            {"7 0 obj", "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Sans /Encoding /Identity-H "
                        "/DescendantFonts [9 0 R] /ToUnicode 10 0 R >>"},
            {"8 0 obj", "<< /Type /FontDescriptor /FontName /ABCDEF+Sans /FontFile2 11 0 R /Flags 4 >>"},
            {"9 0 obj", "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Sans /FontDescriptor 8 0 R "
                        "/W [1 [500]] >>"},
            // Qt's map of 文 to the radical of its shape.
            {"10 0 obj", "<< /Length 57 >>\nstream\n1 beginbfchar\n<0001> <2F42>\nendbfchar\n"
                         "1 beginbfrange\n<0002> <0002> <0041>\nendbfrange\nendstream"},
            {"11 0 obj", "<< /Length 9 >>\nstream\nfontbytes\nendstream"},
            {"12 0 obj", "[]"},
            {"13 0 obj", "<< /Type /ExtGState /CA 1 >>"},
            {"14 0 obj", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F9 7 0 R "
                         ">> >> /Length 0 >>\nstream\n\nendstream"},
            {"15 0 obj", "[0 0 200 100]"},
        });
        const OverlayCopy read = CopyOverlay(file, true, test.m_nPages);
        ASSERT_EQ(read.m_bRead, test.m_bRead);
        if (!test.m_bRead)
        {
            // Fonts mended before a refusal would be mended again, and retagged otherwise, by the qpdf route.
            EXPECT_EQ(read.m_fontName, "/ABCDEF+Sans");
            continue;
        }
        // This opens the file again, so the fonts mended by the first route are not mended a
        // second time here.
        const OverlayCopy parsed = CopyOverlay(file, false, test.m_nPages);
        // Equal bytes cover the forms, the mended maps and the new tags together. The boxes are
        // compared apart, since they are returned beside the graft.
        EXPECT_EQ(read.m_bytes, parsed.m_bytes);
        EXPECT_EQ(read.m_boxes, parsed.m_boxes);
        EXPECT_EQ(read.m_fontName, parsed.m_fontName);
        // Both routes could agree by leaving the font alone, so the name must also have changed.
        EXPECT_NE(read.m_fontName, "/ABCDEF+Sans");
        // The radical's map became the ideograph's (文 is U+6587).
        EXPECT_NE(read.m_bytes.find("<6587>"), std::string::npos) << read.m_bytes;
        EXPECT_EQ(read.m_bytes.find("<2F42>"), std::string::npos);
    }
}

// Boxes the composer writes without qpdf come out as qpdf writes the reals it makes from doubles.
TEST(PdfObjectGraftTest, RealsAreWrittenAsQpdfWritesThem)
{
    // qpdf writes a double with six decimals and trims the zeros at the end. The values near 5e-7
    // lie at the edge where the last digit rounds to one or to nothing, and the negative ones show
    // what happens to the sign when nothing is left.
    std::vector<double> values = {
        0,        -0.0,     1e-7,      -1e-7,     5e-7,   -5e-7,     4.9999995e-7,
        595.2756, 841.8898, 0.1,       2.5e-6,    1e20,   -1e20,     123456789.1234565,
        1e300,    -1e-300,  1.0 / 3.0, 72 / 25.4, 841.89, -0.0000005};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> wide(-1e5, 1e5);
    // Odd rounds take a number with all its digits, even rounds one rounded to three decimals,
    // which tests cutting off digits and trimming zeros in turn.
    for (int i = 0; i < 2000; ++i)
        values.push_back(i % 2 ? wide(random) : std::round(wide(random) * 1000) / 1000);
    for (double d : values)
    {
        SCOPED_TRACE(d);
        EXPECT_EQ(PdfRealText(d), Handle::newReal(d).unparseResolved());
    }
    CPdfObjectGraft graft;
    std::string box;
    // The same corners go once through a qpdf array and the graft and once straight to text, which
    // covers the brackets and spacing around the four numbers.
    graft.AppendDirect(Handle::newArray(Handle::Rectangle(-0.5, 0, 595.2756, 841.8898)), box);
    EXPECT_EQ(PdfRectText(-0.5, 0, 595.2756, 841.8898), box);
}

// Copies of a file's pages written into one output share the streams that refer to nothing or only to
// shared ones (a picture and its mask): written once, every copy refers to the first, also where the copy
// that held them first is not written (its shared streams are then written on their own). The page's own
// drawing is not shared, so each copy keeps its form.
TEST(PdfObjectGraftTest, StreamsSharedBetweenCopiesAreWrittenOnce)
{
    QPDF source;
    source.emptyPDF();
    // The length is given because the data starts with a zero byte. Eight bytes fit a picture of 4
    // by 2 with one byte a pixel, and the image below needs 24 for its three colours.
    Handle mask = source.newStream(std::string("\x00\x40\x80\xff\xff\x80\x40\x00", 8));
    mask.getDict().replaceKey("/Type", Handle::newName("/XObject"));
    mask.getDict().replaceKey("/Subtype", Handle::newName("/Image"));
    mask.getDict().replaceKey("/Width", Handle::newInteger(4));
    mask.getDict().replaceKey("/Height", Handle::newInteger(2));
    mask.getDict().replaceKey("/ColorSpace", Handle::newName("/DeviceGray"));
    mask.getDict().replaceKey("/BitsPerComponent", Handle::newInteger(8));
    Handle image = source.newStream(std::string(24, '\x7f'));
    image.getDict().replaceKey("/Type", Handle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", Handle::newName("/Image"));
    image.getDict().replaceKey("/Width", Handle::newInteger(4));
    image.getDict().replaceKey("/Height", Handle::newInteger(2));
    image.getDict().replaceKey("/ColorSpace", Handle::newName("/DeviceRGB"));
    image.getDict().replaceKey("/BitsPerComponent", Handle::newInteger(8));
    // The image now refers to another stream. It can be shared only because the mask, which refers
    // to nothing, can be shared itself.
    image.getDict().replaceKey("/SMask", mask);
    Handle page = source.makeIndirectObject(Handle::parse("<< /Type /Page /MediaBox [0 0 200 100] >>"));
    page.replaceKey("/Resources", Handle::parse("<< /XObject << >> >>"));
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
    page.replaceKey("/Contents", source.newStream(std::string("q 100 0 0 50 10 10 cm /Im0 Do Q")));
    source.addPage(page, false);
    QPDFWriter plain(source);
    plain.setOutputMemory();
    // Without object streams each object lies in the file as plain text, so the graft can find it
    // in the bytes.
    plain.setObjectStreamMode(qpdf_o_disable);
    plain.write();
    const std::shared_ptr<Buffer> buffer = plain.getBufferSharedPointer();
    const QByteArray bytes(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));

    QByteArray out;
    QBuffer device(&out);
    device.open(QIODevice::WriteOnly);
    CPdfFileWriter writer(device);
    ASSERT_TRUE(writer.Begin("1.7"));
    // Lives across all three rounds and remembers which streams the file already has, while each
    // round's graft is new.
    CPdfSharedStreams shared;
    std::vector<int> forms;
    for (int nCopy = 0; nCopy < 3; ++nCopy)
    {
        CPdfObjectGraft graft;
        std::vector<PdfPageGeometry> geometries;
        std::vector<int> formItems;
        QVersionNumber version;
        ASSERT_TRUE(GraftPlainSourcePagesFromBytes(bytes, {0}, graft, geometries, formItems, version));
        ASSERT_EQ(formItems.size(), 1u);
        // The order matters: streams are marked first, then numbers are reserved, and only then
        // can ShareStreams record the shared ones under their final numbers, for which it needs
        // nBase.
        graft.MarkShareableStreams();
        const int nBase = writer.Reserve(graft.GetObjectCount());
        const int nStreamBase = writer.Reserve(graft.GetObjectStreamCount());
        std::vector<int> added;
        graft.ShareStreams(nBase, shared, added);
        // The first copy brings in the image and its mask. Later copies find both in shared and
        // add nothing, even though the first copy itself is never written.
        EXPECT_EQ(added.size(), nCopy == 0 ? 2u : 0u) << nCopy;
        PdfChunk chunk;
        if (nCopy == 0)
        {
            // The first copy is not written; what it gave the file first is.
            CPdfObjectGraft alone;
            // Each stream is fetched by the index ShareStreams returned and appended to the one
            // chunk. Without this the later copies would refer to objects that are not in the
            // file.
            for (int i : added)
                alone.WriteShared(shared.At(i), chunk);
        }
        else
        {
            graft.Write(nBase, nStreamBase, chunk);
            // formItems holds an index within the graft, so the base must be added before a sheet
            // can refer to the form.
            forms.push_back(nBase + formItems[0]);
        }
        ASSERT_TRUE(writer.Append(chunk));
    }
    // The sheets: a page drawing each written copy's form, the tree and the catalog, numbered in that order.
    const int nPages = static_cast<int>(forms.size());
    // Two numbers for each sheet and two for the tree and the catalog. With two written copies
    // that makes six: pages at nTail and nTail + 2, their drawings one after each, the tree at
    // nTail + 4 and the catalog at nTail + 5.
    const int nTail = writer.Reserve(2 * nPages + 2);
    CPdfObjectGraft tail;
    std::string kids;
    for (int i = 0; i < nPages; ++i)
    {
        kids += std::to_string(nTail + 2 * i) + " 0 R ";
        tail.AddRaw("<</Type/Page/Parent " + std::to_string(nTail + 2 * nPages) +
                    " 0 R/MediaBox[0 0 200 100]/Resources<</XObject<</P0 " + std::to_string(forms[i]) +
                    " 0 R>>>>/Contents " + std::to_string(nTail + 2 * i + 1) + " 0 R>>");
        // Must follow its page directly, since the page's text already names the next number as
        // its contents.
        tail.AddRawStream("", "/P0 Do");
    }
    tail.AddRaw("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(nPages) + ">>");
    tail.AddRaw("<</Type/Catalog/Pages " + std::to_string(nTail + 2 * nPages) + " 0 R>>");
    PdfChunk chunk;
    tail.Write(nTail, writer.Reserve(tail.GetObjectStreamCount()), chunk);
    ASSERT_TRUE(writer.Append(chunk));
    ASSERT_TRUE(writer.Finish(nTail + 2 * nPages + 1));

    QPDF result;
    result.setSuppressWarnings(true);
    result.processMemoryFile("out", out.constData(), static_cast<size_t>(out.size()));
    std::vector<QPDFObjGen> images, masks, formsRead;
    for (QPDFObjectHandle sheet : result.getAllPages())
    {
        Handle form = sheet.getKey("/Resources").getKey("/XObject").getKey("/P0");
        ASSERT_TRUE(form.isStream());
        Handle im = form.getDict().getKey("/Resources").getKey("/XObject").getKey("/Im0");
        ASSERT_TRUE(im.isStream());
        EXPECT_EQ(StreamText(im), std::string(24, '\x7f'));
        EXPECT_EQ(StreamText(im.getDict().getKey("/SMask")), std::string("\x00\x40\x80\xff\xff\x80\x40\x00", 8));
        formsRead.push_back(form.getObjGen());
        images.push_back(im.getObjGen());
        masks.push_back(im.getDict().getKey("/SMask").getObjGen());
    }
    // Two sheets were written, and the comparisons below index both, so the test stops here if one
    // is lost.
    ASSERT_EQ(images.size(), 2u);
    // The forms differ because each copy keeps its own, while the image and the mask must be the
    // very same objects in both.
    EXPECT_NE(formsRead[0], formsRead[1]);
    EXPECT_EQ(images[0], images[1]);
    EXPECT_EQ(masks[0], masks[1]);
    int nImages = 0;
    // The mask is an image by its subtype as well, so one picture with its mask counts as two. Had
    // the two written copies kept their own, there would be four.
    for (QPDFObjectHandle object : result.getAllObjects())
        nImages += object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image");
    EXPECT_EQ(nImages, 2);
    EXPECT_FALSE(result.anyWarnings());
}
