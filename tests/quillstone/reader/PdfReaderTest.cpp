/*
 * Takes PDF and OFD files from disk to painted pixels: accepting a file builds a document in a
 * project with one viewport per page, and the viewports are then measured, asked for their texts,
 * drawn and signed. The fixture writes a three-page invoice before each test and gives the reader
 * a context sharing one project, report and progress meter, so that a test can read back records,
 * page steps and left-over objects. Expected pictures come from rendering the same page through
 * CPdfSource or from a draw that waits. Open sources and PDF preferences are static, so they are
 * reset around the tests that touch them.
 */
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "quillstone/reader/PDFFileAcceptHelper.h"
#include "quillstone/reader/PDFUserPreference.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "quillstone/reader/PdfSettingConfig.h"
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/PdfViewPort.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/quillstone/ofd/TestZip.h"
#include "tests/support/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace PdfFixtures;

namespace
{
// Counts the calls instead of showing progress, so that a test can check that Start is matched by
// Stop and that the steps reach the limit. The limit begins at -1, which tells "never set" from a
// limit of 0.
class CCountingMeter : public CHostAppProgressMeter
{
public:
    void Start(const QString&) override { ++m_nStarts; }
    void Stop() override { ++m_nStops; }
    void MeterProgress() override { ++m_nSteps; }
    void SetLimit(int nCount) override { m_nLimit = nCount; }
    void SetPrefix(const QString&) override {}

    int m_nStarts = 0, m_nStops = 0, m_nSteps = 0, m_nLimit = -1;
};

// Cancels once the meter has counted a number of pages, as a user pressing cancel would.
class CCancellingContext : public CKestrinContex
{
public:
    // Needs a meter and a threshold that is not negative. With a threshold of 1 the answer is 0
    // until the first page is counted and 1 from then on, as the step count never goes down.
    int IsSignaledCancel() override
    {
        return m_pMeter && m_nCancelAfter >= 0 && m_pMeter->m_nSteps >= m_nCancelAfter ? 1 : 0;
    }
    CCountingMeter* m_pMeter = nullptr;
    // Negative switches cancelling off; 0 would cancel at the first question, before any page is
    // counted.
    int m_nCancelAfter = -1;
};

class PdfReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Open sources live in static state and outlast a test, so those left by an earlier one
        // are dropped before this one's files are written.
        CPdfDrawingDoc::ReleaseAllSources();
        m_context.m_pProject = &m_project;
        m_context.m_pReport = &m_report;
        m_context.m_pProgressMeter = &m_meter;
        // The same meter under its own type: the reader steps it through the pointer set above,
        // while IsSignaledCancel reads its count through this one.
        m_context.m_pMeter = &m_meter;
        m_strInvoice = m_dir.filePath("invoice.pdf");
        // The pages differ in size, shape, text and colour, so a page that is swapped or read
        // twice shows up in the tests.
        ASSERT_TRUE(WriteInvoice(m_strInvoice, {{QSizeF(210, 148), "增值税电子普通发票", Qt::red, true},
                                                {QSizeF(148, 210), "第二页", Qt::blue, false},
                                                {QSizeF(100, 50), "第三页", Qt::green, false}}));
    }

    // Follows each id through its stub to the live object. An object of another type leaves a
    // nullptr in its place rather than being skipped, so positions in the result still match the
    // document's order; callers that care check for null.
    std::vector<CPdfViewPort*> ViewPorts(CDrawingDoc* doc)
    {
        std::vector<CPdfViewPort*> out;
        for (const CInforDbObjectID& id : *doc->GetViewPorts())
            out.push_back(dynamic_cast<CPdfViewPort*>(id.Stub()->Object()));
        return out;
    }

    QTemporaryDir m_dir;
    // Members are destroyed in reverse order, so the context goes before the meter, report and
    // project it points to. Keep the context declared after them.
    CInforProject m_project;
    CReport m_report;
    CCountingMeter m_meter;
    CCancellingContext m_context;
    QString m_strInvoice;
    CPDFFileAcceptHelper m_reader;
};
} // namespace

