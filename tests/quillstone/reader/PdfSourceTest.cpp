/*
 * Opens PDFs written into a temporary directory and checks the page counts, sizes, texts, rasters
 * and error codes that come back, mostly against figures worked out by hand. A test first makes
 * its file, whole or with its bytes altered, then opens it in a CPdfSource and goes on to the
 * pages once Open has returned None. Where reading by file name matters, the PdfDrawing and
 * PdfQpdf modules are called directly on a thread that is watched for a wait on a fifo. A
 * parametrised suite at the end repeats the reading on randomly edited copies of one file, each
 * drawn from a fixed seed.
 */
#include "quillstone/reader/PdfSource.h"
#include "quillstone/reader/PdfDrawing.h"
#include "quillstone/reader/PdfQpdf.h"
#include "tests/quillstone/PdfFixtures.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

using namespace PdfFixtures;

namespace
{
// Half a millimetre is about 1.4 pt: enough to absorb the rounding of a page size to whole points,
// yet far less than the 40 pt between the cropped and the uncropped height.
constexpr double kMmTolerance = 0.5;

class PdfSourceTest : public ::testing::Test
{
protected:
    // Only joins the name to the directory. The file need not exist, which the missing-file case
    // and the fifo tests rely on.
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // A failed write is reported with EXPECT, since ASSERT needs a function that returns nothing;
    // the path therefore comes back even then and the caller carries on with it.
    QString Invoice(const QString& name, const std::vector<InvoicePage>& pages) const
    {
        const QString path = Path(name);
        EXPECT_TRUE(WriteInvoice(path, pages));
        return path;
    }
    // A name used again means the same path. The rotation test does this with t.pdf, where each
    // source is destroyed before the next file is written.
    QString Raw(const QString& name, const std::vector<RawPage>& pages, EEncrypt e = EEncrypt::None) const
    {
        const QString path = Path(name);
        EXPECT_TRUE(WriteRaw(path, pages, e));
        return path;
    }
    // Opening for writing cuts the file to nothing first, so a shorter file written under a name
    // used before keeps no tail of the longer one. The bytes are flushed when the QFile is
    // destroyed on return, before the caller opens the path.
    QString Bytes(const QString& name, const QByteArray& bytes) const
    {
        const QString path = Path(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A file that cannot be opened gives an empty array, just as an empty file does; the caller
    // cannot tell the two apart.
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Each test runs on a fixture object of its own and so in its own directory, removed with its
    // contents at the end. That is why names such as good.pdf can recur and the mutation slices
    // can run side by side.
    QTemporaryDir m_dir;
};

// The angle is stored as given, without reducing it to 0 to 270, so that -90 can be tried. The
// other fields keep their defaults, which the tests take to be a page of 400 by 200 pt saying
// HELLO.
RawPage Rotated(int nRotate)
{
    RawPage page;
    page.m_nRotate = nRotate;
    return page;
}
} // namespace

// A quarter turn swaps width and height and a half turn keeps them, so -90 must give the same size
// as 270. The raster is checked beside the size because the two must agree on the box and the
// turn.
TEST_F(PdfSourceTest, PageCountAndSizesFollowCropBoxAndRotation)
{
    // The four figures are two corners, not a corner and a size: the page shown is 300 - 100 = 200
    // pt wide and 180 - 20 = 160 pt high.
    RawPage cropped;
    cropped.m_cropPt[0] = 100;
    cropped.m_cropPt[1] = 20;
    cropped.m_cropPt[2] = 300;
    cropped.m_cropPt[3] = 180;
    // Millimetres in a point: 400 pt come to 141.1 mm, 200 pt to 70.6 mm.
    const double k = 25.4 / 72;
    struct Case
    {
        const char* name;
        QString path;
        std::vector<QSizeF> sizes;
    } cases[] = {
        {"QPdfWriter, three pages of two sizes",
         Invoice("multi.pdf", {{QSizeF(210, 297), "发票一", Qt::red, true},
                               {QSizeF(148, 210), "发票二", Qt::green, false},
                               {QSizeF(210, 297), "发票三", Qt::blue, false}}),
         {QSizeF(210, 297), QSizeF(148, 210), QSizeF(210, 297)}},
        {"qpdf, quarter turns",
         Raw("rotated.pdf", {Rotated(0), Rotated(90), Rotated(180), Rotated(270), Rotated(-90)}),
         {QSizeF(400 * k, 200 * k), QSizeF(200 * k, 400 * k), QSizeF(400 * k, 200 * k),
          QSizeF(200 * k, 400 * k), QSizeF(200 * k, 400 * k)}},
        {"qpdf, crop box", Raw("crop.pdf", {cropped}), {QSizeF(200 * k, 160 * k)}},
        {"qpdf, encrypted, printing allowed",
         Raw("owner.pdf", {RawPage()}, EEncrypt::OwnerOnly),
         {QSizeF(400 * k, 200 * k)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPdfSource source;
        ASSERT_EQ(source.Open(c.path), EPdfReadError::None);
        // The test has to stop here on a wrong count, as the loop below runs to the source's count
        // and indexes the expected sizes with it.
        ASSERT_EQ(source.GetPageCount(), static_cast<int>(c.sizes.size()));
        for (int i = 0; i < source.GetPageCount(); ++i)
        {
            EXPECT_NEAR(source.GetPageSizeMm(i).width(), c.sizes[i].width(), kMmTolerance) << "page " << i;
            EXPECT_NEAR(source.GetPageSizeMm(i).height(), c.sizes[i].height(), kMmTolerance) << "page " << i;
            // At 36 dpi two points make a pixel, so a page of 400 by 200 pt becomes about 200 by
            // 100 pixels; the tolerance of one pixel accepts rounding either way.
            const QImage image = source.RenderPage(i, 36, 36);
            EXPECT_NEAR(image.width(), c.sizes[i].width() / 25.4 * 36, 1.0);
            EXPECT_NEAR(image.height(), c.sizes[i].height() / 25.4 * 36, 1.0);
        }
    }
}

TEST_F(PdfSourceTest, ChineseTextsComeWithTheirBoxes)
{
    const QString path = Invoice("cn.pdf", {{QSizeF(210, 297), "增值税电子普通发票", Qt::red, false}});
    CPdfSource source;
    ASSERT_EQ(source.Open(path), EPdfReadError::None);
    const auto texts = source.GetPageTexts(0);
    QString all;
    // The title may come as one box or as several. All texts are joined in their order, but only
    // the first box is held to a position; the pointer refers into texts and is good as long as
    // that vector is.
    const PdfTextBox* first = nullptr;
    for (const auto& text : texts)
    {
        all += text.m_strText;
        if (!first)
            first = &text;
    }
    EXPECT_EQ(all, QStringLiteral("增值税电子普通发票"));
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->m_rcMm.left(), kTitleXMm, 1.0);
    // The baseline is at kTitleYMm; the glyphs sit above it.
    EXPECT_GT(first->m_rcMm.bottom(), kTitleYMm - 2);
    // Y grows downwards here, so a top smaller than the baseline's figure lies above it. The
    // bottom may pass the baseline by up to 2 mm, which leaves room for the descent.
    EXPECT_LT(first->m_rcMm.top(), kTitleYMm);
    EXPECT_LT(first->m_rcMm.bottom(), kTitleYMm + 2);
}

TEST_F(PdfSourceTest, TextBoxesLieOnTheDisplayedPage)
{
    // "HELLO" starts at user (50, 100) on a 400 x 200 pt page; turned a quarter clockwise, that point
    // shows at (100, 50) from the top left.
    const double k = 25.4 / 72;
    // Unturned, the point shows 200 - 100 = 100 pt from the top. Turned by 180 degrees, its x
    // becomes 400 - 50 = 350. Turned by 270, the page is 400 pt high and the 50 is measured from
    // its bottom, so y becomes 350.
    struct Case
    {
        int nRotate;
        double xMm, yMm; // where the start of the baseline shows
    } cases[] = {
        {0, 50 * k, 100 * k}, {90, 100 * k, 50 * k}, {180, 350 * k, 100 * k}, {270, 100 * k, 350 * k}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nRotate);
        CPdfSource source;
        ASSERT_EQ(source.Open(Raw("t.pdf", {Rotated(c.nRotate)})), EPdfReadError::None);
        const auto texts = source.GetPageTexts(0);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].m_strText, "HELLO");
        const QRectF& rc = texts[0].m_rcMm;
        // The baseline starts at another corner of the box for each turn, bottom left when upright
        // and top right after a half turn, so in each direction the nearer edge is the one
        // compared.
        const double dx = std::min(std::abs(rc.left() - c.xMm), std::abs(rc.right() - c.xMm));
        const double dy = std::min(std::abs(rc.top() - c.yMm), std::abs(rc.bottom() - c.yMm));
        // Three millimetres are about 8.5 pt, room for a box that keeps some distance from the
        // baseline's start but not for one placed for a wrong turn.
        EXPECT_LT(dx, 3.0) << rc.left() << " " << rc.right();
        EXPECT_LT(dy, 3.0) << rc.top() << " " << rc.bottom();
    }
}

