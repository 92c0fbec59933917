/*
 * Composes six unusual source PDFs into one three-sheet PDF and checks the result by its pixels,
 * its text, its fonts and its bytes. The fixture writes the sources, loads them into a run and
 * arranges them in pairs; the test then writes those sheets, reads the file back through the
 * reader for images and text, and opens it with qpdf to compare font objects with those of the
 * sources. A second write from the same run and sheets must give an identical file. The images are
 * compared with PNG files under the directory named by QV_TEST_DATA, and in reference-writing mode
 * the test ends once those are saved.
 */
#include "corvane/printing/SheetRun.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/support/InvoiceObjects.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <QDir>
#include <QFile>
#include <QPainter>

#include <map>

using namespace PdfFixtures;

namespace
{
// An A4 sheet comes to about 827 x 1169 pixels at this resolution. The stored references have that
// size too, so changing the value means writing them again.
constexpr double kDpi = 100;

// Odd invoices (turned, cropped, encrypted, annotated with a field, Chinese text with a picture) composed
// two to an A4 sheet with a tiled watermark, a stamp and captions. The sheets, rendered at 100 dpi, are
// compared with renderings of the same run kept in the test data: the composer may change how it writes
// a file, never what the file shows. QV_WRITE_REFERENCES=1 writes the renderings there instead.
class ComposedRenderingTest : public ::testing::Test
{
protected:
    // A failed ASSERT in here keeps the test body from running, so the body can rely on every
    // source having been written and arranged.
    void SetUp() override
    {
        CPdfDrawingDoc::ReleaseAllSources();
        // Captions show the files' paths: relative ones are the same in every checkout.
        m_dir.removeRecursively();
        ASSERT_TRUE(m_dir.mkpath(m_dir.path()));
        ASSERT_TRUE(SetSampleDecorations(m_dir.filePath("seal.png")));

        RawPage turned;
        turned.m_nRotate = 90;
        turned.m_strText = QStringLiteral("TURNED");
        RawPage cropped;
        cropped.m_mediaPt[2] = 500;
        cropped.m_mediaPt[3] = 300;
        cropped.m_cropPt[0] = 30;
        cropped.m_cropPt[1] = 20;
        cropped.m_cropPt[2] = 420;
        cropped.m_cropPt[3] = 240;
        cropped.m_strText = QStringLiteral("CROPPED");
        RawPage annotated;
        annotated.m_annotPt[0] = 60;
        annotated.m_annotPt[1] = 30;
        annotated.m_annotPt[2] = 160;
        annotated.m_annotPt[3] = 80;
        annotated.m_strFieldValue = QStringLiteral("FIELD 42");
        annotated.m_fieldPt[0] = 220;
        annotated.m_fieldPt[1] = 120;
        annotated.m_fieldPt[2] = 380;
        annotated.m_fieldPt[3] = 150;
        annotated.m_strText = QStringLiteral("ANNOTATED");
        // The order matters twice: the writes below address the files by index, and sequential
        // arranging pairs neighbours, so files 0 and 1 share the first sheet, 2 and 3 the second,
        // 4 and 5 the third.
        QStringList files{m_dir.filePath("turned.pdf"),    m_dir.filePath("cropped.pdf"),
                          m_dir.filePath("encrypted.pdf"), m_dir.filePath("annotated.pdf"),
                          m_dir.filePath("发票.pdf"),      m_dir.filePath("a5.pdf")};
        ASSERT_TRUE(WriteRaw(files[0], {turned}));
        ASSERT_TRUE(WriteRaw(files[1], {cropped}));
        ASSERT_TRUE(WriteRaw(files[2], {RawPage()}, EEncrypt::OwnerOnly));
        ASSERT_TRUE(WriteRaw(files[3], {annotated}));
        ASSERT_TRUE(
            WriteInvoice(files[4], {{QSizeF(210, 148), QStringLiteral("电子发票号码1001"), Qt::red, true}}));
        ASSERT_TRUE(WriteInvoice(files[5], {{QSizeF(148, 210), QStringLiteral("收据"), Qt::blue, false}}));
        const std::vector<CInforDbObjectID> windows = m_run.AddFiles(files, m_objects.m_context);
        // One window for each file is what makes six files fill exactly three sheets of two.
        ASSERT_EQ(windows.size(), static_cast<std::size_t>(files.size()));
        m_sheets = m_run.ArrangeInGroups(windows, 2, QSizeF(210, 297), CArrangeHelper::eArrangeSequential);
        m_run.GetOptions().m_nOverlayDpi = 300;
    }

    QDir m_dir{QStringLiteral("composed-rendering")};
    InvoiceObjects m_objects;
    // Built from m_objects' project, so it must stay declared after m_objects: members are
    // constructed in order of declaration and destroyed in reverse.
    CSheetRun m_run{m_objects.m_project};
    std::vector<CSheetRun::Sheet> m_sheets;
};

// Share of pixels whose channels differ by more than a quarter of their range.
double ChangedShare(const QImage& a, const QImage& b)
{
    // Both images are brought to one format without alpha before their channels are compared. The
    // loops run over a's size and read b at the same places, so callers must check first that the
    // sizes match.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int nChanged = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
        {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            // The three tests join into one bool, so a pixel counts once however many channels
            // differ. Red 200 against 136 differs by 64 and does not count; against 135 it does.
            nChanged += std::abs(qRed(p) - qRed(q)) > 64 || std::abs(qGreen(p) - qGreen(q)) > 64 ||
                        std::abs(qBlue(p) - qBlue(q)) > 64;
        }
    return static_cast<double>(nChanged) / (x.width() * x.height());
}
} // namespace

