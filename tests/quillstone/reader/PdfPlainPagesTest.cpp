/*
 * Holds direct reading of plain PDF files to the results of the full reader. The inputs are mostly
 * built object by object, so that a chosen oddity can sit in a file whose offsets are otherwise
 * right. The fixture writes the bytes to a temporary file, opens it through CPdfSource with direct
 * reading on and then off, and compares error, page geometry and whether the first page draws. The
 * tests also state which files must be read directly and which must not. The last test goes one
 * layer down and compares CPdfPlainXref with qpdf's own table on bytes in memory.
 */
#include "quillstone/reader/PdfPlainPages.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/quillstone/PdfFixtures.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <random>

using namespace PdfFixtures;

namespace
{
// A PDF file written by hand, so that every byte of its structure is the test's: objects appended as given
// (their bodies as written between "n g obj" and "endobj"), then a classic cross-reference table of the
// objects appended since the last one and a trailer (/Size, /Root 1 0 R, /Prev of the table before), any
// number of times.
class CHandPdf
{
public:
    // Offsets are taken from the size of m_bytes, which starts with the header, so a header of any
    // length or content still gives right ones.
    explicit CHandPdf(const QByteArray& header = "%PDF-1.4\n") : m_bytes(header) {}

    // Giving the same number again appends a second body and makes its offset the current one. The
    // older body stays in the bytes, superseded once the next Table lists the new one; this is how
    // the tests build updates.
    CHandPdf& Obj(int n, const QByteArray& body, int nGeneration = 0)
    {
        // The offset is recorded twice and before the object is appended, so it points at the
        // object's number. Table empties m_entries but leaves m_offsets, so Offset still answers
        // after the table is written.
        m_offsets[n] = m_bytes.size();
        m_entries[n] = {m_bytes.size(), nGeneration, 'n'};
        m_bytes +=
            QByteArray::number(n) + ' ' + QByteArray::number(nGeneration) + " obj\n" + body + "\nendobj\n";
        // /Size is one more than the highest number given so far: objects 1, 2, 3 and 9 make it
        // 10, and later sections keep at least that.
        m_nSize = std::max(m_nSize, n + 1);
        return *this;
    }
    // Appends no bytes: the free entry shows up in the next Table, in place of any entry still
    // waiting for n. It does not raise m_nSize, so n should be a number an earlier Obj has
    // covered. The generation is the one a next use of the number would carry, hence 1 after an
    // object of generation 0.
    CHandPdf& Free(int n, int nGeneration)
    {
        m_entries[n] = {0, nGeneration, 'f'};
        return *this;
    }
    // Writes one section over the waiting entries, then its trailer, and starts collecting afresh.
    // An entry is 10 + 1 + 5 + 1 + 1 bytes plus eol, so eol must be two bytes long to give the 20
    // the format fixes.
    CHandPdf& Table(const QByteArray& trailerEntries = {}, const QByteArray& eol = " \n")
    {
        // Only the first section lists object 0, the head of the free list; later ones list just
        // what changed.
        if (m_tables.empty())
            m_entries[0] = {0, 65535, 'f'};
        const qint64 nAt = m_bytes.size();
        m_bytes += "xref\n";
        // The map is sorted, so each run of consecutive numbers becomes one subsection: 0, 1, 2, 3
        // and 9 give "0 4" and then "9 1". The innermost loop moves the iterator to the end of the
        // run, which is why nothing is incremented here.
        for (auto it = m_entries.begin(); it != m_entries.end();)
        {
            auto end = it;
            int n = it->first;
            while (end != m_entries.end() && end->first == n)
            {
                ++end;
                ++n;
            }
            m_bytes += QByteArray::number(it->first) + ' ' + QByteArray::number(n - it->first) + '\n';
            for (; it != end; ++it)
                m_bytes += QByteArray::number(it->second.m_nOffset).rightJustified(10, '0') + ' ' +
                           QByteArray::number(it->second.m_nGeneration).rightJustified(5, '0') + ' ' +
                           it->second.m_cType + eol;
        }
        m_bytes += "trailer\n<< /Size " + QByteArray::number(m_nSize) + " /Root 1 0 R";
        // The offset of this section is pushed only after its trailer, so back() is still the
        // section before; pushing earlier would make a table its own predecessor.
        if (!m_tables.empty())
            m_bytes += " /Prev " + QByteArray::number(m_tables.back());
        m_bytes += ' ' + trailerEntries + " >>\n";
        m_tables.push_back(nAt);
        m_entries.clear();
        return *this;
    }
    // Adds the ending to a copy, so it can be called again or followed by more objects. At least
    // one Table must come first, even when startxref is given, because the argument of value_or is
    // evaluated either way.
    QByteArray Bytes(std::optional<qint64> startxref = std::nullopt) const
    {
        return m_bytes + "startxref\n" + QByteArray::number(startxref.value_or(m_tables.back())) +
               "\n%%EOF\n";
    }
    // The offset of the latest body of n; a number never passed to Obj throws std::out_of_range.
    qint64 Offset(int n) const { return m_offsets.at(n); }
    const QByteArray& Written() const { return m_bytes; }

private:
    struct Entry
    {
        qint64 m_nOffset;
        int m_nGeneration;
        char m_cType;
    };
    QByteArray m_bytes;
    // Entries waiting for the next Table, which relies on their order by number to form its runs.
    std::map<int, Entry> m_entries;
    std::map<int, qint64> m_offsets;
    std::vector<qint64> m_tables;
    int m_nSize = 1;
};

// Catalog 1, page tree root 2 with the given entries, pages 3, 4, ... with theirs (each a page of the root).
CHandPdf Tree(const QByteArray& root, const std::vector<QByteArray>& pages)
{
    // Page i is object i + 3, so two pages give "3 0 R 4 0 R ". No table is written here: callers
    // may add objects or trailer entries first, and must call Table before Bytes.
    QByteArray kids;
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(static_cast<int>(i) + 3) + " 0 R ";
    CHandPdf pdf;
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                    QByteArray::number(static_cast<int>(pages.size())) + ' ' + root + " >>");
    for (std::size_t i = 0; i < pages.size(); ++i)
        pdf.Obj(static_cast<int>(i) + 3, "<< /Type /Page /Parent 2 0 R " + pages[i] + " >>");
    return pdf;
}