TEST_F(PdfSourceTest, RasterAtResolutionShowsContentsWhereTheyAre)
{
    const QString path = Invoice("r.pdf", {{QSizeF(210, 297), "发票", QColor(255, 0, 0), true}});
    CPdfSource source;
    ASSERT_EQ(source.Open(path), EPdfReadError::None);
    // Two resolutions show that positions scale with the dpi: a spot 25.4 mm from the left is
    // looked up at pixel 50 and then at pixel 100.
    for (double dpi : {50.0, 100.0})
    {
        SCOPED_TRACE(dpi);
        const QImage image = source.RenderPage(0, dpi, dpi);
        EXPECT_NEAR(image.width(), 210 / 25.4 * dpi, 1.0);
        const auto px = [&](double xMm, double yMm)
        { return image.pixel(qRound(xMm / 25.4 * dpi), qRound(yMm / 25.4 * dpi)); };
        EXPECT_EQ(px(kBlockMm.center().x(), kBlockMm.center().y()), qRgb(255, 0, 0));
        EXPECT_EQ(px(150, 250), qRgb(255, 255, 255));
        // The picture's left part is dark, its right part reddish.
        const QRgb left = px(kPictureMm.left() + 2, kPictureMm.center().y());
        const QRgb right = px(kPictureMm.right() - 2, kPictureMm.center().y());
        EXPECT_LT(qRed(left), 40);
        EXPECT_GT(qRed(right), 200);
        EXPECT_NEAR(qBlue(right), 128, 8);
    }
    // The rectangle is in pixels at the given resolution, not in points, so at 100 dpi a part of
    // 40 by 30 comes back as exactly 40 by 30 pixels.
    const QImage part = source.RenderPagePart(0, 100, 100, QRect(50, 100, 40, 30));
    EXPECT_EQ(part.size(), QSize(40, 30));
}