TEST_F(PdfReaderTest, RegisteredUnderItsClassName)
{
    // The dynamic_cast of a null pointer is null, so the check below fails both for an
    // unregistered name and for an object of the wrong class.
    std::unique_ptr<CFileAcceptHelper> helper(CSharedGlobals::CreateQvObject("CPDFFileAcceptHelper"));
    EXPECT_NE(dynamic_cast<CPDFFileAcceptHelper*>(helper.get()), nullptr);
}

TEST_F(PdfReaderTest, OneViewPortPerPageInPageOrder)
{
    CDrawingDoc* doc = m_reader.AcceptFile(m_strInvoice, &m_context);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->InforProject(), &m_project);
    EXPECT_EQ(doc->GetFileName(), m_strInvoice);
    EXPECT_EQ(m_report.nRecords(), 0u);
    const QSizeF sizes[] = {QSizeF(210, 148), QSizeF(148, 210), QSizeF(100, 50)};
    const auto viewPorts = ViewPorts(doc);
    // Stops the test here if the count is wrong, as the loop indexes three entries.
    ASSERT_EQ(viewPorts.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(viewPorts[i], nullptr);
        EXPECT_EQ(viewPorts[i]->GetPageIndex(), i);
        EXPECT_NEAR(viewPorts[i]->GetUpperRight().x - viewPorts[i]->GetLowerLeft().x, sizes[i].width(), 0.5);
        EXPECT_NEAR(viewPorts[i]->GetUpperRight().y - viewPorts[i]->GetLowerLeft().y, sizes[i].height(), 0.5);
        // 210 x 148 is landscape, 148 x 210 portrait and 100 x 50 landscape again, so a fixed
        // answer cannot pass for all three pages.
        EXPECT_EQ(viewPorts[i]->GetOrientation(),
                  sizes[i].width() > sizes[i].height() ? eOrientLandscape : eOrientPortrait);
        EXPECT_EQ(viewPorts[i]->GetDrawingDoc().Stub()->Object(), doc);
        // With an argument of 1 the recommended window is as wide as the page in millimetres, 210
        // for the first one.
        const DwSize window = viewPorts[i]->GetRecomendDrawingWindowSize(1);
        EXPECT_NEAR(window.x, sizes[i].width(), 0.5);
    }
    // One start and one stop for the whole file, with the limit set to the number of pages and one
    // step for each.
    EXPECT_EQ(m_meter.m_nStarts, 1);
    EXPECT_EQ(m_meter.m_nLimit, 3);
    EXPECT_EQ(m_meter.m_nSteps, 3);
    EXPECT_EQ(m_meter.m_nStops, 1);
}