// The default root carries the media box, so a page given as an empty string is still complete.
// Passing an empty root leaves the pages without an inherited box.
QByteArray Plain(const std::vector<QByteArray>& pages, const QByteArray& root = "/MediaBox [0 0 400 200]")
{
    return Tree(root, pages).Table().Bytes();
}

// An entry of a cross-reference stream (/W [1 4 2]): type, offset or object stream, generation or index.
QByteArray StreamEntry(int nType, qint64 nField2, int nField3)
{
    // Seven bytes, high byte first, as /W [1 4 2] asks: type 1, offset 300, generation 0 becomes
    // 01 00 00 01 2c 00 00.
    QByteArray entry(1, static_cast<char>(nType));
    for (int shift = 24; shift >= 0; shift -= 8)
        entry += static_cast<char>((nField2 >> shift) & 0xff);
    entry += static_cast<char>((nField3 >> 8) & 0xff);
    entry += static_cast<char>(nField3 & 0xff);
    return entry;
}

// All three forms describe the same single page, 300 by 500 with a rotation of 90, and differ only
// in how its objects are stored and listed.
enum class EStreamForm
{
    CrossReferenceStream, // the table as a stream
    ObjectStream,         // the page tree inside an object stream, listed by a cross-reference stream
    Hybrid,               // a classic table whose trailer also points at a cross-reference stream
};

// Catalog 1, pages 2, page 3; the structure in the given stream form, uncompressed.
QByteArray StreamFile(EStreamForm eForm)
{
    const QByteArray pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 500] /Rotate 90 >>";
    CHandPdf pdf;
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Entries go in by object number from 0 to 5 without gaps: the stream has no /Index, so the
    // position of an entry is its number, and their count must match /Size 6.
    QByteArray entries = StreamEntry(0, 0, 65535) + StreamEntry(1, pdf.Offset(1), 0);
    if (eForm == EStreamForm::ObjectStream)
    {
        // The index pairs each number with an offset counted from /First. The pages body is 41
        // bytes and one space follows it, so the index reads "2 0 3 42 ", /First is 9 and the page
        // starts at byte 51 of the data.
        const QByteArray index = "2 0 3 " + QByteArray::number(pages.size() + 1) + ' ';
        const QByteArray data = index + pages + ' ' + page;
        pdf.Obj(4, "<< /Type /ObjStm /N 2 /First " + QByteArray::number(index.size()) + " /Length " +
                       QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream");
        // Objects 2 and 3 are entries of type 2, naming object stream 4 and their place in it;
        // object 4 itself is listed by its offset.
        entries += StreamEntry(2, 4, 0) + StreamEntry(2, 4, 1) + StreamEntry(1, pdf.Offset(4), 0);
    }
    else
    {
        pdf.Obj(2, pages).Obj(3, page);
        // Object 4 is not written in these forms, so its slot is filled with a free entry to keep
        // object 5 in sixth place.
        entries += StreamEntry(1, pdf.Offset(2), 0) + StreamEntry(1, pdf.Offset(3), 0) + StreamEntry(0, 0, 0);
    }
    // The stream lists itself as object 5, so its offset has to be known before its content is
    // complete. It is the current end of the bytes, where the next Obj starts writing.
    const qint64 nStream = pdf.Written().size();
    entries += StreamEntry(1, nStream, 0);
    pdf.Obj(5, "<< /Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R /Length " + QByteArray::number(entries.size()) +
                   " >>\nstream\n" + entries + "\nendstream");
    QByteArray bytes = pdf.Written();
    if (eForm != EStreamForm::Hybrid)
        return bytes + "startxref\n" + QByteArray::number(nStream) + "\n%%EOF\n";
    // A classic table of the same objects, its trailer pointing at the stream as well.
    const qint64 nTable = bytes.size();
    // The classic table covers objects 0 to 3 only; object 5 is reached through /XRefStm. It is
    // written by hand because Table would also list object 5.
    bytes += "xref\n0 4\n0000000000 65535 f \n";
    for (int n = 1; n <= 3; ++n)
        bytes += QByteArray::number(pdf.Offset(n)).rightJustified(10, '0') + " 00000 n \n";
    bytes += "trailer\n<< /Size 6 /Root 1 0 R /XRefStm " + QByteArray::number(nStream) + " >>\nstartxref\n" +
             QByteArray::number(nTable) + "\n%%EOF\n";
    return bytes;
}