TEST_F(PdfSourceTest, BadInputGivesAClearErrorAndNoPages)
{
    const QString good = Raw("good.pdf", {RawPage(), RawPage()});
    const QByteArray bytes = Read(good);
    // The first 16 bytes keep the PDF header, and an end marker is put back below. With both in
    // place the file must be told from one that is no PDF and from one cut short.
    QByteArray garbage = bytes.left(16);
    // Letters take the place of everything between the header and the last eight bytes, so no
    // object or cross-reference is left to repair from.
    for (int i = 16; i < bytes.size() - 8; ++i)
        garbage += char('A' + i % 26);
    garbage += "\n%%EOF\n";
    // The empty page comes second in its file, after a good one, so the expected error page is 1,
    // counted from 0, and the good first page must not be offered either.
    RawPage zero;
    zero.m_mediaPt[2] = 0;
    zero.m_mediaPt[3] = 0;
    RawPage huge;
    // A million millimetres turned into points, about 2,834,646.
    huge.m_mediaPt[2] = 1e6 * 72 / 25.4;
    huge.m_mediaPt[3] = 1000;
    struct Case
    {
        const char* name;
        QString path;
        EPdfReadError eError;
        // Index of the page the error is about, or -1 where it concerns the file as a whole.
        int nPage;
    } cases[] = {
        {"missing", Path("none.pdf"), EPdfReadError::FileMissing, -1},
        {"a folder", m_dir.path(), EPdfReadError::FileMissing, -1},
        {"empty", Bytes("empty.pdf", QByteArray()), EPdfReadError::Empty, -1},
        {"not a PDF", Bytes("text.pdf", QByteArray("hello, this is text\n").repeated(100)),
         EPdfReadError::NotPdf, -1},
        {"truncated", Bytes("cut.pdf", bytes.left(bytes.size() / 2)), EPdfReadError::Truncated, -1},
        {"corrupted", Bytes("garbage.pdf", garbage), EPdfReadError::Damaged, -1},
        {"password", Raw("user.pdf", {RawPage()}, EEncrypt::User), EPdfReadError::PasswordRequired, -1},
        {"page of 0 mm", Raw("zero.pdf", {RawPage(), zero}), EPdfReadError::BadPageSize, 1},
        {"page of 10^6 mm", Raw("huge.pdf", {huge}), EPdfReadError::BadPageSize, 0},
        {"no pages", Raw("nopages.pdf", {}), EPdfReadError::NoPages, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPdfSource source;
        EXPECT_EQ(source.Open(c.path), c.eError);
        EXPECT_EQ(source.GetError(), c.eError);
        EXPECT_EQ(source.GetErrorPage(), c.nPage);
        // After a failed Open the source must answer like an empty one: no pages, a null image and
        // no texts, even when asked for page 0.
        EXPECT_EQ(source.GetPageCount(), 0);
        EXPECT_FALSE(CPdfSource::ErrorText(c.eError).isEmpty());
        EXPECT_TRUE(source.RenderPage(0, 72, 72).isNull());
        EXPECT_TRUE(source.GetPageTexts(0).empty());
    }
}

// A plain open of a fifo for reading blocks until someone opens the other end for writing. Nobody
// does so here, so a reader that opened it that way would show as a test that never ends.
TEST_F(PdfSourceTest, APipeIsRefusedWithoutWaitingForAWriter)
{
    const QString path = Path("pipe.pdf");
    // Reading and writing are allowed to the owner, so the refusal has to come from the kind of
    // file and not from its permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    CPdfSource source;
    EXPECT_EQ(source.Open(path), EPdfReadError::FileMissing);
    EXPECT_EQ(source.GetPageCount(), 0);
}

namespace
{
// Whether the thread is held in an opening, as the kernel tells: opening a fifo waits there for a writer.
bool WaitsInOpen(pid_t nThread)
{
    // For a blocked thread Linux puts the number of the system call first in this file, and for a
    // running one the word "running". The file cannot be opened once the thread has ended, which
    // counts as not waiting.
    QFile syscall(QStringLiteral("/proc/self/task/%1/syscall").arg(nThread));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    // Both call numbers are compared, since a library may open files through either. The path is
    // not looked at: a thread caught opening some other file gives true as well, and the caller
    // has to sort that out.
    const QList<QByteArray> fields = syscall.readAll().simplified().split(' ');
    return !fields.isEmpty() &&
           (fields[0] == QByteArray::number(SYS_openat) || fields[0] == QByteArray::number(SYS_open));
}

// Runs fnRead on a thread of its own, as a worker runs it; false when it waited in an opening of the fifo,
// which the test then lets go by opening the fifo's other end (the reading then meets the end of the fifo).
bool ReadsWithoutWaitingOn(const QString& strFifo, const std::function<void()>& fnRead)
{
    // Guards bDone alone. The thread's number is set outside the lock and is atomic for that
    // reason.
    std::mutex mutex;
    std::condition_variable done;
    bool bDone = false;
    // Stays 0 until the thread has started; the watching loop does not look into /proc before
    // then.
    std::atomic<pid_t> nThread{0};
    std::thread reader(
        [&]
        {
            // The kernel's own number is needed, because /proc lists tasks by it; std::thread::id
            // does not promise to be that number.
            nThread = static_cast<pid_t>(::syscall(SYS_gettid));
            // Runs without the lock, so that the loop below can go on polling while the reading is
            // stuck. An exception leaving the thread would end the whole program, so readings that
            // can throw catch within fnRead.
            fnRead();
            std::lock_guard lock(mutex);
            bDone = true;
            done.notify_all();
        });
    bool bWaited = false;
    std::unique_lock lock(mutex);
    // Wakes every 2 ms to look at the thread, or at once when the reading is done. The lock is
    // free only during the wait, and that is when the reader can set bDone.
    while (!done.wait_for(lock, std::chrono::milliseconds(2), [&] { return bDone; }))
    {
        if (nThread == 0 || !WaitsInOpen(nThread))
            continue;
        // Opened without blocking, the writing end succeeds only if somebody has the fifo open for
        // reading or is waiting to. If the thread was merely opening another file, the call fails
        // and the round does not count as a wait.
        const int nWriter = ::open(QFile::encodeName(strFifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (nWriter >= 0)
        {
            bWaited = true;
            ::close(nWriter);
        }
    }
    lock.unlock();
    // The thread refers to locals of this function, so it must end before they go. After the join
    // the caller may also read what fnRead stored, without a lock.
    reader.join();
    return !bWaited;
}
} // namespace

// What a worker reads by the file's name (a file too large to be sent its bytes, or a page drawn on paper
// from the document opened earlier) is never a fifo put in the file's place: each reading is refused at
// once, or reads the file it opened before, and never waits for a writer. A file still in its place reads
// as before.
TEST_F(PdfSourceTest, WhatWorkersReadByNameIsNeverAFifoWaitedOn)
{
    const QString strFile =
        Invoice("file.pdf", {{QSizeF(210, 148), QStringLiteral("电子发票"), Qt::red, true}});
    const QString strFifo = Path("fifo.pdf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(strFifo).constData(), 0600), 0);
    const PdfDrawingModule* pDrawing = PdfDrawing();
    ASSERT_NE(pDrawing, nullptr);
    QString strError;
    const PdfQpdfModule* pQpdf = PdfQpdf(&strError);
    ASSERT_NE(pQpdf, nullptr) << strError.toStdString();
    struct Case
    {
        const char* name;
        // Whether the path was read.
        std::function<bool(const QString&)> read;
    } cases[] = {
        {"the drawing library's document",
         [&](const QString& strPath)
         {
             // The byte array is empty, so the path is all the library has to read from.
             const std::shared_ptr<CPdfDrawnDocument> pDocument = pDrawing->Load(strPath, QByteArray());
             // Asking for the one page of the file shows that it was read, and not merely that
             // some object came back.
             return pDocument && pDocument->PageCount() == 1;
         }},
        {"qpdf's pages",
         [&](const QString& strPath)
         {
             QByteArray bytes;
             bool bLooped = false;
             try
             {
                 // An exception counts as a refusal here and in the next case; what matters is
                 // that the answer comes without a wait.
                 return pQpdf->ReadPages(strPath, bytes, false, &bLooped).size() == 1;
             }
             catch (const std::exception&)
             {
                 return false;
             }
         }},
        {"the recolouring",
         [&](const QString& strPath)
         {
             try
             {
                 // The result is itself a PDF, told by its first five bytes.
                 return pQpdf->Recolour(strPath, QByteArray(), false, {}, {}).startsWith("%PDF-");
             }
             catch (const std::exception&)
             {
                 return false;
             }
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The good file goes first: if the reading failed on that too, its failure on the fifo
        // would prove nothing.
        EXPECT_TRUE(c.read(strFile));
        // Starts as true so that a false below can only come from the reading itself.
        bool bRead = true;
        EXPECT_TRUE(ReadsWithoutWaitingOn(strFifo, [&] { bRead = c.read(strFifo); }));
        EXPECT_FALSE(bRead);
    }

    // A document loaded from the file draws on paper from that file, whatever its name names by now.
    const std::shared_ptr<CPdfDrawnDocument> pDocument = pDrawing->Load(strFile, QByteArray());
    ASSERT_TRUE(pDocument);
    std::unique_ptr<CPdfDrawnPage> pPage = pDocument->Page(0);
    ASSERT_TRUE(pPage);
    // Renamed and not deleted, so that the content lives on as kept.pdf while the old name is free
    // for a fifo. The page was taken from the document beforehand; going back to the name now
    // would meet the fifo.
    ASSERT_TRUE(QFile::rename(strFile, Path("kept.pdf")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(strFile).constData(), 0600), 0);
    QImage paper;
    EXPECT_TRUE(ReadsWithoutWaitingOn(
        strFile, [&] { paper = pPage->DrawOnPaper(72, 72, QRect(), EPdfPaperDepth::Grey, {}); }));
    ASSERT_FALSE(paper.isNull());
    EXPECT_EQ(paper.format(), QImage::Format_Grayscale8);
    // Ink on the paper: the invoice's red frame and text drawn in grey.
    int nInk = 0;
    for (int y = 0; y < paper.height(); ++y)
        for (int x = 0; x < paper.width(); ++x)
            nInk += qGray(paper.pixel(x, y)) < 200 ? 1 : 0;
    // The sheet has about 595 by 420 pixels, some 250,000, and a blank one would count 0.
    EXPECT_GT(nInk, 100);
}

TEST_F(PdfSourceTest, FilesTheLibrariesRepairAreRead)
{
    const QString good = Raw("good.pdf", {RawPage(), RawPage()});
    const QByteArray bytes = Read(good);
    // Checks that the edit below has something to replace. Were the count written differently, the
    // third case would quietly test an intact file.
    ASSERT_TRUE(bytes.contains("/Count 2"));
    const qsizetype nEnd = bytes.lastIndexOf("%%EOF");
    ASSERT_GT(nEnd, 0);
    QByteArray overcounted = bytes;
    // The new text is as long as the old, so every offset in the cross-reference stays right and
    // the count is the only thing wrong.
    overcounted.replace("/Count 2", "/Count 5");
    struct Case
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"bytes after the end marker", bytes + QByteArray(3000, 'x')},
        {"no end marker", bytes.left(nEnd)},
        {"page tree claims five pages", overcounted},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPdfSource source;
        ASSERT_EQ(source.Open(Bytes("repaired.pdf", c.bytes)), EPdfReadError::None);
        // The count has to be that of the pages present, also where the page tree claims five.
        EXPECT_EQ(source.GetPageCount(), 2);
        EXPECT_FALSE(source.RenderPage(1, 72, 72).isNull());
        const std::vector<PdfTextBox> texts = source.GetPageTexts(1);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front().m_strText, QStringLiteral("HELLO"));
    }
}

TEST_F(PdfSourceTest, LargeFilesReadFromDiskAndSmallFromMemoryAlike)
{
    // The same page, once as it is and once carrying a picture it never draws, of 3 MB of noise that
    // compression cannot shrink: the large file is drawn from the file, the small one from its bytes.
    const QString small = Raw("small.pdf", {RawPage(), RawPage()});
    const QString large = Path("large.pdf");
    {
        // QPDF loads objects from the small file as they are needed, so it has to live until the
        // writer is done. The block ends both before the sources open the two files.
        QPDF pdf;
        pdf.processFile(QFile::encodeName(small).constData());
        // The length is that of the picture declared below: 1024 by 1024 pixels of 3 bytes.
        std::string noise(3 * 1024 * 1024, '\0');
        std::mt19937 random(31u);
        for (char& c : noise)
            c = static_cast<char>(random());
        QPDFObjectHandle picture = pdf.newStream(noise);
        // A new stream has data but no description; this dictionary makes it an image. The writer
        // works out the length itself.
        picture.replaceDict(
            QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 1024 /Height 1024 "
                                    "/ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
        QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().at(1);
        QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources");
        ASSERT_TRUE(resources.isDictionary());
        // The picture is listed under the second page's resources but no content names it, so a
        // reader meets it while the drawing stays the same.
        resources.replaceKey("/XObject", QPDFObjectHandle::parse("<< >>"));
        resources.getKey("/XObject").replaceKey("/Unused", picture);
        const QByteArray largeName = QFile::encodeName(large); // the writer keeps the pointer
        QPDFWriter writer(pdf, largeName.constData());
        writer.write();
    }
    // Should the fixtures change so that both files were read in the same way, the comparison
    // below would still pass and prove nothing; these two bounds keep them far apart.
    ASSERT_GT(QFile(large).size(), 2 * 1024 * 1024);
    ASSERT_LT(QFile(small).size(), 64 * 1024);
    CPdfSource smallSource, largeSource;
    ASSERT_EQ(smallSource.Open(small), EPdfReadError::None);
    ASSERT_EQ(largeSource.Open(large), EPdfReadError::None);
    ASSERT_EQ(largeSource.GetPageCount(), 2);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(largeSource.GetPageSizeMm(i), smallSource.GetPageSizeMm(i));
        // Compared pixel by pixel without tolerance: the way of reading must not show in the
        // drawing at all.
        EXPECT_EQ(largeSource.RenderPage(i, 36, 36), smallSource.RenderPage(i, 36, 36));
        const std::vector<PdfTextBox> texts = largeSource.GetPageTexts(i);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].m_strText, QStringLiteral("HELLO"));
    }
}

namespace
{
// The file with an unused stream of noise that takes it past the size read from memory.
bool WriteLarger(const QString& from, const QString& to)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(from).constData());
    // One and a half megabytes, 1,572,864 bytes. Noise hardly compresses, so the file stays above
    // the 1,048,576 checked at the end; the fixed seed gives the same file in every run.
    std::string noise(3 * 1024 * 1024 / 2, '\0');
    std::mt19937 random(17u);
    for (char& c : noise)
        c = static_cast<char>(random());
    QPDFObjectHandle unused = pdf.newStream(noise);
    // The writer leaves out objects that nothing refers to, so the stream is hung on the catalog,
    // under a key that no drawing looks at.
    pdf.getTrailer().getKey("/Root").replaceKey("/Unused", unused);
    const QByteArray name = QFile::encodeName(to); // the writer keeps the pointer
    QPDFWriter writer(pdf, name.constData());
    writer.write();
    return QFile(to).size() > 1024 * 1024;
}

