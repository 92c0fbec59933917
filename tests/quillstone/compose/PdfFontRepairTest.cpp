/*
 * Builds small PDF documents in memory with composite fonts as Qt writes them, mends their
 * ToUnicode maps and subset tags, and compares names, maps and stored bytes with what is expected.
 * FontDoc turns TestFont samples into fonts on a page and on a form that page uses, writes the
 * document out and reads it back, and its Mend passes the page's resources to MendFontsOf.
 * FontBytes flattens a font to one string, so a test can tell whether anything in it changed. The
 * map rewriting is also tested alone, text in and text out, through MendToUnicode.
 */
#include "quillstone/compose/PdfFontRepair.h"
#include "quillstone/compose/PdfObjectGraft.h"
#include "tests/quillstone/compose/QpdfStreamText.h"

#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>

namespace
{
using Handle = QPDFObjectHandle;

// A map as Qt's PDF writer makes it, with the given bfchar lines.
std::string CMap(const std::string& chars)
{
    // The given lines must end in a newline, because endbfchar follows them directly. The count
    // before beginbfchar stays 1 even when a case passes two lines.
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
           "1 beginbfchar\n" +
           chars + "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

struct TestFont
{
    std::string strName;     // the base font's name, "/QABCDE+Sans"
    std::string strFontFile; // empty: not embedded
    std::string strCMap;     // empty: no ToUnicode map
};

// A composite font with one descendant as Qt writes it; its map is stored compressed, its font file as it
// stands.
Handle MakeFont(QPDF& pdf, const TestFont& sample)
{
    // Stores the map deflated and names the filter in the stream's dictionary, so mending has to
    // decode the map before it can change it. The font file below goes in without a filter, so its
    // stored bytes are the sample's text itself.
    auto compressed = [&](const std::string& text)
    {
        Handle stream = pdf.newStream();
        stream.replaceStreamData(DeflatePdfStream(text.data(), text.size(), 6),
                                 Handle::newName("/FlateDecode"), Handle::newNull());
        return stream;
    };
    Handle descriptor = Handle::newDictionary();
    descriptor.replaceKey("/Type", Handle::newName("/FontDescriptor"));
    descriptor.replaceKey("/FontName", Handle::newName(sample.strName));
    // The text need not be a real font, since these tests only store it, compare it and let the
    // tag be computed from it. An empty text leaves the key out, which makes the font count as not
    // embedded.
    if (!sample.strFontFile.empty())
        descriptor.replaceKey("/FontFile2", pdf.newStream(sample.strFontFile));
    Handle descendant = Handle::newDictionary();
    descendant.replaceKey("/Type", Handle::newName("/Font"));
    descendant.replaceKey("/Subtype", Handle::newName("/CIDFontType2"));
    descendant.replaceKey("/BaseFont", Handle::newName(sample.strName));
    // The descriptor, the descendant and the font each become an object of their own, so mending
    // has to follow references to reach all three places that hold the font's name.
    descendant.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
    Handle font = Handle::newDictionary();
    font.replaceKey("/Type", Handle::newName("/Font"));
    font.replaceKey("/Subtype", Handle::newName("/Type0"));
    font.replaceKey("/BaseFont", Handle::newName(sample.strName));
    font.replaceKey("/Encoding", Handle::newName("/Identity-H"));
    Handle descendants = Handle::newArray();
    descendants.appendItem(pdf.makeIndirectObject(descendant));
    font.replaceKey("/DescendantFonts", descendants);
    if (!sample.strCMap.empty())
        font.replaceKey("/ToUnicode", compressed(sample.strCMap));
    return pdf.makeIndirectObject(font);
}

// A one-page document: fonts /F0 .. on the page, and fonts of inner on a form the page uses; written out
// and read back, so every object is as a reader finds it in a file.
struct FontDoc
{
    QPDF pdf;
    std::unique_ptr<QPDF> pRead;

    FontDoc(const std::vector<TestFont>& outer, const std::vector<TestFont>& inner)
    {
        pdf.emptyPDF();
        auto fontDict = [&](const std::vector<TestFont>& samples)
        {
            Handle fonts = Handle::newDictionary();
            for (std::size_t i = 0; i < samples.size(); ++i)
                fonts.replaceKey("/F" + std::to_string(i), MakeFont(pdf, samples[i]));
            return fonts;
        };
        Handle formResources = Handle::newDictionary();
        formResources.replaceKey("/Font", fontDict(inner));
        // The form draws with its own /F0, which is a different font from the page's /F0. Mending
        // reaches it only by going through the page's XObject resources.
        Handle form = pdf.newStream(std::string("BT /F0 10 Tf (x) Tj ET"));
        form.getDict().replaceKey("/Type", Handle::newName("/XObject"));
        form.getDict().replaceKey("/Subtype", Handle::newName("/Form"));
        form.getDict().replaceKey("/BBox", Handle::newArray(QPDFObjectHandle::Rectangle(0, 0, 100, 100)));
        form.getDict().replaceKey("/Resources", formResources);
        Handle xobjects = Handle::newDictionary();
        xobjects.replaceKey("/Fm0", form);
        Handle resources = Handle::newDictionary();
        resources.replaceKey("/Font", fontDict(outer));
        resources.replaceKey("/XObject", xobjects);
        Handle page = Handle::newDictionary();
        page.replaceKey("/Type", Handle::newName("/Page"));
        page.replaceKey("/MediaBox", Handle::newArray(QPDFObjectHandle::Rectangle(0, 0, 200, 200)));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(std::string("q /Fm0 Do Q BT /F0 10 Tf (y) Tj ET")));
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // Streams go out exactly as they were stored. By default the writer would compress the
        // plain font files, and the tag, which depends on their stored bytes, would come out
        // differently.
        writer.setStreamDataMode(qpdf_s_preserve);
        // The file's ID is derived from its content instead of the time, so building the same
        // samples twice gives the same file.
        writer.setDeterministicID(true);
        writer.write();
        const std::shared_ptr<Buffer> bytes(writer.getBufferSharedPointer());
        stored.assign(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
        pRead = std::make_unique<QPDF>();
        // qpdf reads from this buffer without copying it and loads objects only when they are
        // asked for, so stored must stay alive and unchanged as long as pRead is used.
        pRead->processMemoryFile("fonts.pdf", stored.data(), stored.size());
    }

    Handle Resources()
    {
        return QPDFPageDocumentHelper(*pRead).getAllPages().at(0).getAttribute("/Resources", false);
    }
    Handle Font(int n) { return Resources().getKey("/Font").getKey("/F" + std::to_string(n)); }
    Handle InnerFont(int n)
    {
        return Resources()
            .getKey("/XObject")
            .getKey("/Fm0")
            .getDict()
            .getKey("/Resources")
            .getKey("/Font")
            .getKey("/F" + std::to_string(n));
    }

    void Mend()
    {
        // The set starts empty on each call, so a second Mend on the same document would treat its
        // fonts as not yet done. A test that needs one set across calls uses MendFontsOf directly.
        std::set<QPDFObjGen> seen;
        MendFontsOf(Resources(), seen);
    }

    std::string stored;
};

// Every stored byte of a font: its objects unparsed, its streams' raw data.
std::string FontBytes(Handle font)
{
    // unparseResolved writes the object itself where unparse would give only its reference, but
    // references nested inside still appear as object numbers. Two results can therefore be
    // compared only within one document or between documents built the same way.
    std::string out = font.unparseResolved();
    Handle descendant = font.getKey("/DescendantFonts").getArrayItem(0);
    out += descendant.unparseResolved();
    Handle descriptor = descendant.getKey("/FontDescriptor");
    out += descriptor.unparseResolved();
    for (const char* key : {"/FontFile2"})
    {
        if (descriptor.getKey(key).isStream())
            out += descriptor.getKey(key).getDict().unparse() + RawText(descriptor.getKey(key));
    }
    // The map's raw, still compressed bytes are taken, so even a map that was recompressed to the
    // same text would show as a change if its bytes differ.
    if (font.getKey("/ToUnicode").isStream())
        out += font.getKey("/ToUnicode").getDict().unparse() + RawText(font.getKey("/ToUnicode"));
    return out;
}

std::string BaseFontOf(Handle font)
{
    return font.getKey("/BaseFont").getName();
}

TEST(PdfFontRepairTest, MapDestinationsInTheRadicalBlocksBecomeTheirIdeographs)
{
    // Each case is a map before and after mending. U+2F42 is the radical form of U+6587 and U+2F08
    // that of U+4EBA, so a destination <2F42> has to become <6587>, while the codes on the left
    // stay as they are.
    struct Case
    {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"single char", CMap("<0003> <2F42>\n"), CMap("<0003> <6587>\n")},
        {"several chars, spacing made single", CMap("<0003>   <2F08>\n<0004> <0041>\n"),
         CMap("<0003> <4EBA>\n<0004> <0041>\n")},
        {"ideograph already right", CMap("<0003> <6587>\n"), CMap("<0003> <6587>\n")},
        {"two units kept", CMap("<0003> <2F422F08>\n"), CMap("<0003> <2F422F08>\n")},
        {"one-code range", "1 beginbfrange\n<0005> <0005> <2F42>\nendbfrange\n",
         "1 beginbfrange\n<0005> <0005> <6587>\nendbfrange\n"},
        {"range of an array", "1 beginbfrange\n<0005> <0006> [<2F42> <2F08>]\nendbfrange\n",
         "1 beginbfrange\n<0005> <0006> [<6587> <4EBA>]\nendbfrange\n"},
        // A range's destination counts up from its first code: another block, not a mapping of one radical.
        {"counting range kept", "1 beginbfrange\n<0005> <0007> <2F42>\nendbfrange\n",
         "1 beginbfrange\n<0005> <0007> <2F42>\nendbfrange\n"},
        {"outside the sections kept", "<2F42>  <2F42>\n", "<2F42>  <2F42>\n"},
        {"last line without an end gets one", CMap("<0003> <2F42>\n") + "%end",
         CMap("<0003> <6587>\n") + "%end\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MendToUnicode(c.in), c.out);
    }
}

TEST(PdfFontRepairTest, FontsOfThePageAndItsFormsAreMendedAndRetagged)
{
    const TestFont broken{"/QAAAAB+NotoSansCJK", "glyphs of the first subset", CMap("<0003> <2F42>\n")};
    const TestFont inner{"/QAAAAC+NotoSansCJK", "glyphs of the second subset", CMap("<0003> <2F08>\n")};
    FontDoc doc({broken}, {inner});
    doc.Mend();

    Handle font = doc.Font(0);
    // StreamText decodes the stream, so the comparison does not depend on how the mended map is
    // compressed.
    EXPECT_EQ(StreamText(font.getKey("/ToUnicode")), CMap("<0003> <6587>\n"));
    EXPECT_EQ(StreamText(doc.InnerFont(0).getKey("/ToUnicode")), CMap("<0003> <4EBA>\n"));

    // The tag: six letters 'A' + byte % 26 of the MD5 digest of the base font names (composite, then
    // descendant) and the font files' stored bytes, pinned so the same drawing keeps its names.
    const std::string strTag = BaseFontOf(font).substr(1, 6);
    EXPECT_EQ(strTag, "HRKMAO");
    Handle descendant = font.getKey("/DescendantFonts").getArrayItem(0);
    // The composite font, its descendant and the descriptor each carry the name, and the same tag
    // must be set in all three. In "/HRKMAO+NotoSansCJK" the tag is characters 1 to 6 after the
    // slash, and the rest starts at character 7 with the plus sign.
    for (const std::string& name : {BaseFontOf(font), BaseFontOf(descendant),
                                    descendant.getKey("/FontDescriptor").getKey("/FontName").getName()})
        EXPECT_EQ(name, "/" + strTag + "+NotoSansCJK");
    EXPECT_NE(BaseFontOf(doc.InnerFont(0)).substr(1, 6), strTag);
    EXPECT_EQ(BaseFontOf(doc.InnerFont(0)).substr(7), "+NotoSansCJK");

    // The same document mended again, from scratch, names its fonts the same.
    FontDoc again({broken}, {inner});
    // The second document shares no objects with the first, so equal bytes here mean that tag and
    // map depend on the content alone and not on the run.
    again.Mend();
    EXPECT_EQ(FontBytes(again.Font(0)), FontBytes(font));
    EXPECT_EQ(FontBytes(again.InnerFont(0)), FontBytes(doc.InnerFont(0)));
}

TEST(PdfFontRepairTest, TheTagFollowsTheSubsetsBytes)
{
    const std::string strMap = CMap("<0003> <0041>\n");
    auto tagOf = [&](const TestFont& sample)
    {
        FontDoc doc({sample}, {});
        doc.Mend();
        return BaseFontOf(doc.Font(0));
    };
    // The base for the comparisons that follow. Each of them changes one part of the sample: the
    // font file, the name, then the map.
    const std::string base = tagOf({"/QAAAAB+Sans", "subset one", strMap});
    EXPECT_EQ(base.substr(7), "+Sans");
    // Only the font file differs, so the part after the tag is the same and unequal names mean
    // unequal tags.
    EXPECT_NE(tagOf({"/QAAAAB+Sans", "subset two", strMap}), base);
    // Here the family name differs as well, so only the six tag letters are compared; whole names
    // would differ even with equal tags.
    EXPECT_NE(tagOf({"/QAAAAB+Serif", "subset one", strMap}).substr(1, 6), base.substr(1, 6));
    // The map is not part of the digest, so a font with another map keeps the tag of the base
    // sample.
    EXPECT_EQ(tagOf({"/QAAAAB+Sans", "subset one", CMap("<0004> <0042>\n")}), base);
}

TEST(PdfFontRepairTest, FontsThatNeedNothingKeepTheirStoredBytes)
{
    const std::vector<TestFont> fonts = {
        {"/QAAAAB+Sans", "", CMap("<0003> <0041>\n")},       // a subset tag but no font file: no subset
        {"/NotoSansCJK", "glyphs", CMap("<0003> <6587>\n")}, // embedded without a tag, map right
        {"/ABCDEFG+Sans", "glyphs", ""},                     // seven letters: no tag; and no map
        {"/QAAAAB+Sans", "", ""},
    };
    FontDoc doc(fonts, fonts);
    // Holds two entries for each sample, the page's font at 2 * i and the form's at 2 * i + 1,
    // taken before mending. The loop after Mend relies on that order.
    std::vector<std::string> before;
    for (int i = 0; i < static_cast<int>(fonts.size()); ++i)
    {
        before.push_back(FontBytes(doc.Font(i)));
        before.push_back(FontBytes(doc.InnerFont(i)));
    }
    doc.Mend();
    for (int i = 0; i < static_cast<int>(fonts.size()); ++i)
    {
        SCOPED_TRACE(fonts[i].strName);
        EXPECT_EQ(FontBytes(doc.Font(i)), before[2 * i]);
        EXPECT_EQ(FontBytes(doc.InnerFont(i)), before[2 * i + 1]);
    }
    EXPECT_FALSE(doc.Font(3).hasKey("/ToUnicode")); // a missing map is not invented
}

TEST(PdfFontRepairTest, SharedFontsAndFormsAreMendedOnce)
{
    // Mending twice would retag from the new name: a font reached from two pages, or twice from one
    // page, must be done once.
    const TestFont sample{"/QAAAAB+Sans", "glyphs", CMap("<0003> <2F42>\n")};
    FontDoc doc({sample}, {});
    Handle resources = doc.Resources();
    // Both names now refer to one font object, so a single pass over the resources meets it twice.
    resources.getKey("/Font").replaceKey("/F1", resources.getKey("/Font").getKey("/F0"));
    std::set<QPDFObjGen> seen;
    MendFontsOf(resources, seen);
    const std::string once = BaseFontOf(doc.Font(0));
    // The same set is passed again, as when a second page shares these resources. The font is
    // already in it and must keep its name.
    MendFontsOf(resources, seen);

    FontDoc single({sample}, {});
    single.Mend();
    // A document whose font is reached only once serves as the measure. If the first pass had
    // mended the font through both /F0 and /F1, its tag would have been computed from an already
    // changed name.
    EXPECT_EQ(once, BaseFontOf(single.Font(0)));
    EXPECT_EQ(BaseFontOf(doc.Font(0)), once);
    EXPECT_EQ(BaseFontOf(doc.Font(1)), once);
}
} // namespace