// Objects 1, 2, ... as given, one table.
QByteArray File(const std::vector<QByteArray>& objects)
{
    // The first body becomes object 1, which the trailer names as /Root, so a list has to start
    // with the catalog.
    CHandPdf pdf;
    for (std::size_t i = 0; i < objects.size(); ++i)
        pdf.Obj(static_cast<int>(i) + 1, objects[i]);
    return pdf.Table().Bytes();
}
const QByteArray kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const QByteArray kOnePageRoot = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 400 200] >>";

struct Opened
{
    EPdfReadError m_eError;
    int m_nErrorPage;
    // With direct reading allowed, false means that the file was left to the full reader.
    bool m_bDirect;
    std::vector<PdfPageGeometry> m_pages;
    bool m_bDrawn; // its first page
};

class PdfPlainPagesTest : public ::testing::Test
{
protected:
    // Opening for writing truncates, so cases can reuse one name. The QFile goes out of scope on
    // return, which flushes and closes it before the path is opened for reading.
    QString Write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static Opened Open(const QString& path, bool bDirect)
    {
        CPdfSource source;
        source.SetDirectReading(bDirect);
        // Members of a braced list are evaluated from left to right, so Open runs before the error
        // page and the way of reading are asked for. Built with parentheses or as function
        // arguments, the order would not be guaranteed.
        Opened opened{source.Open(path), source.GetErrorPage(), source.WasReadDirectly(), {}, false};
        for (int i = 0; i < source.GetPageCount(); ++i)
            opened.m_pages.push_back(source.GetPageGeometry(i));
        // Asked for even when Open failed or gave no pages, so that the two ways are compared in
        // that state too.
        opened.m_bDrawn = !source.RenderPage(0, 4, 4).isNull();
        return opened;
    }
    // Opens the file both ways and expects the same outcome to the last bit; returns the direct one.
    static Opened OpenBothWays(const QString& path)
    {
        const Opened direct = Open(path, true);
        const Opened full = Open(path, false);
        EXPECT_FALSE(full.m_bDirect);
        EXPECT_EQ(direct.m_eError, full.m_eError);
        EXPECT_EQ(direct.m_nErrorPage, full.m_nErrorPage);
        EXPECT_EQ(direct.m_pages.size(), full.m_pages.size());
        EXPECT_EQ(direct.m_bDrawn, full.m_bDrawn);
        // A failed EXPECT does not end the function, so the sizes may still differ here; the
        // smaller one keeps both indexes in range.
        for (std::size_t i = 0; i < std::min(direct.m_pages.size(), full.m_pages.size()); ++i)
        {
            SCOPED_TRACE(i);
            const PdfPageGeometry& a = direct.m_pages[i];
            const PdfPageGeometry& b = full.m_pages[i];
            // The coordinates are compared one by one because QRectF's own == is tolerant of small
            // differences, and the two ways must agree exactly.
            EXPECT_EQ(a.m_rcCropPt.x(), b.m_rcCropPt.x());
            EXPECT_EQ(a.m_rcCropPt.y(), b.m_rcCropPt.y());
            EXPECT_EQ(a.m_rcCropPt.width(), b.m_rcCropPt.width());
            EXPECT_EQ(a.m_rcCropPt.height(), b.m_rcCropPt.height());
            EXPECT_EQ(a.m_nRotate, b.m_nRotate);
            EXPECT_EQ(a.m_dUserUnit, b.m_dUserUnit);
        }
        return direct;
    }

    // Each test gets a fixture and so a directory of its own, removed with its files when the test
    // ends.
    QTemporaryDir m_dir;
};

struct PageExpect
{
    QRectF m_rcCropPt;
    int m_nRotate;
    double m_dUserUnit = 1.0;
};
} // namespace