// The weights add up to 1000, so white stays 255, and the division cuts: pure red gives 76245 /
// 1000 = 76.
int Luma(QRgb c)
{
    return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000;
}
} // namespace

// Drawn on white paper in the depth of the output, a page shows what its drawing in colour shows: the same
// colours, their greys, or for one bit greys without smoothing; annotations as there (printed ones only,
// none but form fields without them), from a file read from memory and from one read from disk.
TEST_F(PdfSourceTest, APageDrawnOnPaperInEachDepthShowsItsColourDrawing)
{
    RawPage page;
    page.m_annotPt[0] = 20;
    page.m_annotPt[1] = 20;
    page.m_annotPt[2] = 60;
    page.m_annotPt[3] = 60;
    page.m_strFieldValue = QStringLiteral("42");
    page.m_fieldPt[0] = 300;
    page.m_fieldPt[1] = 140;
    page.m_fieldPt[2] = 80;
    page.m_fieldPt[3] = 30;
    RawPage screenOnly = page;
    // The second page differs from the first in this flag alone. Without the print flag its
    // annotation must not show, even when annotations are asked for.
    screenOnly.m_nAnnotFlags = 0;
    const QString small = Raw("paper.pdf", {page, screenOnly});
    const QString large = Path("paper-large.pdf");
    ASSERT_TRUE(WriteLarger(small, large));
    constexpr double kDpi = 150;
    for (const QString& path : {small, large})
    {
        SCOPED_TRACE(path.toStdString());
        CPdfSource source;
        ASSERT_EQ(source.Open(path), EPdfReadError::None);
        for (int nPage = 0; nPage < 2; ++nPage)
            for (const bool bAnnotations : {true, false})
            {
                SCOPED_TRACE(testing::Message() << "page " << nPage << " annotations " << bAnnotations);
                QImage reference;
                // An empty rectangle asks for the whole page, here and in the calls below.
                ASSERT_EQ(source.DrawPagePart(nPage, kDpi, kDpi, QRect(), false, bAnnotations, reference),
                          EPdfDrawEnd::Drawn);
                reference = reference.convertToFormat(QImage::Format_RGB32);
                // The printed annotation's blue square shows only where annotations are drawn.
                const QRgb annot = reference.pixel(qRound(40 * kDpi / 72), qRound((200 - 40) * kDpi / 72));
                // The spot is 40 pt from the left and from the bottom, which is (83, 333) in
                // pixels at 150 dpi. Blue there has to appear in exactly one of the four
                // combinations.
                EXPECT_EQ(qBlue(annot) > 128 && qRed(annot) < 128, nPage == 0 && bAnnotations);
                const struct
                {
                    EPdfPaperDepth eDepth;
                    QImage::Format eFormat;
                    // For one bit the limit is 255, which lets every pixel through: a dithered
                    // pixel may be black where the grey is light, and only the mean over blocks
                    // can judge it.
                    int nMaxDiff;        // at any pixel
                    double dMaxMeanDiff; // of greys over blocks of 8 by 8 pixels, out of 255
                } cases[] = {
                    {EPdfPaperDepth::Rgb, QImage::Format_RGB888, 2, 0},
                    // Rounded where the reference's grey is cut.
                    {EPdfPaperDepth::Grey, QImage::Format_Grayscale8, 4, 1.5},
                    // Dithered, its edges on one side or the other without smoothing.
                    {EPdfPaperDepth::OneBit, QImage::Format_Mono, 255, 40},
                };
                for (const auto& c : cases)
                {
                    SCOPED_TRACE(static_cast<int>(c.eDepth));
                    QImage drawn;
                    ASSERT_EQ(
                        source.DrawPagePartOnPaper(nPage, kDpi, kDpi, QRect(), c.eDepth, bAnnotations, drawn),
                        EPdfDrawEnd::Drawn);
                    ASSERT_EQ(drawn.format(), c.eFormat);
                    ASSERT_EQ(drawn.size(), reference.size());
                    int nMaxDiff = 0;
                    double dMaxMeanDiff = 0;
                    // Only whole blocks are compared. A width of 833 pixels makes 104 blocks and
                    // leaves out the last column.
                    for (int by = 0; by + 8 <= drawn.height(); by += 8)
                        for (int bx = 0; bx + 8 <= drawn.width(); bx += 8)
                        {
                            double dSum = 0;
                            for (int y = by; y < by + 8; ++y)
                                for (int x = bx; x < bx + 8; ++x)
                                {
                                    const QRgb a = drawn.pixel(x, y), b = reference.pixel(x, y);
                                    // In colour the worst of the three channels counts. In the
                                    // other two depths the pixel is a grey, so its red alone is
                                    // set against the luma of the reference.
                                    const int d = c.eFormat == QImage::Format_RGB888
                                                      ? std::max({std::abs(qRed(a) - qRed(b)),
                                                                  std::abs(qGreen(a) - qGreen(b)),
                                                                  std::abs(qBlue(a) - qBlue(b))})
                                                      : std::abs(qRed(a) - Luma(b));
                                    nMaxDiff = std::max(nMaxDiff, d);
                                    // The differences keep their signs, so black and white dots
                                    // cancel within a block: half of each comes close to a middle
                                    // grey. Colour adds 0, which is why its limit for the mean can
                                    // be 0.
                                    dSum += c.eFormat == QImage::Format_RGB888 ? 0 : qRed(a) - Luma(b);
                                }
                            dMaxMeanDiff = std::max(dMaxMeanDiff, std::abs(dSum) / 64);
                        }
                    EXPECT_LE(nMaxDiff, c.nMaxDiff);
                    EXPECT_LE(dMaxMeanDiff, c.dMaxMeanDiff);
                    // The black text's edges are smoothed in grey.
                    if (c.eDepth == EPdfPaperDepth::Grey)
                    {
                        const double k = kDpi / 72;
                        // From 50 to 130 pt across and 80 to 106 pt down, which holds HELLO with
                        // its baseline 100 pt from the top.
                        const QRect text(qRound(50 * k), qRound(80 * k), qRound(80 * k), qRound(26 * k));
                        int nMid = 0;
                        for (int y = text.top(); y <= text.bottom(); ++y)
                            for (int x = text.left(); x <= text.right(); ++x)
                                nMid += qRed(drawn.pixel(x, y)) > 0 && qRed(drawn.pixel(x, y)) < 255;
                        EXPECT_GT(nMid, 20);
                    }
                    // The same page plots the same every time.
                    QImage again;
                    ASSERT_EQ(
                        source.DrawPagePartOnPaper(nPage, kDpi, kDpi, QRect(), c.eDepth, bAnnotations, again),
                        EPdfDrawEnd::Drawn);
                    EXPECT_EQ(again, drawn);
                }
            }
        // A part of the page is that part of the whole.
        QImage whole, part;
        ASSERT_EQ(source.DrawPagePartOnPaper(0, kDpi, kDpi, QRect(), EPdfPaperDepth::Grey, true, whole),
                  EPdfDrawEnd::Drawn);
        // In pixels of the page at this resolution, and well within its 833 by 417, so the copy
        // below takes real pixels only.
        const QRect rc(90, 120, 300, 130);
        ASSERT_EQ(source.DrawPagePartOnPaper(0, kDpi, kDpi, rc, EPdfPaperDepth::Grey, true, part),
                  EPdfDrawEnd::Drawn);
        EXPECT_EQ(part, whole.copy(rc));
    }
}