namespace
{
// An OFD file of one page of the given physical box (none: no pages at all).
QByteArray OfdOfPage(const QByteArray& box, bool bPage = true)
{
    // The parts refer to each other by path: OFD.xml names the document, and the document names
    // Page.xml relative to its own folder. Page.xml is in the archive even when bPage is false;
    // the document just does not list it. The box reads x, y, width, height in millimetres.
    CTestZip zip;
    zip.Add(QStringLiteral("OFD.xml"),
            "<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:DocBody>"
            "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
    zip.Add(QStringLiteral("Doc_0/Document.xml"),
            "<ofd:Document xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CommonData><ofd:PageArea>"
            "<ofd:PhysicalBox>" +
                box + "</ofd:PhysicalBox></ofd:PageArea></ofd:CommonData><ofd:Pages>" +
                (bPage ? QByteArray("<ofd:Page ID=\"1\" BaseLoc=\"Page.xml\"/>") : QByteArray()) +
                "</ofd:Pages></ofd:Document>");
    zip.Add(QStringLiteral("Doc_0/Page.xml"),
            "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Content>"
            "<ofd:Layer ID=\"2\"/></ofd:Content></ofd:Page>");
    return zip.Bytes();
}
} // namespace

// A file that cannot be taken in gives one record naming what is wrong with it as it is, a PDF file or an
// OFD file, in the user's language, and no document.
TEST_F(PdfReaderTest, RefusedFilesNameWhatIsWrongWithThem)
{
    // The third media box value is the right edge in points: a million millimetres are about
    // 2,834,646 pt, far beyond the 5080 mm allowed.
    RawPage huge;
    huge.m_mediaPt[2] = 1e6 * 72 / 25.4;
    const QByteArray text = QByteArray("no invoice here\n").repeated(100);
    // A zip archive holding no file: only the end of its directory.
    const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    struct Case
    {
        const char* m_pszName;
        QByteArray m_bytes; // none: written by WriteRaw
        std::vector<RawPage> m_pages;
        EEncrypt m_eEncrypt;
        // The exact text expected after the file name, so changing a message means changing it
        // here as well.
        const char16_t* m_pszReason;
    } cases[] = {
        {"missing.pdf", QByteArray(), {}, EEncrypt::None, u"文件不存在或无法读取"},
        {"user.pdf", QByteArray(), {RawPage()}, EEncrypt::User, u"PDF文件需要密码才能打开"},
        {"text.pdf", text, {}, EEncrypt::None, u"不是PDF文件"},
        {"text.ofd", text, {}, EEncrypt::None, u"不是OFD文件"},
        {"empty-zip.ofd", emptyZip, {}, EEncrypt::None, u"OFD文件是空的压缩包，不包含任何文件"},
        {"huge.pdf",
         QByteArray(),
         {huge},
         EEncrypt::None,
         u"PDF页面尺寸无效（宽和高须在1至5080毫米之间）（第1页）"},
        {"huge.ofd",
         OfdOfPage("0 0 6000 140"),
         {},
         EEncrypt::None,
         u"OFD页面尺寸无效（宽和高须在1至5080毫米之间）"},
        {"flat.ofd",
         OfdOfPage("0 0 210 0"),
         {},
         EEncrypt::None,
         u"OFD页面尺寸无效（宽和高须在1至5080毫米之间）"},
    };
    // Counted before the first refusal; a document left half built by any case would raise the
    // number checked at the end of each round.
    const int nObjects = m_project.GetObjectNum();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        const QString strPath = m_dir.filePath(QString::fromLatin1(c.m_pszName));
        // A case gets its file in one of three ways: bytes are written as they are, a case without
        // bytes is built from its pages and encryption, and missing.pdf is not written at all.
        if (!c.m_bytes.isEmpty())
        {
            // Closed, and so flushed to disk, at the end of this block, before the reader opens
            // the path.
            QFile file(strPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.m_bytes), c.m_bytes.size());
        }
        else if (QLatin1String(c.m_pszName) != QLatin1String("missing.pdf"))
        {
            ASSERT_TRUE(WriteRaw(strPath, c.m_pages, c.m_eEncrypt));
        }
        // Emptied for each case, so that the single record expected, at index 0, belongs to this
        // file.
        m_report.Empty();
        EXPECT_EQ(m_reader.AcceptFile(strPath, &m_context), nullptr);
        ASSERT_EQ(m_report.nRecords(), 1u);
        EXPECT_EQ(m_report.recordCode(0), 2);
        // The user reads why, in the one line the output pane shows for the record.
        EXPECT_EQ(m_report.recordDesc(0), QString::fromLatin1(c.m_pszName) + QStringLiteral(":   ") +
                                              QString::fromUtf16(c.m_pszReason));
        // The reason stands in the description alone; the separate user message stays empty.
        EXPECT_EQ(m_report.recordUserMessage1(0), QString());
        EXPECT_EQ(m_project.GetObjectNum(), nObjects);
    }
    // Without a context even the readable invoice is refused, with nullptr as the answer.
    EXPECT_EQ(m_reader.AcceptFile(m_strInvoice, nullptr), nullptr);
}