TEST_F(ComposedRenderingTest, SheetsLookAsBeforeAndFilesRepeatByteForByte)
{
    ASSERT_EQ(m_sheets.size(), 3u);
    // The results go into a subdirectory so that the listing of *.pdf in m_dir further down finds
    // the sources alone.
    ASSERT_TRUE(m_dir.mkpath(QStringLiteral("out")));
    const QString out = m_dir.filePath("out/sheets.pdf");
    ASSERT_TRUE(m_run.WritePdf(m_sheets, out)) << qPrintable(m_run.GetLastError());

    const QDir references(qEnvironmentVariable("QV_TEST_DATA") + QStringLiteral("/composed"));
    const bool bWrite = qEnvironmentVariableIntValue("QV_WRITE_REFERENCES") == 1;
    CPdfSource result;
    ASSERT_EQ(result.Open(out), EPdfReadError::None);
    ASSERT_EQ(result.GetPageCount(), 3);
    QString text;
    for (int nSheet = 0; nSheet < result.GetPageCount(); ++nSheet)
    {
        SCOPED_TRACE(nSheet);
        const QImage rendered = result.RenderPage(nSheet, kDpi, kDpi);
        const QString strReference = references.filePath(QStringLiteral("sheet%1.png").arg(nSheet));
        if (bWrite)
        {
            ASSERT_TRUE(QDir().mkpath(references.path()));
            ASSERT_TRUE(rendered.save(strReference, "PNG"));
            continue;
        }
        // A missing or unreadable file gives a null image, which the next line turns into a
        // failure naming the path.
        const QImage reference(strReference);
        ASSERT_FALSE(reference.isNull()) << qPrintable(strReference);
        ASSERT_EQ(rendered.size(), reference.size());
        EXPECT_LT(MeanDifference(rendered, reference), 0.5);
        // Of roughly 967,000 pixels on a sheet, this allows about 1,930 to change strongly.
        EXPECT_LT(ChangedShare(rendered, reference), 0.002);
        // Kept in the working directory even when the two comparisons above fail, as EXPECT does
        // not end the test.
        rendered.save(QStringLiteral("composed-sheet%1.png").arg(nSheet), "PNG");
        for (const auto& box : result.GetPageTexts(nSheet))
            text += box.m_strText;
    }
    // The loop skipped collecting text in this mode, so the checks below would have nothing to
    // search.
    if (bWrite)
        GTEST_SKIP() << "references written to " << qPrintable(references.path());

    for (const QString& expected :
         {QStringLiteral("TURNED"), QStringLiteral("CROPPED"), QStringLiteral("ANNOTATED"),
          QStringLiteral("电子发票号码1001"), QStringLiteral("收据"), QStringLiteral("样本"),
          QStringLiteral("发票.pdf"), QStringLiteral("annotated.pdf")})
        EXPECT_TRUE(text.contains(expected)) << qPrintable(expected);

    // Every subset font is embedded and comes from the sources; the overlays' texts are drawn in fonts of
    // glyph outlines, each with a map back to the text, and so small a job needs one per face it draws in.
    struct Fonts
    {
        std::map<std::string, int> m_subsets;
        int m_nOutlineFonts = 0;
        int m_nMapped = 0;
    };
    const auto fontsOf = [](const QString& strPath)
    {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(strPath).constData());
        Fonts fonts;
        for (auto& object : pdf.getAllObjects())
        {
            if (object.isDictionary() && object.getKey("/Subtype").isNameAndEquals("/Type3"))
            {
                ++fonts.m_nOutlineFonts;
                fonts.m_nMapped += object.getKey("/ToUnicode").isStream() ? 1 : 0;
            }
            if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
                continue;
            const std::string name = object.getKey("/FontName").getName();
            // A subset's name is a slash, six letters, a plus sign and the font's name:
            // "/ABCDEF+Song" has '+' at index 7 and is counted as "Song", while "/Helvetica" is
            // passed over. The size test keeps name[7] within the string.
            if (name.size() < 8 || name[7] != '+')
                continue;
            EXPECT_TRUE(object.hasKey("/FontFile") || object.hasKey("/FontFile2") ||
                        object.hasKey("/FontFile3"))
                << name;
            ++fonts.m_subsets[name.substr(8)];
        }
        return fonts;
    };
    std::map<std::string, int> fromSources;
    int nSourceOutlineFonts = 0;
    for (const QString& name : m_dir.entryList({QStringLiteral("*.pdf")}))
    {
        const Fonts fonts = fontsOf(m_dir.filePath(name));
        nSourceOutlineFonts += fonts.m_nOutlineFonts;
        for (const auto& [font, nCount] : fonts.m_subsets)
            fromSources[font] += nCount;
    }
    const Fonts written = fontsOf(out);
    // Names and counts must both match: a font embedded by two sources has to appear twice in the
    // output, and a subset added by the overlays would fail here.
    EXPECT_EQ(written.m_subsets, fromSources);
    // The captions' Latin face with its Chinese fallback, and the watermark's face.
    EXPECT_GE(written.m_nOutlineFonts - nSourceOutlineFonts, 1);
    EXPECT_LE(written.m_nOutlineFonts - nSourceOutlineFonts, 3);
    // This covers outline fonts carried over from the sources as well as those of the overlays.
    EXPECT_EQ(written.m_nMapped, written.m_nOutlineFonts);

    // The same run writes the same bytes.
    QFile first(out);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QString again = m_dir.filePath("out/again.pdf");
    // Reuses the run and the sheets as the first write left them, so state carried over from that
    // write would show as a difference.
    ASSERT_TRUE(m_run.WritePdf(m_sheets, again)) << qPrintable(m_run.GetLastError());
    QFile second(again);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_TRUE(first.readAll() == second.readAll());
}