TEST_F(PdfSourceTest, UserUnitEnlargesThePageAlikeInSizeAndRaster)
{
    RawPage page;
    page.m_dUserUnit = 2.0;
    CPdfSource source;
    ASSERT_EQ(source.Open(Raw("unit.pdf", {page})), EPdfReadError::None);
    const QSizeF sizeMm = source.GetPageSizeMm(0);
    // The unit of 2 doubles both sides: 400 pt count as 800, which is 282.2 mm.
    EXPECT_NEAR(sizeMm.width(), 800 * 25.4 / 72, kMmTolerance);
    EXPECT_NEAR(sizeMm.height(), 400 * 25.4 / 72, kMmTolerance);
    // At 72 pixels per inch of the real page one pixel is one point of it: the red box (200, 50, 100, 50)
    // in user units lies at twice those figures, measured from the top.
    const QImage image = source.RenderPage(0, 72, 72).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(800, 400));
    // The box covers 400 to 600 across and 200 to 300 down, and this is its middle. The two points
    // after it lie left of the box and above it, so a box drawn too large or in the wrong place is
    // noticed.
    EXPECT_GT(qRed(image.pixel(500, 250)), 200);
    EXPECT_LT(qGreen(image.pixel(500, 250)), 60);
    EXPECT_GT(qGreen(image.pixel(300, 250)), 200);
    EXPECT_GT(qGreen(image.pixel(500, 150)), 200);
    // Cut exactly to the box, so that its middle, (100, 50), is the page's (500, 250).
    const QImage part = source.RenderPagePart(0, 72, 72, QRect(400, 200, 200, 100));
    ASSERT_EQ(part.size(), QSize(200, 100));
    EXPECT_GT(qRed(part.pixel(100, 50)), 200);
    EXPECT_LT(qGreen(part.pixel(100, 50)), 60);
}