// A readable file without pages is a document without drawings and no record, as the host warns about
// those; the warning's text names the file as a PDF or an OFD file without pages, not as a drawing without
// frames.
TEST_F(PdfReaderTest, FilesWithoutPagesAreDocumentsThatSayWhy)
{
    const QString strPdf = m_dir.filePath("nopages.pdf");
    ASSERT_TRUE(WriteRaw(strPdf, {}));
    const QString strOfd = m_dir.filePath("nopages.ofd");
    QFile ofd(strOfd);
    ASSERT_TRUE(ofd.open(QIODevice::WriteOnly));
    const QByteArray bytes = OfdOfPage("0 0 210 140", false);
    ASSERT_EQ(ofd.write(bytes), bytes.size());
    // Closed by hand because the QFile lives until the end of the test, while the reader needs the
    // bytes on disk in the loop below.
    ofd.close();
    const struct
    {
        QString m_strPath;
        const char16_t* m_pszWhy;
    } cases[] = {{strPdf, u"PDF文件不包含页面"}, {strOfd, u"OFD文件不包含页面"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_strPath.toStdString());
        m_report.Empty();
        CDrawingDoc* pDoc = m_reader.AcceptFile(c.m_strPath, &m_context);
        ASSERT_NE(pDoc, nullptr);
        EXPECT_EQ(pDoc->GetFileName(), c.m_strPath);
        EXPECT_TRUE(pDoc->GetViewPorts()->empty());
        EXPECT_EQ(m_report.nRecords(), 0u);
        // The second argument is the host's own text, handed back unless the document turns out to
        // have no pages. Passing a word that occurs in neither reason shows which of the two was
        // chosen.
        EXPECT_EQ(NoDrawingsText(pDoc, QStringLiteral("frames")), QString::fromUtf16(c.m_pszWhy));
    }
    // A document with pages, or of another reader, keeps the host's own text.
    EXPECT_EQ(NoDrawingsText(m_reader.AcceptFile(m_strInvoice, &m_context), QStringLiteral("frames")),
              QStringLiteral("frames"));
    // No document at all also falls back to the host's text.
    EXPECT_EQ(NoDrawingsText(nullptr, QStringLiteral("frames")), QStringLiteral("frames"));
}

TEST_F(PdfReaderTest, CancellingLeavesNothingInTheProject)
{
    const int nObjects = m_project.GetObjectNum();
    // The cancel comes after the first of three pages, when part of the document has already been
    // worked through and has to be undone.
    m_context.m_nCancelAfter = 1;
    EXPECT_EQ(m_reader.AcceptFile(m_strInvoice, &m_context), nullptr);
    // A refused file returns nullptr too, so the cancel is looked for in the context's status.
    EXPECT_EQ(m_context.m_nStatus, -5);
    EXPECT_EQ(m_project.GetObjectNum(), nObjects);
    // The meter has to be stopped on the cancelled path as well, or the host would go on showing
    // progress.
    EXPECT_EQ(m_meter.m_nStops, 1);
}

TEST_F(PdfReaderTest, DigInformationCollectsTheTextsWithTheirBoxes)
{
    CDrawingDoc* doc = m_reader.AcceptFile(m_strInvoice, &m_context);
    ASSERT_NE(doc, nullptr);
    // One call on the document fills the texts of its viewports; the first and second pages are
    // both checked below.
    EXPECT_EQ(doc->DigInformation(1, nullptr, &m_context), 0);
    const auto viewPorts = ViewPorts(doc);
    const auto& texts = viewPorts[0]->GetTexts();
    // The title may be split into several texts, so the pieces are joined in their order before
    // comparing.
    QString all;
    for (const auto& text : texts)
        all += text->GetContents();
    EXPECT_EQ(all, QStringLiteral("增值税电子普通发票"));
    ASSERT_FALSE(texts.empty());
    // The baseline lies 30 mm below the top of a 148 mm page: 118 mm up in viewport units.
    const CExtents box = texts.front()->GetBoundingBox();
    EXPECT_NEAR(box.MinX(), kTitleXMm, 1.0);
    // The lower edge gets a wider tolerance than the left one because glyphs can reach a little
    // below the baseline.
    EXPECT_NEAR(box.MinY(), 148 - kTitleYMm, 2.0);
    EXPECT_GT(box.MaxY(), 148 - kTitleYMm);
    // The attach point's x is the left edge of the box itself, hence the far tighter tolerance.
    EXPECT_NEAR(texts.front()->GetAttachPoint().x, box.MinX(), 1e-9);
    EXPECT_EQ(viewPorts[1]->GetTexts().front()->GetContents(), QStringLiteral("第二页"));
}