// In the inherited case the root's crop box [10 20 590 780] gives page 3 the rectangle (10, 20,
// 580, 760). Page 5 has its own 300 by 400 media box, which cuts the crop to (10, 20, 290, 380),
// and its null rotation counts as absent, so the 180 of node 4 applies. Page 6 sets rotation 0
// itself, which overrides that 180, while its null crop box leaves the root's in force.
TEST_F(PdfPlainPagesTest, PlainFilesAreReadDirectlyWithTheSameGeometry)
{
    // Inherited values: the root gives media box, crop box and rotation, a middle node another rotation,
    // pages their own or nothing.
    const QByteArray inherited =
        CHandPdf()
            .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 600 800] "
                    "/CropBox [10 20 590 780] /Rotate 90 >>")
            .Obj(3, "<< /Type /Page /Parent 2 0 R >>")
            .Obj(4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /Rotate 180 >>")
            .Obj(5, "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 300 400] /Rotate null >>")
            .Obj(6, "<< /Type /Page /Parent 4 0 R /CropBox null /Rotate 0 /UserUnit 2.5 >>")
            .Table()
            .Bytes();
    // Updates: the page gets a new media box, a second page is added, an unused object is freed; one
    // section ends its lines with CR LF, the other with space LF.
    const QByteArray updated =
        Tree("", {"/MediaBox [0 0 100 100]"})
            .Obj(9, "(unused)")
            .Table({}, "\r\n")
            .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
            .Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 250] /Rotate 270 >>")
            .Free(9, 1)
            .Table()
            .Bytes();
    // Lines end in CR alone, which also has to end the comment inside the catalog. Objects 7 and 8
    // are referred to but not in the file; since geometry does not need them, the file still
    // counts as plain.
    const QByteArray comments =
        CHandPdf("%PDF-1.7\r%\xe2\xe3\xcf\xd3\r")
            .Obj(1, "<</Type/Catalog/Pages 2 0 R % the tree\r/Names<</Dests<<>>>>>>")
            .Obj(2, "<</Type/Pages/Count 1/Kids[3 0 R]/ProcSet[/PDF/Text]>>")
            .Obj(3,
                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[]/Resources<</Font<</F#201 7 0 R>>>>"
                 "/Contents 8 0 R/Foo(a \\) string (nested) <<)/Bar<0a 1B>/Baz[true false null -3 +4. .5]>>")
            .Table()
            .Bytes();
    // Boxes are sorted first and the crop is then cut to the media box: [-50 100 300 900] within
    // [0 0 400 200] leaves (0, 100, 300, 100). Rotations are taken modulo a full turn, so -270 and
    // 450 both give 90, and what is then no quarter turn counts as 0: 45 does, and so does
    // 1000000000000, which leaves 280. User units of zero or below fall back to 1.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        EPdfReadError eError;
        // Left empty for the files that end in BadPageSize, where only the error is stated and the
        // rest is compared between the two ways.
        std::vector<PageExpect> pages = {}; // checked where given
    } cases[] = {
        {"one page",
         Plain({"/MediaBox [0 0 595.276 841.89]"}),
         EPdfReadError::None,
         {{QRectF(0, 0, 595.276, 841.89), 0}}},
        {"inherited boxes and rotation",
         inherited,
         EPdfReadError::None,
         {{QRectF(10, 20, 580, 760), 90},
          {QRectF(10, 20, 290, 380), 180},
          {QRectF(10, 20, 580, 760), 0, 2.5}}},
        {"crop box partly outside the media box",
         Plain({"/CropBox [-50 100 300 900]"}),
         EPdfReadError::None,
         {{QRectF(0, 100, 300, 100), 0}}},
        {"crop box wholly outside the media box",
         Plain({"/MediaBox [0 0 400 200]", "/CropBox [500 500 600 600]"}), EPdfReadError::BadPageSize},
        {"negative and unsorted coordinates",
         Plain({"/MediaBox [612 792 -10 -20] /CropBox [500.5 -5 0 700]"}),
         EPdfReadError::None,
         {{QRectF(0, -5, 500.5, 705), 0}}},
        {"reals of every form",
         Plain({"/MediaBox [.5 -0.0 +612. 792.250]"}),
         EPdfReadError::None,
         {{QRectF(0.5, 0, 611.5, 792.25), 0}}},
        {"rotations not quarter turns, negative and past a turn",
         Plain({"/Rotate 45", "/Rotate -270", "/Rotate 450", "/Rotate -90", "/Rotate 1000000000000"}),
         EPdfReadError::None,
         {{QRectF(0, 0, 400, 200), 0},
          {QRectF(0, 0, 400, 200), 90},
          {QRectF(0, 0, 400, 200), 90},
          {QRectF(0, 0, 400, 200), 270},
          {QRectF(0, 0, 400, 200), 0}}},
        {"user units, odd ones ignored",
         Plain({"/UserUnit 3", "/UserUnit 0", "/UserUnit -1.5"}),
         EPdfReadError::None,
         {{QRectF(0, 0, 400, 200), 0, 3}, {QRectF(0, 0, 400, 200), 0}, {QRectF(0, 0, 400, 200), 0}}},
        {"a page too large", Plain({"", "/MediaBox [0 0 20000 200]", "/MediaBox [0 0 300 0.5]"}),
         EPdfReadError::BadPageSize},
        {"updates chained by /Prev, a freed object",
         updated,
         EPdfReadError::None,
         {{QRectF(0, 0, 200, 300), 0}, {QRectF(0, 0, 500, 250), 270}}},
        {"compact syntax, comments, strings and escapes",
         comments,
         EPdfReadError::None,
         {{QRectF(0, 0, 612, 792), 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Opened opened = OpenBothWays(Write(QStringLiteral("plain.pdf"), c.bytes));
        EXPECT_EQ(opened.m_eError, c.eError);
        // Expected for the BadPageSize files as well: a bad page size is a result the direct
        // reading reaches itself, not a reason to hand the file over.
        EXPECT_TRUE(opened.m_bDirect);
        if (c.pages.empty())
            continue;
        // Has to be an ASSERT, since the loop below indexes the opened pages by the expected
        // count.
        ASSERT_EQ(opened.m_pages.size(), c.pages.size());
        for (std::size_t i = 0; i < c.pages.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(opened.m_pages[i].m_rcCropPt, c.pages[i].m_rcCropPt);
            EXPECT_EQ(opened.m_pages[i].m_nRotate, c.pages[i].m_nRotate);
            EXPECT_EQ(opened.m_pages[i].m_dUserUnit, c.pages[i].m_dUserUnit);
        }
    }
}

// Each file departs from plain in some way, and two things must hold: direct reading declines it,
// and the outcome with direct reading allowed equals that of the full reader alone. Many of these
// files can still be opened, so declining is not the same as an error.
TEST_F(PdfPlainPagesTest, AnythingButPlainIsLeftToTheFullReader)
{
    const QByteArray good = Plain({"", "/Rotate 90"});
    CHandPdf misplaced = Tree("/MediaBox [0 0 400 200]", {""});
    // Table is called on misplaced itself, so the intact file can be taken from it again further
    // down.
    QByteArray brokenOffset = misplaced.Table().Bytes();
    {
        // The page's entry points three bytes into its object: readers find it again by scanning.
        const QByteArray entry = QByteArray::number(misplaced.Offset(3)).rightJustified(10, '0') + " 00000 n";
        // The new entry has the same length as the old one, so no other offset in the file moves.
        const QByteArray moved =
            QByteArray::number(misplaced.Offset(3) + 3).rightJustified(10, '0') + " 00000 n";
        ASSERT_TRUE(brokenOffset.contains(entry));
        brokenOffset.replace(entry, moved);
    }
    // An object no page reaches (the document information) listed where another object stands: a full
    // reader fetching it rebuilds the tables from the whole file.
    CHandPdf unreached = Tree("/MediaBox [0 0 400 200]", {""});
    unreached.Obj(4, "<< /Title (x) >>");
    QByteArray infoMisplaced = unreached.Table("/Info 4 0 R").Bytes();
    {
        const QByteArray entry = QByteArray::number(unreached.Offset(4)).rightJustified(10, '0') + " 00000 n";
        ASSERT_TRUE(infoMisplaced.contains(entry));
        infoMisplaced.replace(entry,
                              QByteArray::number(unreached.Offset(1)).rightJustified(10, '0') + " 00000 n");
    }
    // The intact file once more: only the copy in brokenOffset was edited.
    QByteArray swapped = misplaced.Bytes();
    {
        const QByteArray catalog = QByteArray::number(misplaced.Offset(1)).rightJustified(10, '0');
        const QByteArray root = QByteArray::number(misplaced.Offset(2)).rightJustified(10, '0');
        // The swap goes through a placeholder. Writing the root's offset into the catalog's entry
        // directly would leave two equal entries, and the next replacement would change both.
        swapped.replace(catalog + " 00000 n", "CATALOG").replace(root + " 00000 n", catalog + " 00000 n");
        swapped.replace("CATALOG", root + " 00000 n");
    }
    // The update lists object 3 with generation 1 but never frees generation 0, so the first table
    // still lists the older one.
    const QByteArray newerGeneration =
        Tree("/MediaBox [0 0 400 200]", {""})
            .Table()
            .Obj(3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>", 1)
            .Obj(2, "<< /Type /Pages /Kids [3 1 R] /Count 1 /MediaBox [0 0 400 200] >>")
            .Table()
            .Bytes();
    // Object 4 is the second page. The update frees it without touching the root's /Kids, which
    // still names it.
    const QByteArray freedPage =
        Tree("/MediaBox [0 0 400 200]", {"", "/Rotate 90"}).Table().Free(4, 1).Table().Bytes();
    QByteArray prevLoop = Tree("/MediaBox [0 0 400 200]", {""}).Table().Bytes();
    // The first "xref" in the file is the table itself, so its /Prev points back at it. The edit
    // lies behind the table and shifts no object.
    prevLoop.replace("/Root 1 0 R", "/Root 1 0 R /Prev " + QByteArray::number(prevLoop.indexOf("xref")));
    // The 23 bytes put in front make every offset in the file count from the header instead of
    // from the file's start.
    QByteArray headerLater = "junk before the header\n" + good;
    QByteArray verticalTab = good;
    // One byte replaces one byte, so the offsets stay right and the vertical tab, which is not
    // white space in PDF, is the only oddity.
    verticalTab.replace("/Type /Page /Parent", "/Type /Page\v/Parent");
    // qpdf takes the offset and the control character as one word and rebuilds the tables from the file.
    QByteArray controlAfterOffset = good;
    ASSERT_TRUE(controlAfterOffset.endsWith("\n%%EOF\n"));
    // The ending is seven bytes long, so this position is the line feed right after the startxref
    // number.
    controlAfterOffset.replace(controlAfterOffset.size() - 7, 1, "\x0e");
    // The hand-made oddities fall into groups: wrong offsets, page trees that are not a clean
    // tree, values of an unexpected kind, damaged syntax, update chains that conflict, and
    // structures such as encryption or streams. Some would be legal PDF, for example an indirect
    // box or a rotation written as 90.0, and are still expected to be declined.
    struct Case
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"a broken offset", brokenOffset},
        {"offsets of two objects swapped", swapped},
        {"an object no page reaches at a wrong offset", infoMisplaced},
        {"startxref pointing nowhere", Tree("/MediaBox [0 0 400 200]", {""}).Table().Bytes(10)},
        {"a loop in the page tree",
         File({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 400 200] >>",
               "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"})},
        {"a page listed twice",
         File({kCatalog, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 /MediaBox [0 0 400 200] >>",
               "<< /Type /Page /Parent 2 0 R >>"})},
        {"a kid neither page nor node",
         File({kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 400 200] >>",
               "<< /Type /Page /Parent 2 0 R >>", "42"})},
        {"a kid given directly", File({kCatalog, "<< /Type /Pages /Kids [<< /Type /Page /Parent 2 0 R >>] "
                                                 "/Count 1 /MediaBox [0 0 400 200] >>"})},
        {"a node with kids of no array",
         File({kCatalog, "<< /Type /Pages /Kids 3 0 R /Count 1 /MediaBox [0 0 400 200] >>", "[4 0 R]",
               "<< /Type /Page /Parent 2 0 R >>"})},
        {"indirect box and rotation",
         File({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox 4 0 R /Rotate 5 0 R >>", "[0 0 300 500]", "90"})},
        {"a box of three numbers", Plain({"/MediaBox [0 0 300]"})},
        {"a box with a reference in it", Plain({"/MediaBox [0 0 300 3 0 R]"})},
        {"a box that is no array", Plain({"/CropBox 5"})},
        {"a rotation given as a real", Plain({"/Rotate 90.0"})},
        {"a unit given as a name", Plain({"/UserUnit /Two"})},
        {"a number with an exponent", Plain({"/MediaBox [0 0 3e2 200]"})},
        {"no media box anywhere", Plain({""}, "")},
        {"a page without a type", File({kCatalog, kOnePageRoot, "<< /Parent 2 0 R >>"})},
        {"a node without a type", File({kCatalog, "<< /Kids [3 0 R] /Count 1 /MediaBox [0 0 400 200] >>",
                                        "<< /Type /Page /Parent 2 0 R >>"})},
        {"a page of another type", File({kCatalog, kOnePageRoot, "<< /Type /Pages /Parent 2 0 R >>"})},
        {"a page with a wrong parent", Plain({""}).replace("/Parent 2 0 R", "/Parent 1 0 R")},
        {"a root node with a parent", Plain({""}, "/MediaBox [0 0 400 200] /Parent 1 0 R")},
        {"a count that disagrees", Plain({"", ""}).replace("/Count 2", "/Count 3")},
        {"no pages", Plain({})},
        {"a catalog without pages",
         File({"<< /Type /Catalog /Outlines 2 0 R >>", kOnePageRoot, "<< /Type /Page /Parent 2 0 R >>"})},
        {"a catalog of another type",
         File({"<< /Pages 2 0 R >>", kOnePageRoot, "<< /Type /Page /Parent 2 0 R >>"})},
        {"a kid that is not there",
         File({kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 400 200] >>",
               "<< /Type /Page /Parent 2 0 R >>"})},
        {"a key given twice", Plain({"/MediaBox [0 0 300 300] /MediaBox [0 0 200 200]"})},
        {"a key with an escape", Plain({"/Media#42ox [0 0 300 300]"}, "")},
        {"damaged syntax", Plain({"/Resources << /Font << >> "})},
        {"an unknown keyword", Plain({"/Foo bar"})},
        {"a vertical tab", verticalTab},
        {"a control character after the table's offset", controlAfterOffset},
        {"a trailer followed by a stream", QByteArray(good).replace("startxref", "stream\nstartxref")},
        {"an older generation still listed", newerGeneration},
        {"a freed page still referred to", freedPage},
        {"a loop of /Prev", prevLoop},
        {"a header further on", headerLater},
        {"encryption",
         Tree("/MediaBox [0 0 400 200]", {""}).Table("/Encrypt << /Filter /Standard /V 1 /R 2 >>").Bytes()},
        {"a cross-reference stream", StreamFile(EStreamForm::CrossReferenceStream)},
        {"object streams", StreamFile(EStreamForm::ObjectStream)},
        {"a hybrid file", StreamFile(EStreamForm::Hybrid)},
        {"a stream as the page",
         File({kCatalog, kOnePageRoot, "<< /Type /Page /Parent 2 0 R /Length 0 >>\nstream\n\nendstream"})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Checked apart from the comparison below, which would also pass if the direct reading
        // took the file and happened to agree.
        EXPECT_FALSE(Open(Write(QStringLiteral("odd.pdf"), c.bytes), true).m_bDirect);
        OpenBothWays(Write(QStringLiteral("odd.pdf"), c.bytes));
    }
    // A plain file made the same way is read directly: the refusals above come from the oddities.
    EXPECT_TRUE(Open(Write(QStringLiteral("good.pdf"), good), true).m_bDirect);
}

TEST_F(PdfPlainPagesTest, FilesOfTheWritersInUseAreReadDirectly)
{
    // This page differs from a default RawPage in crop box, rotation and user unit, so a mix-up of
    // the two pages would show in the geometry.
    RawPage cropped;
    cropped.m_cropPt[0] = 100;
    cropped.m_cropPt[1] = 20;
    cropped.m_cropPt[2] = 300;
    cropped.m_cropPt[3] = 180;
    cropped.m_nRotate = 270;
    cropped.m_dUserUnit = 1.5;
    const QString invoice = m_dir.filePath(QStringLiteral("invoice.pdf"));
    ASSERT_TRUE(WriteInvoice(invoice, {{QSizeF(210, 148), QStringLiteral("发票"), Qt::red, true},
                                       {QSizeF(297, 420), QStringLiteral("二"), Qt::blue, false}}));
    const QString raw = m_dir.filePath(QStringLiteral("raw.pdf"));
    ASSERT_TRUE(WriteRaw(raw, {RawPage(), cropped}));
    // qpdf's rewritings of the same: linearized (a first table for the first page, chained to the main one),
    // and with object streams, which only qpdf reads.
    const auto rewrite = [&](const QString& name, bool bLinearize)
    {
        const QString path = m_dir.filePath(name);
        const QByteArray from = QFile::encodeName(raw);
        const QByteArray to = QFile::encodeName(path);
        // The writer fetches objects from this QPDF while writing, so the object has to live until
        // write() is done.
        QPDF pdf;
        pdf.processFile(from.constData());
        QPDFWriter writer(pdf, to.constData());
        writer.setLinearization(bLinearize);
        // Set for both forms because qpdf would otherwise keep whatever the input has. Disabling
        // object streams leaves the linearized file with classic tables, which the direct reading
        // takes; generating them gives a file it must decline.
        writer.setObjectStreamMode(bLinearize ? qpdf_o_disable : qpdf_o_generate);
        writer.write();
        return path;
    };
    const struct
    {
        QString path;
        bool bDirect;
    } files[] = {
        {invoice, true},
        {raw, true},
        {rewrite(QStringLiteral("linearized.pdf"), true), true},
        {rewrite(QStringLiteral("objstm.pdf"), false), false},
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.path.toStdString());
        const Opened opened = OpenBothWays(file.path);
        EXPECT_EQ(opened.m_eError, EPdfReadError::None);
        EXPECT_EQ(opened.m_pages.size(), 2u);
        EXPECT_EQ(opened.m_bDirect, file.bDirect);
    }
    // One source opened again and again: nothing of a direct reading stays for the next file.
    const QString stream = Write(QStringLiteral("stream.pdf"), StreamFile(EStreamForm::CrossReferenceStream));
    // SetDirectReading is not called at first, so this also holds the default to be direct
    // reading.
    CPdfSource source;
    ASSERT_EQ(source.Open(invoice), EPdfReadError::None);
    EXPECT_TRUE(source.WasReadDirectly());
    ASSERT_EQ(source.Open(stream), EPdfReadError::None);
    EXPECT_FALSE(source.WasReadDirectly());
    ASSERT_EQ(source.GetPageCount(), 1);
    // The crop box is given unturned, 300 by 500, with the rotation beside it; width and height
    // are not swapped for the quarter turn.
    EXPECT_EQ(source.GetPageGeometry(0).m_rcCropPt, QRectF(0, 0, 300, 500));
    EXPECT_EQ(source.GetPageGeometry(0).m_nRotate, 90);
    // The switch takes effect with the next Open, so the same invoice is opened again and must now
    // go through the full reader.
    source.SetDirectReading(false);
    ASSERT_EQ(source.Open(invoice), EPdfReadError::None);
    EXPECT_FALSE(source.WasReadDirectly());
    EXPECT_EQ(source.GetPageCount(), 2);
}

// Random edits of plain files, most of them in the structure: whatever the direct reading makes of an edited
// file, refusing it or not, the outcome is the full reader's.
TEST_F(PdfPlainPagesTest, EditedFilesOpenAlikeBothWays)
{
    // The update replaces the root: three kids instead of two, and no /Rotate. A reader that fell
    // back to the older root after an edit would give another page count and a rotation of 90.
    const QByteArray hand =
        Tree("/MediaBox [0 0 600 800] /Rotate 90", {"", "/CropBox [10 10 300 300]"})
            .Table()
            .Obj(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /UserUnit 2 >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 600 800] >>")
            .Table()
            .Bytes();
    const QString invoicePath = m_dir.filePath(QStringLiteral("seed.pdf"));
    ASSERT_TRUE(WriteInvoice(invoicePath, {{QSizeF(210, 148), QStringLiteral("发票"), Qt::red, false}}));
    QFile invoiceFile(invoicePath);
    ASSERT_TRUE(invoiceFile.open(QIODevice::ReadOnly));
    const QByteArray invoice = invoiceFile.readAll();
    // The invoice's structure: its page object and its end (page tree, table, trailer).
    const qsizetype nPage = invoice.indexOf("/Type /Page\n");
    ASSERT_GT(nPage, 0);
    struct Seed
    {
        QByteArray bytes;
        // Half-open ranges of positions in the unedited seed. Those of the invoice keep the edits
        // out of its content, where they would seldom touch the structure.
        std::vector<std::pair<qsizetype, qsizetype>> spans; // where edits go
    } seeds[] = {
        {hand, {{0, hand.size()}}},
        {invoice, {{nPage - 40, nPage + 150}, {invoice.size() - 1200, invoice.size()}}},
    };
    // The counts run over 400 openings, 200 rounds for each seed.
    int nDirect = 0;
    int nRefused = 0;
    for (const Seed& seed : seeds)
    {
        for (int round = 0; round < 200; ++round)
        {
            // Seeded by the round alone, so a failing round can be repeated. The standard fixes
            // the output of mt19937 but not that of the distributions, hence the plain remainders
            // below.
            std::mt19937 random(20261215u + static_cast<unsigned>(round));
            QByteArray bytes = seed.bytes;
            const int nEdits = 1 + static_cast<int>(random() % 3);
            for (int e = 0; e < nEdits; ++e)
            {
                const auto& span = seed.spans[random() % seed.spans.size()];
                // Earlier edits of the round may have shortened the bytes, so the position is
                // limited to the last one.
                const qsizetype at =
                    std::min<qsizetype>(bytes.size() - 1, span.first + random() % (span.second - span.first));
                // Digits, white space, delimiters and letters of words such as obj, Pages and
                // Kids, so that an edit tends to make a different token. The size less one leaves
                // out the terminating zero.
                static const char kBytes[] = "0123456789 \n\r<>[]()/%RobjPagesKidxef\v";
                switch (random() % 4)
                {
                case 0:
                    bytes[at] = kBytes[random() % (sizeof kBytes - 1)];
                    break;
                case 1:
                    bytes.remove(at, 1 + static_cast<int>(random() % 4));
                    break;
                case 2:
                    bytes.insert(at, kBytes[random() % (sizeof kBytes - 1)]);
                    break;
                // Adding 1 to 9 modulo 10 always gives a different digit: 7 with a remainder of 5
                // becomes 13 and so 3. If the byte is no digit, this edit changes nothing.
                default:
                    // A digit changed: offsets, numbers and counts a little off.
                    if (bytes[at] >= '0' && bytes[at] <= '9')
                        bytes[at] = static_cast<char>('0' + (bytes[at] - '0' + 1 + random() % 9) % 10);
                    break;
                }
            }
            SCOPED_TRACE(round);
            const Opened opened = OpenBothWays(Write(QStringLiteral("edited.pdf"), bytes));
            nDirect += opened.m_bDirect ? 1 : 0;
            nRefused += opened.m_eError != EPdfReadError::None ? 1 : 0;
        }
    }
    // Both outcomes occur: edits the direct reading takes and edits it leaves alone, readable or not.
    EXPECT_GT(nDirect, 20);
    // The bounds keep the comparison meaningful: were nearly all files declined, both ways would
    // be the full reader and agree trivially.
    EXPECT_LT(nDirect, 380);
    EXPECT_GT(nRefused, 0);
}

// Whatever the plain cross-reference reading gives (object offsets, root, version), qpdf's reading of the
// same file gives alike: the composer copies plain files by it without qpdf.
TEST_F(PdfPlainPagesTest, CrossReferenceIsReadAsQpdfReadsIt)
{
    struct Case
    {
        const char* m_name;
        QByteArray m_bytes;
        // Whether Read accepts the file. It does not judge the page tree: a root without kids, a
        // catalog whose /Pages is not in the file and a freed page still listed are all accepted
        // here.
        bool m_bRead;
    };
    const std::vector<Case> cases = {
        {"one table", Plain({"", "/Rotate 90"}), true},
        {"an update",
         Tree("/MediaBox [0 0 400 200]", {""})
             .Table()
             .Obj(3, "<< /Type /Page /Parent 2 0 R /Rotate 180 >>")
             .Obj(7, "<< /Unused true >>")
             .Table()
             .Bytes(),
         true},
        {"a freed object", Tree("/MediaBox [0 0 400 200]", {"", ""}).Table().Free(4, 1).Table().Bytes(),
         true},
        {"freed, then used again",
         Tree("/MediaBox [0 0 400 200]", {""})
             .Obj(5, "(five)")
             .Table()
             .Free(5, 1)
             .Table()
             .Obj(5, "(again)", 1)
             .Table()
             .Bytes(),
         false},
        {"an older generation still listed",
         Tree("/MediaBox [0 0 400 200]", {""}).Obj(5, "(five)").Table().Obj(5, "(newer)", 1).Table().Bytes(),
         false},
        {"version 2.0",
         CHandPdf("%PDF-2.0\n")
             .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
             .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
             .Table()
             .Bytes(),
         true},
        {"version 1.10", CHandPdf("%PDF-1.10\n").Obj(1, "<< /Type /Catalog /Pages 2 0 R >>").Table().Bytes(),
         true},
        {"no header", CHandPdf("%!PS\n").Obj(1, "<< /Type /Catalog >>").Table().Bytes(), false},
        {"encrypted", Tree("/MediaBox [0 0 400 200]", {""}).Table("/Encrypt << /Filter /Standard >>").Bytes(),
         false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.m_name);
        CPdfPlainXref xref;
        ASSERT_EQ(xref.Read(test.m_bytes.constData(), static_cast<std::size_t>(test.m_bytes.size())),
                  test.m_bRead);
        // A declined file has nothing to compare; that it was declined is the whole expectation.
        if (!test.m_bRead)
            continue;
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("xref", test.m_bytes.constData(),
                              static_cast<std::size_t>(test.m_bytes.size()));
        // Compared as text: taken as a number, version 1.10 would be the same as 1.1.
        EXPECT_EQ(std::string(xref.GetVersion()), pdf.getPDFVersion());
        EXPECT_EQ(QPDFObjGen(xref.GetRootObject(), xref.GetRootGeneration()),
                  pdf.getTrailer().getKey("/Root").getObjGen());
        const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
        int nGiven = 0;
        // Runs two numbers past the limit and over generations up to 2, so that OffsetOf is also
        // asked for objects that do not exist. It answers those with a negative value; a made-up
        // offset would not be found in qpdf's table.
        for (long long n = 0; n < xref.GetObjectLimit() + 2; ++n)
        {
            for (int nGeneration = 0; nGeneration < 3; ++nGeneration)
            {
                const long long nOffset = xref.OffsetOf(n, nGeneration);
                if (nOffset < 0)
                    continue;
                ++nGiven;
                const auto it = table.find(QPDFObjGen(static_cast<int>(n), nGeneration));
                // Has to be an ASSERT, because the iterator is dereferenced right after.
                ASSERT_NE(it, table.end()) << n << ' ' << nGeneration;
                // Type 1 is an object standing at an offset of its own, as opposed to a free one
                // or one inside an object stream.
                EXPECT_EQ(it->second.getType(), 1);
                EXPECT_EQ(it->second.getOffset(), nOffset) << n << ' ' << nGeneration;
            }
        }
        // Without this, a reading that gave no offsets at all would pass the loop unchecked.
        EXPECT_GT(nGiven, 0);
    }
}