// The rounds are cut into slices that run as tests of their own, in parallel; each round draws its edits
// from its own seed, so a failing round repeats alone.
constexpr int kMutationRounds = 150;
// Gives 15 rounds to a slice: slice 3 runs 3, 13, 23 and so on up to 143, and no round runs twice.
constexpr int kMutationSlices = 10;
// Adds the slice number to the plain fixture, which leaves the other tests without a parameter.
class PdfSourceMutationTest : public PdfSourceTest, public ::testing::WithParamInterface<int>
{
};

// Passing means getting through. Any error will do for a file that is refused, and for one that
// opens, the pages must only keep to the size limits while they are drawn and read.
TEST_P(PdfSourceMutationTest, MutatedFilesNeverCrash)
{
    const QString good = Invoice(
        "seed.pdf", {{QSizeF(210, 297), "发票", Qt::red, true}, {QSizeF(100, 100), "二", Qt::blue, false}});
    const QByteArray seed = Read(good);
    int nOpened = 0;
    for (int round = GetParam(); round < kMutationRounds; round += kMutationSlices)
    {
        // The seed hangs on the round and not on the slice, so a round keeps its edits when the
        // number of slices changes.
        std::mt19937 random(20261214u + static_cast<unsigned>(round));
        QByteArray bytes = seed;
        const int nEdits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < nEdits; ++e)
        {
            // Taken from the present size, since earlier edits in the round may have shortened or
            // lengthened the bytes.
            const int at = static_cast<int>(random() % bytes.size());
            switch (random() % 4)
            {
            case 0:
                bytes[at] = static_cast<char>(random());
                break;
            case 1:
                bytes.remove(at, static_cast<int>(random() % 64));
                break;
            case 2:
                bytes.insert(at, QByteArray(static_cast<int>(random() % 64), static_cast<char>(random())));
                break;
            default:
                // A decimal number of up to eight digits can fall into a length, count or offset
                // and leave it well formed but far too large, which a random byte seldom does.
                bytes.replace(at, 1, QByteArray::number(static_cast<qint64>(random() % 100000000)));
                break;
            }
        }
        SCOPED_TRACE(round);
        CPdfSource source;
        const QString path = Bytes(QStringLiteral("m%1.pdf").arg(round), bytes);
        const EPdfReadError e = source.Open(path);
        if (e != EPdfReadError::None)
        {
            EXPECT_EQ(source.GetPageCount(), 0);
            continue;
        }
        ++nOpened;
        for (int i = 0; i < source.GetPageCount(); ++i)
        {
            const QSizeF size = source.GetPageSizeMm(i);
            // Open has to refuse other sizes. Put this way, a width that is not a number fails
            // too, as both comparisons are false for it.
            EXPECT_TRUE(size.width() >= kPdfMinPageMm && size.width() <= kPdfMaxPageMm);
            source.RenderPage(i, 10, 10);
            source.GetPageTexts(i);
        }
    }
    // Most single edits leave a readable file; the test is about surviving the others.
    EXPECT_GT(nOpened, 0);
}

// The end of the range is left out, so the slices are 0 to 9, the starting rounds that the loop
// above steps on from.
INSTANTIATE_TEST_SUITE_P(Slices, PdfSourceMutationTest, ::testing::Range(0, kMutationSlices));