TEST_F(PdfReaderTest, OnDrawRasterisesThePageWhereTheWindowPutsIt)
{
    CDrawingDoc* doc = m_reader.AcceptFile(m_strInvoice, &m_context);
    ASSERT_NE(doc, nullptr);
    CPdfViewPort* viewPort = ViewPorts(doc)[0];
    // A second, independent source gives the reference picture. At 60 dpi the 210 x 148 mm page is
    // about 496 x 350 pixels, and placing it at (10, 20) rather than at the origin exposes a draw
    // that ignores the window's position.
    CPdfSource source;
    ASSERT_EQ(source.Open(m_strInvoice), EPdfReadError::None);
    constexpr double kDpi = 60;
    const QImage page = source.RenderPage(0, kDpi, kDpi);
    const QRect rcPage(10, 20, page.width(), page.height());

    struct Case
    {
        const char* name;
        double dAngle;
        int nColorMode;
    } cases[] = {{"colour", 0, 1}, {"turned", 90, 1}, {"grey", 0, 2}, {"black and white", 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool bTurned = c.dAngle != 0;
        // A quarter turn swaps the sides, so the window becomes about 350 wide and 496 high with
        // the same top left corner.
        const QRect rc = bTurned ? QRect(10, 20, page.height(), page.width()) : rcPage;
        QImage image(rc.right() + 20, rc.bottom() + 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        CPainterViewDevice device(&painter, image.rect());
        viewPort->OnDraw(&device, rc, rc, c.dAngle, 1, 1, c.nColorMode, 0, 0, 0, 0, nullptr);
        // The painter must be finished before the image's pixels are read or compared.
        painter.end();

        QImage expected(image.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        QPainter ref(&expected);
        // In Qt's coordinates, with y pointing down, a positive angle turns clockwise.
        QImage shown = bTurned ? page.transformed(QTransform().rotate(90)) : page;
        // Both grey modes: the greys that pictures are turned to for print, none made black or white.
        if (c.nColorMode != 1)
        {
            // This format has an alpha channel, so places the page leaves unpainted stay
            // transparent after the change to grey.
            shown = shown.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                {
                    const QRgb p = shown.pixel(x, y);
                    // The weights add up to 1000, so white stays 255; pure red gives 299 * 255 /
                    // 1000 = 76 in whole numbers.
                    const int g = (299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000;
                    shown.setPixel(x, y, qRgba(g, g, g, qAlpha(p)));
                }
        }
        // What lies under the page shows through where the page paints nothing.
        ref.drawImage(rc.topLeft(), shown);
        ref.end();
        // A mean over the image allows for small differences in rounding and blending, but not for
        // a shifted or wrongly coloured page.
        EXPECT_LT(MeanDifference(image, expected), 1.5);
    }

    // A trimmed window: nothing outside it is drawn.
    QImage image(rcPage.right() + 20, rcPage.bottom() + 20, QImage::Format_RGB32);
    // What lies under the page (a watermark, say) shows where the page paints nothing.
    const QRgb under = qRgb(255, 255, 200);
    image.fill(under);
    QPainter painter(&image);
    // Only the right edge moves, in by half the page width, while the page rectangle passed to
    // OnDraw stays whole: the page must be cut, not squeezed.
    const QRect rcWindow = rcPage.adjusted(0, 0, -rcPage.width() / 2, 0);
    // Drops the pictures kept from the draws above, so that the trimmed window is drawn afresh.
    viewPort->ReleaseDispCach();
    CPainterViewDevice device(&painter, image.rect());
    viewPort->OnDraw(&device, rcPage, rcWindow, 0, 1, 1, 1, 0, 0, 0, 0, nullptr);
    painter.end();
    // The red block (20..60 mm across) is cut at half the page width (105 mm): it shows, the right half is
    // blank.
    const auto at = [&](double xMm, double yMm) {
        // Turns millimetres on the page into image pixels: 80 mm is 80 / 25.4 * 60, rounded to 189
        // pixels right of the page's left edge.
        return image.pixel(rcPage.left() + qRound(xMm / 25.4 * kDpi),
                           rcPage.top() + qRound(yMm / 25.4 * kDpi));
    };
    EXPECT_EQ(at(kBlockMm.center().x(), kBlockMm.center().y()), qRgb(255, 0, 0));
    // This point is inside the window, but the page paints nothing there, so the tint below must
    // show instead of white.
    EXPECT_EQ(at(80, 120), under);
    // Samples every seventh pixel to the right of the window, starting two columns out to allow
    // for rounding at the edge.
    for (int y = rcPage.top(); y < rcPage.bottom(); y += 7)
        for (int x = rcWindow.right() + 2; x < image.width(); x += 7)
            ASSERT_EQ(image.pixel(x, y), under) << x << "," << y;
}

// A screen that does not wait gets the page's placeholder at once and, once the picture thread has drawn
// it, the picture a screen that waits gets; two windows of one page that show different parts both get
// theirs instead of taking turns asking.
TEST_F(PdfReaderTest, PicturesAScreenDoesNotWaitForAreTheOnesItWouldHaveWaitedFor)
{
    CDrawingDoc* doc = m_reader.AcceptFile(m_strInvoice, &m_context);
    ASSERT_NE(doc, nullptr);
    CPdfViewPort* viewPort = ViewPorts(doc)[0];
    CPdfSource source;
    ASSERT_EQ(source.Open(m_strInvoice), EPdfReadError::None);
    const QImage page = source.RenderPage(0, 60, 60);
    const QRect rcPage(10, 20, page.width(), page.height());
    const QRect rcAll(0, 0, rcPage.right() + 20, rcPage.bottom() + 20);
    const QRect rcTop(0, 0, rcAll.width(), rcPage.center().y());
    const QRect rcBottom(0, rcPage.center().y(), rcAll.width(), rcAll.height() - rcPage.center().y());
    // Atomic because the arrival callback may run on a thread other than the test's.
    std::atomic<int> nArrived{0};
    CViewContex later;
    // Setting this callback is what makes a draw return at once; the draws below that pass a null
    // context wait for their picture.
    later.m_fnPictureLater = [&](const QRect&) { ++nArrived; };
    // The page rectangle is the same for every call and only the device's clip changes, so the
    // results can be compared with cut-outs of one full picture.
    const auto draw = [&](const QRect& rcClip, CViewContex* pContext)
    {
        QImage image(rcAll.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        CPainterViewDevice device(&painter, rcClip);
        viewPort->OnDraw(&device, rcPage, rcPage, 0, 1, 1, 1, 0, 0, 0, 0, pContext);
        painter.end();
        return image.copy(rcClip);
    };
    // Measured over the whole image with its white margins, so even a page that is all placeholder
    // gives only about 0.85: some 496 x 350 pixels out of 525 x 389.
    const auto placeholderShare = [](const QImage& image)
    {
        qsizetype n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == CPdfViewPort::LaterPictureColor().rgb() ? 1 : 0;
        return static_cast<double>(n) / (static_cast<double>(image.width()) * image.height());
    };
    // Polls every 10 ms up to 2000 times, so a picture thread that hangs fails the test after
    // about 20 seconds instead of blocking it.
    const auto drawn = []
    {
        for (int i = 0; i < 2000 && CPdfViewPort::GetLaterPicturesWaiting() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return CPdfViewPort::GetLaterPicturesWaiting() == 0;
    };

    viewPort->ReleaseDispCach();
    const QImage waited = draw(rcAll, nullptr);
    // Without this the picture just drawn could be reused, and no placeholder would appear.
    viewPort->ReleaseDispCach();
    EXPECT_GT(placeholderShare(draw(rcAll, &later)), 0.5);
    ASSERT_TRUE(drawn());
    // One draw asked for one picture, so exactly one arrival is announced.
    EXPECT_EQ(nArrived, 1);
    const QImage came = draw(rcAll, &later);
    // A few of the page's own greys may match the placeholder's.
    EXPECT_LT(placeholderShare(came), 0.01);
    EXPECT_EQ(came, waited);

    viewPort->ReleaseDispCach();
    int nRounds = 0;
    QImage top, bottom;
    // The first round asks for both halves and waits; the second should find both ready, leaving
    // nRounds at 2. If one half's picture pushed out the other's, placeholders would keep coming
    // back, and the cap of 5 rounds ends the loop.
    do
    {
        top = draw(rcTop, &later);
        bottom = draw(rcBottom, &later);
        ASSERT_TRUE(drawn());
    } while (++nRounds < 5 && (placeholderShare(top) > 0.01 || placeholderShare(bottom) > 0.01));
    EXPECT_LE(nRounds, 2);
    EXPECT_EQ(top, waited.copy(rcTop));
    EXPECT_EQ(bottom, waited.copy(rcBottom));
}

TEST_F(PdfReaderTest, SignMarksThePage)
{
    CDrawingDoc* doc = m_reader.AcceptFile(m_strInvoice, &m_context);
    ASSERT_NE(doc, nullptr);
    CPdfViewPort* viewPort = ViewPorts(doc)[0];
    // An empty signature is refused with -1 and must leave the flag unset.
    EXPECT_EQ(viewPort->Sign(1, nullptr, QString(), &m_context), -1);
    EXPECT_EQ(viewPort->GetFlage() & CViewPort::eSigned, 0u);
    // Signing the document passes the mark on to its viewports, which is where the flag and the
    // text are read back.
    EXPECT_EQ(doc->Sign(1, nullptr, QStringLiteral("审核 张三"), &m_context), 0);
    EXPECT_NE(viewPort->GetFlage() & CViewPort::eSigned, 0u);
    CDrawingProperty property;
    // The result is zero or more when the property is found; stopping here keeps the next check
    // from reading an unfilled one.
    ASSERT_GE(viewPort->GetPropertyByName(QStringLiteral("Sign"), property), 0);
    EXPECT_EQ(property.m_value.StringValue(), QStringLiteral("审核 张三"));
}

TEST_F(PdfReaderTest, SourcesOpenAreBounded)
{
    // Goes five files past the limit, each under a path of its own, so that none is served by a
    // source already open.
    for (int i = 0; i < CPdfDrawingDoc::kMaxOpenSources + 5; ++i)
    {
        const QString path = m_dir.filePath(QStringLiteral("r%1.pdf").arg(i));
        RawPage page;
        ASSERT_TRUE(WriteRaw(path, {page}));
        ASSERT_NE(m_reader.AcceptFile(path, &m_context), nullptr);
    }
    EXPECT_EQ(CPdfDrawingDoc::GetOpenSourceCount(), CPdfDrawingDoc::kMaxOpenSources);
    CPdfDrawingDoc::ReleaseAllSources();
    EXPECT_EQ(CPdfDrawingDoc::GetOpenSourceCount(), 0);
}

namespace
{
// The preferences and the editor hook are static, so TearDown puts both back before the base class
// cleans up; otherwise the next test would start with this one's values.
class PdfSettingsTest : public SettingsFolderTest
{
protected:
    void TearDown() override
    {
        PDFUserPreference::m_pfnEditPdfSetting = nullptr;
        PDFUserPreference::m_cPdfSettingConfig = CPdfSettingConfig();
        SettingsFolderTest::TearDown();
    }
    // Takes the place of the settings dialog. The hook is a plain function pointer and cannot
    // capture anything, so the new value comes in through a static member. It returns 1 even if
    // the value is the same, which leaves it to ChangeSetting to notice that nothing changed.
    static int Edit(CPdfSettingConfig& config)
    {
        config.m_nMaxRasterResolution = s_nNewResolution;
        return 1;
    }
    static inline int s_nNewResolution = 300;
};
} // namespace

TEST_F(PdfSettingsTest, SavedLoadedComparedAndFoundByName)
{
    EXPECT_EQ(QvRuntimeClass::FromName("CPdfSettingConfig"), QV_RUNTIME_CLASS(CPdfSettingConfig));
    CPdfSettingConfig config;
    config.m_nMaxRasterResolution = 150;
    config.m_bDrawAnnotations = 0;
    ASSERT_EQ(config.Save(QStringLiteral("Named")), 1);
    CPdfSettingConfig loaded;
    // Compare answers 0 for equal settings, so this shows that the two values chosen above differ
    // from the defaults and that the load below has something to prove.
    EXPECT_NE(loaded.Compare(config), 0u);
    EXPECT_EQ(loaded.Load(QStringLiteral("Named")), 1);
    EXPECT_EQ(loaded.Compare(config), 0u);
    QVariant value;
    // The name is given in lower case although the member's is mixed.
    loaded.GetPreferenceValue(QStringLiteral("maxrasterresolution"), value);
    EXPECT_EQ(value.toInt(), 150);
    CPdfSettingConfig copy;
    copy = loaded;
    EXPECT_EQ(copy.Compare(config), 0u);
    WriteSetFile(QStringLiteral("Broken"), QStringLiteral("PdfSettingConfig.xml"), "<PdfSettingConfig><");
    // The XML breaks off inside a tag; loading reports 0.
    EXPECT_EQ(loaded.Load(QStringLiteral("Broken")), 0);
}

TEST_F(PdfSettingsTest, ChangeSettingAnswersWhetherTheSettingsChanged)
{
    EXPECT_EQ(PDFUserPreference::ChangeSetting(CSettingConfig::kLastSettings), 0) << "no editor";
    PDFUserPreference::m_pfnEditPdfSetting = &Edit;
    // The editor writes back the value already in force and still answers 1, so the 0 expected
    // next comes from comparing the settings.
    s_nNewResolution = PDFUserPreference::m_cPdfSettingConfig.m_nMaxRasterResolution;
    EXPECT_EQ(PDFUserPreference::ChangeSetting(CSettingConfig::kLastSettings), 0) << "nothing changed";
    s_nNewResolution = 200;
    EXPECT_EQ(PDFUserPreference::ChangeSetting(CSettingConfig::kLastSettings), 1);
    EXPECT_EQ(PDFUserPreference::m_cPdfSettingConfig.m_nMaxRasterResolution, 200);
    // Saved at once, and read back at the next start.
    PDFUserPreference::m_cPdfSettingConfig = CPdfSettingConfig();
    // The line above put the defaults back in memory, so the 200 expected next can only come from
    // what ChangeSetting saved.
    PDFUserPreference::readFromRegistry();
    EXPECT_EQ(PDFUserPreference::m_cPdfSettingConfig.m_nMaxRasterResolution, 200);
    EXPECT_EQ(PDFUserPreference::ChangeSetting(QStringLiteral("../escape")), 0);
}

TEST_F(PdfReaderTest, AnnotationsFollowTheSetting)
{
    RawPage sealed;
    sealed.m_annotPt[0] = 20;
    sealed.m_annotPt[1] = 20;
    sealed.m_annotPt[2] = 60;
    sealed.m_annotPt[3] = 60;
    const QString path = m_dir.filePath("sealed.pdf");
    ASSERT_TRUE(WriteRaw(path, {sealed}));
    CDrawingDoc* doc = m_reader.AcceptFile(path, &m_context);
    ASSERT_NE(doc, nullptr);
    CPdfViewPort* viewPort = ViewPorts(doc)[0];
    // The page is 400 x 200 pt; drawn at one unit per point, user (40, 40) lies at (40, 160).
    const QRect rcPage(0, 0, 400, 200);
    // The same viewport is drawn twice without releasing its cached picture, so the second round
    // passes only if the changed setting is heeded rather than the earlier picture reused.
    for (int bDraw : {1, 0})
    {
        SCOPED_TRACE(bDraw);
        PDFUserPreference::m_cPdfSettingConfig.m_bDrawAnnotations = bDraw;
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        CPainterViewDevice device(&painter, image.rect());
        viewPort->OnDraw(&device, rcPage, rcPage, 0, 1, 1, 1, 0, 0, 0, 0, nullptr);
        painter.end();
        EXPECT_EQ(image.pixel(40, 160), bDraw ? qRgb(0, 0, 255) : qRgb(255, 255, 255));
    }
    // The fixture does not reset the preferences itself, so the test has to, or later tests would
    // draw without annotations.
    PDFUserPreference::m_cPdfSettingConfig = CPdfSettingConfig();
}
