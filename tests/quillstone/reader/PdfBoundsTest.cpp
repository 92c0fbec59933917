// Work past its bounds ends for sure: pages that poppler cannot be asked to stop drawing or reading,
// abandoned on their bounds or a cancel, leave nothing running, and the process exits at once after them.
#include "quillstone/reader/PdfBoundedWork.h"
#include "quillstone/reader/PdfDrawing.h"
#include "quillstone/reader/PdfPageCost.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/quillstone/WildPdfFixtures.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <time.h>

// The sanitizer builds' leak check, when there is one.
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

namespace
{
constexpr qint64 kMiB = 1024 * 1024;

// The process's threads.
int ThreadCount()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Whether child processes of this one are still running; those gone are reaped on the way.
int RunningChildren()
{
    for (;;)
    {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid == 0)
            return 1;
        if (pid < 0)
            return 0;
    }
}

// Waits for abandoned workers to be gone (a killed process takes a moment); still running once the test's
// patience is out, they were not ended.
int RunningChildrenOnceGone()
{
    int nRunning = RunningChildren();
    QvTestPatience::WaitUntil(
        [&nRunning]
        {
            nRunning = RunningChildren();
            return nRunning == 0;
        });
    return nRunning;
}

struct ChildEnd
{
    bool m_bAnswered = false; // the body returned and said what it found
    char m_cFound = 0;        // what the body returned
    int m_nThreads = 0;       // the child's threads when the body had returned
    int m_nRunning = 0;       // its running child processes then
    bool m_bExited = false;   // it left through exit() by itself
    int m_nStatus = -1;       // its exit status
};

// Runs fnBody in a child process made by fork, which then leaves through exit() as a program leaves main:
// atexit handlers and static destructors run. A child not gone within nGiveUpMs of its body's return is
// killed: the work the bodies abandon would run for many minutes, so a child that waited for it would not
// be gone by then. bChildrenGone: the child's children it counts are those left once abandoned ones have
// had the time to end (else those running when its body returned, idle workers among them).
ChildEnd RunInChild(const std::function<char()>& fnBody, bool bChildrenGone = false,
                    int nGiveUpMs = QvTestPatience::kMs)
{
    ChildEnd end;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return end;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(fds[0]);
        const char cFound = fnBody();
        // Under the sanitizers the leak check comes now (a leak ends the child before it answers), so that
        // the exit timed below is the program's own.
        if (__lsan_do_leak_check)
            __lsan_do_leak_check();
        const char answer[3] = {
            cFound, static_cast<char>(ThreadCount()),
            static_cast<char>(bChildrenGone ? RunningChildrenOnceGone() : RunningChildren())};
        if (::write(fds[1], answer, sizeof(answer)) != static_cast<ssize_t>(sizeof(answer)))
            ::_exit(3);
        std::exit(0);
    }
    ::close(fds[1]);
    if (pid < 0)
    {
        ::close(fds[0]);
        return end;
    }
    pollfd p{fds[0], POLLIN, 0};
    char answer[3] = {};
    if (::poll(&p, 1, QvTestPatience::kMs) == 1 &&
        ::read(fds[0], answer, sizeof(answer)) == static_cast<ssize_t>(sizeof(answer)))
    {
        end.m_bAnswered = true;
        end.m_cFound = answer[0];
        end.m_nThreads = answer[1];
        end.m_nRunning = answer[2];
    }
    ::close(fds[0]);
    QElapsedTimer timer;
    timer.start();
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, WNOHANG) == 0)
    {
        if (timer.elapsed() > nGiveUpMs)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &nStatus, 0);
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    end.m_bExited = WIFEXITED(nStatus);
    end.m_nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -WTERMSIG(nStatus);
    return end;
}

class PdfBoundsTest : public ::testing::Test
{
protected:
    QString File(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(WildPdf::Write(path, bytes));
        return path;
    }
    static qint64 PeakResidentKiB()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
        {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').front().toLongLong();
        }
        return -1;
    }
    static void ResetPeakResident()
    {
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (refs.open(QIODevice::WriteOnly))
            refs.write("5");
    }

    QTemporaryDir m_dir;
    WildPdf::CBoundsScope m_bounds;
};
} // namespace

TEST_F(PdfBoundsTest, ADrawingPopplerCannotStopIsAbandonedAndTheProcessExitsAtOnce)
{
    const QByteArray bytes = WildPdf::TinyStepPattern();
    EXPECT_LT(bytes.size(), 1024);
    const QString path = File(QStringLiteral("tiny-step.pdf"), bytes);
    const ChildEnd end = RunInChild(
        [&path]
        {
            WildPdf::CBoundsScope::Set(300, 512 * kMiB);
            CPdfSource source;
            if (source.Open(path) != EPdfReadError::None)
                return 'o';
            QImage image;
            if (source.DrawPagePart(0, 72, 72, QRect(), false, true, image) != EPdfDrawEnd::TimedOut)
                return 'd';
            // Another source of the file, as another view or the next job makes: it ends the same way.
            CPdfSource again;
            again.Open(path);
            if (again.DrawPagePart(0, 72, 72, QRect(), false, true, image) != EPdfDrawEnd::TimedOut)
                return 'a';
            return 'y';
        },
        true);
    ASSERT_TRUE(end.m_bAnswered);
    EXPECT_EQ(end.m_cFound, 'y');
    // Nothing of the drawing left running: no thread beside the main one, no worker process.
    EXPECT_EQ(end.m_nThreads, 1);
    EXPECT_EQ(end.m_nRunning, 0);
    ASSERT_TRUE(end.m_bExited) << "the process did not end by itself";
    EXPECT_EQ(end.m_nStatus, 0);
}

TEST_F(PdfBoundsTest, AWorkerStartedAheadIsTheOneTheFirstDrawingTakes)
{
    const QString plain = File(QStringLiteral("plain.pdf"), WildPdf::Plain());
    const ChildEnd end = RunInChild(
        [&plain]
        {
            // The child processes of this one, from every thread's list.
            const auto children = []
            {
                int n = 0;
                for (const QString& strTask :
                     QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                {
                    QFile list(QStringLiteral("/proc/self/task/%1/children").arg(strTask));
                    if (list.open(QIODevice::ReadOnly))
                        n += static_cast<int>(
                            QString::fromLatin1(list.readAll()).split(u' ', Qt::SkipEmptyParts).size());
                }
                return n;
            };
            if (children() != 0)
                return 'c';
            CPdfBoundedWork::StartAhead();
            CPdfBoundedWork::StartAhead();
            if (children() != 1)
                return 's';
            CPdfSource source;
            if (source.Open(plain) != EPdfReadError::None)
                return 'o';
            QImage image;
            if (source.DrawPagePart(0, 72, 72, QRect(), false, true, image) != EPdfDrawEnd::Drawn ||
                image.isNull())
                return 'd';
            return children() == 1 ? 'y' : 'n';
        });
    ASSERT_TRUE(end.m_bAnswered);
    EXPECT_EQ(end.m_cFound, 'y');
    EXPECT_TRUE(end.m_bExited);
    EXPECT_EQ(end.m_nStatus, 0);
}

TEST_F(PdfBoundsTest, AbandonedOpeningsDrawingsAndReadingsNeverHarmTheExit)
{
    // Under the sanitizers as well: work abandoned past a lowered bound or on a cancel, then the process
    // leaves as a program does.
    const QString longRepair = File(QStringLiteral("repair.pdf"), WildPdf::LongRepair(16 * kMiB));
    const QString tiny = File(QStringLiteral("tiny-step.pdf"), WildPdf::TinyStepPattern());
    const QString forms = File(QStringLiteral("forms.pdf"), WildPdf::ExponentialForms(32));
    const QString plain = File(QStringLiteral("plain.pdf"), WildPdf::Plain());
    // 50 pieces of work abandoned, five in each of 10 processes that then exit.
    for (int nChild = 0; nChild < 10; ++nChild)
    {
        SCOPED_TRACE(nChild);
        const ChildEnd end = RunInChild(
            [&, nChild]
            {
                for (int i = nChild * 5; i < nChild * 5 + 5; ++i)
                {
                    int nAsked = 0;
                    const std::function<bool()> fnCancelSoon = [&nAsked] { return ++nAsked > 3; };
                    WildPdf::CBoundsScope::Set(40, 512 * kMiB, 40);
                    CPdfSource source;
                    QImage image;
                    EPdfDrawEnd eEnd = EPdfDrawEnd::Drawn;
                    switch (i % 5)
                    {
                    case 0:
                        if (source.Open(longRepair) != EPdfReadError::TimedOut)
                            return 'o';
                        break;
                    case 1:
                        source.Open(tiny);
                        if (source.DrawPagePart(0, 72, 72, QRect(), false, true, image) !=
                            EPdfDrawEnd::TimedOut)
                            return 'd';
                        break;
                    case 2:
                        WildPdf::CBoundsScope::Set(600000, 512 * kMiB);
                        source.Open(tiny);
                        if (source.DrawPagePart(0, 72, 72, QRect(), false, true, image, fnCancelSoon) !=
                            EPdfDrawEnd::Cancelled)
                            return 'c';
                        break;
                    case 3:
                        WildPdf::CBoundsScope::Set(600000, 512 * kMiB);
                        source.Open(forms);
                        source.GetPageTexts(0, fnCancelSoon, &eEnd);
                        if (eEnd != EPdfDrawEnd::Cancelled)
                            return 't';
                        break;
                    case 4:
                        source.Open(forms);
                        // The rules need no form drawn twice over: on a quiet machine they may be read
                        // within the bound; either way the reading ends.
                        source.GetPageRules(0, {}, &eEnd);
                        if (eEnd != EPdfDrawEnd::TimedOut && eEnd != EPdfDrawEnd::Drawn)
                            return 'r';
                        break;
                    }
                    if (i % 10 == 9)
                    {
                        // A new worker takes the next work.
                        WildPdf::CBoundsScope::Set(60000, 512 * kMiB);
                        CPdfSource good;
                        if (good.Open(plain) != EPdfReadError::None ||
                            good.DrawPagePart(0, 24, 24, QRect(), false, true, image) != EPdfDrawEnd::Drawn)
                            return 'p';
                    }
                }
                return 'y';
            });
        ASSERT_TRUE(end.m_bAnswered);
        EXPECT_EQ(end.m_cFound, 'y');
        EXPECT_EQ(end.m_nThreads, 1);
        ASSERT_TRUE(end.m_bExited) << "the process did not end by itself";
        EXPECT_EQ(end.m_nStatus, 0);
    }
}

TEST_F(PdfBoundsTest, TextsPastTheirBoundAreNotReadAgainAndAreCancelled)
{
    const QString path = File(QStringLiteral("forms.pdf"), WildPdf::ExponentialForms(32));
    constexpr int kBoundMs = 400;
    WildPdf::CBoundsScope::Set(kBoundMs, 512 * kMiB);
    {
        CPdfSource source;
        ASSERT_EQ(source.Open(path), EPdfReadError::None);
        EPdfDrawEnd eEnd = EPdfDrawEnd::Drawn;
        int nAsked = 0;
        const std::function<bool()> fnAsk = [&nAsked]
        {
            ++nAsked;
            return false;
        };
        EXPECT_TRUE(source.GetPageTexts(0, fnAsk, &eEnd).empty());
        EXPECT_EQ(eEnd, EPdfDrawEnd::TimedOut);
        EXPECT_GT(nAsked, 0) << "the reading was waited for";
        // Known to go past its bound: the texts and the rules end at once, no worker waited for (which
        // would ask the cancel on its way).
        nAsked = 0;
        EXPECT_TRUE(source.GetPageTexts(0, fnAsk, &eEnd).empty());
        EXPECT_EQ(eEnd, EPdfDrawEnd::TimedOut);
        EXPECT_TRUE(source.GetPageRules(0, fnAsk, &eEnd).empty());
        EXPECT_EQ(eEnd, EPdfDrawEnd::TimedOut);
        EXPECT_EQ(nAsked, 0);
    }
    // The caller's cancel ends a reading long before its bound, and is no fault of the page.
    WildPdf::CBoundsScope::Set(600000, 512 * kMiB);
    CPdfSource source;
    ASSERT_EQ(source.Open(path), EPdfReadError::None);
    int nAsked = 0;
    EPdfDrawEnd eEnd = EPdfDrawEnd::Drawn;
    // Cancelled, not timed out: the bound of ten minutes did not end it.
    EXPECT_TRUE(source
                    .GetPageTexts(
                        0, [&nAsked] { return ++nAsked > 20; }, &eEnd)
                    .empty());
    EXPECT_EQ(eEnd, EPdfDrawEnd::Cancelled);
    int nAskedAgain = 0;
    EXPECT_TRUE(source
                    .GetPageTexts(
                        0, [&nAskedAgain] { return ++nAskedAgain > 2; }, &eEnd)
                    .empty());
    EXPECT_EQ(eEnd, EPdfDrawEnd::Cancelled);
    EXPECT_GT(nAskedAgain, 2);
    // A page within its bounds is read as before.
    CPdfSource plain;
    ASSERT_EQ(plain.Open(File(QStringLiteral("plain.pdf"), WildPdf::Plain("WITHIN"))), EPdfReadError::None);
    const std::vector<PdfTextBox> texts = plain.GetPageTexts(0, {}, &eEnd);
    EXPECT_EQ(eEnd, EPdfDrawEnd::Drawn);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.front().m_strText, QStringLiteral("WITHIN"));
}

// The pages of one opening share one time, each counted by its dearest drawing or reading: once the pages
// drawn have spent it (a time of one millisecond here, which any drawing spends), they are drawn and read
// again as often as asked, and a page not drawn yet ends at once; another opening of the file starts afresh,
// and without the bound every page is drawn. In workers and in process alike.
TEST_F(PdfBoundsTest, ThePagesOfOneOpeningShareTheirTime)
{
    const QString path = File(QStringLiteral("three.pdf"), WildPdf::ManyPages(3, "SHARED"));
    for (const bool bInProcess : {false, true})
    {
        SCOPED_TRACE(bInProcess ? "in process" : "in workers");
        CPdfSource::SetWorkInProcess(bInProcess);
        WildPdf::CBoundsScope scope;
        PdfBounds bounds = CPdfSource::GetBounds();
        bounds.m_nFileDrawMs = 1;
        CPdfSource::SetBounds(bounds);
        CPdfSource source;
        ASSERT_EQ(source.Open(path), EPdfReadError::None);
        QImage image;
        EPdfDrawEnd eEnd = EPdfDrawEnd::Failed;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(source.DrawPagePart(0, 72, 72, QRect(), false, true, image), EPdfDrawEnd::Drawn) << i;
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(source.GetPageTexts(0, {}, &eEnd).size(), 1u);
        EXPECT_EQ(eEnd, EPdfDrawEnd::Drawn);
        EXPECT_EQ(source.DrawPagePart(1, 72, 72, QRect(), false, true, image), EPdfDrawEnd::FileTimeSpent);
        EXPECT_TRUE(image.isNull());
        EXPECT_TRUE(source.GetPageTexts(2, {}, &eEnd).empty());
        EXPECT_EQ(eEnd, EPdfDrawEnd::FileTimeSpent);
        std::vector<QString> codes;
        std::vector<DwInvoiceWord> words;
        EXPECT_EQ(source.ReadInvoicePage(2, 100, codes, words), EPdfDrawEnd::FileTimeSpent);
        EXPECT_EQ(CPdfSource::DrawEndText(EPdfDrawEnd::FileTimeSpent),
                  QStringLiteral("文件各页的绘制已超过1秒，未能显示"));

        CPdfSource again;
        ASSERT_EQ(again.Open(path), EPdfReadError::None);
        EXPECT_EQ(again.DrawPagePart(2, 72, 72, QRect(), false, true, image), EPdfDrawEnd::Drawn);

        bounds.m_nFileDrawMs = 0;
        CPdfSource::SetBounds(bounds);
        CPdfSource unbounded;
        ASSERT_EQ(unbounded.Open(path), EPdfReadError::None);
        for (int nPage = 0; nPage < 3; ++nPage)
            EXPECT_EQ(unbounded.DrawPagePart(nPage, 72, 72, QRect(), false, true, image), EPdfDrawEnd::Drawn)
                << nPage;
    }
    CPdfSource::SetWorkInProcess(false);
}

TEST_F(PdfBoundsTest, TheGrowthBoundHoldsWhileTextsAreRead)
{
    // Two million texts: poppler's text reading of them takes far more than the bound.
    const QString path = File(QStringLiteral("texts.pdf"), WildPdf::ManyTexts(2000000));
    constexpr qint64 kGrowth = 64 * kMiB;
    WildPdf::CBoundsScope::Set(600000, 1024 * kMiB, PdfBounds().m_nOpenMs, kGrowth);
    CPdfSource source;
    ASSERT_EQ(source.Open(path), EPdfReadError::None);
    ResetPeakResident();
    const qint64 nBefore = PeakResidentKiB();
    ASSERT_GT(nBefore, 0);
    EPdfDrawEnd eEnd = EPdfDrawEnd::Drawn;
    EXPECT_TRUE(source.GetPageTexts(0, {}, &eEnd).empty());
    EXPECT_EQ(eEnd, EPdfDrawEnd::TooLarge);
    // The program itself never held what the reading grew to.
    EXPECT_LT((PeakResidentKiB() - nBefore) * 1024, kGrowth / 2);
    EXPECT_EQ(RunningChildrenOnceGone(), 0);
}

TEST_F(PdfBoundsTest, InlineImagesCountInTheDrawingCost)
{
    struct Case
    {
        const char* name;
        QByteArray dict;
        double dDeclared; // at the least
    } cases[] = {
        {"abbreviated", "/W 60000 /H 60000 /CS /RGB /BPC 8", 60000.0 * 60000 * 3},
        {"full names", "/Width 60000 /Height 60000 /ColorSpace /DeviceGray /BitsPerComponent 8",
         60000.0 * 60000},
        {"image mask", "/IM true /W 80000 /H 80000", 10000.0 * 80000},
        {"indexed", "/W 50000 /H 50000 /CS [/I /RGB 1 <000000ffffff>] /BPC 8", 50000.0 * 50000},
        {"decode array before the size", "/D [1 0] /W 70000 /H 70000 /CS /G /BPC 8", 70000.0 * 70000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = WildPdf::InlineImage(c.dict);
        QPDF pdf;
        pdf.processMemoryFile("inline", bytes.constData(), static_cast<size_t>(bytes.size()));
        const QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle();
        const qint64 nLimit = qint64(1) << 40;
        EXPECT_GE(static_cast<double>(EstimatePageDrawBytes(page, nLimit)), c.dDeclared);
    }
    // A small one counts as small.
    const QByteArray bytes = WildPdf::InlineImage("/W 2 /H 2 /CS /G /BPC 8");
    QPDF pdf;
    pdf.processMemoryFile("small", bytes.constData(), static_cast<size_t>(bytes.size()));
    EXPECT_LT(
        EstimatePageDrawBytes(QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle(), kMiB),
        64 * 1024);

    // A page declaring too much is refused at once, not found by the time bound.
    WildPdf::CBoundsScope::Set(5000, 512 * kMiB);
    CPdfSource source;
    ASSERT_EQ(source.Open(File(QStringLiteral("inline.pdf"), WildPdf::InlineImage(cases[0].dict))),
              EPdfReadError::None);
    QImage image;
    EXPECT_EQ(source.DrawPagePart(0, 72, 72, QRect(), false, true, image), EPdfDrawEnd::TooLarge);
}

// An invoice page's words are read without reckoning what drawing the page would cost (the text layer draws
// no picture); the page is still refused for that cost when it is drawn.
TEST_F(PdfBoundsTest, WordsOfAPageTooLargeToDrawAreReadAndItsDrawingIsStillRefused)
{
    WildPdf::CBoundsScope::Set(60000, 512 * kMiB);
    CPdfSource source;
    // A JBIG2 bitmap of 70000 x 70000 pixels (612 MB) beside the text.
    ASSERT_EQ(source.Open(File(QStringLiteral("bomb.pdf"), WildPdf::Jbig2Bomb(70000, 70000))),
              EPdfReadError::None);
    ASSERT_FALSE(source.IsDrawnOnly());
    std::vector<QString> codes;
    std::vector<DwInvoiceWord> words;
    ASSERT_EQ(source.ReadInvoicePage(0, 0, codes, words, {}), EPdfDrawEnd::Drawn);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words.front().m_strText, QStringLiteral("JBIG2"));
    QImage image;
    EXPECT_EQ(source.DrawPagePart(0, 9, 9, QRect(), false, true, image), EPdfDrawEnd::TooLarge);
    // Searched for codes, the page is drawn, and refused.
    EXPECT_EQ(source.ReadInvoicePage(0, 150, codes, words, {}), EPdfDrawEnd::TooLarge);
    // The same searched for codes before it was ever drawn: its cost is reckoned once the picture turns out
    // too large to search without drawing, and the page refused.
    CPdfSource fresh;
    ASSERT_EQ(fresh.Open(File(QStringLiteral("bomb2.pdf"), WildPdf::Jbig2Bomb(70000, 70000))),
              EPdfReadError::None);
    EXPECT_EQ(fresh.ReadInvoicePage(0, 150, codes, words, {}), EPdfDrawEnd::TooLarge);
}

TEST_F(PdfBoundsTest, WorkDoneInProcessFindsWhatWorkersFindAndHoldsTheTimeBoundAndTheCancel)
{
    struct InProcess
    {
        InProcess() { CPdfSource::SetWorkInProcess(true); }
        ~InProcess() { CPdfSource::SetWorkInProcess(false); }
        InProcess(const InProcess&) = delete;
        InProcess& operator=(const InProcess&) = delete;
    };
    struct Found
    {
        EPdfReadError m_eError = EPdfReadError::None;
        std::vector<QString> m_texts;
        std::vector<QLineF> m_rules;
        QImage m_image;
    };
    const auto read = [](const QString& path)
    {
        Found found;
        CPdfSource source;
        found.m_eError = source.Open(path);
        for (const PdfTextBox& text : source.GetPageTexts(0))
            found.m_texts.push_back(text.m_strText);
        found.m_rules = source.GetPageRules(0);
        source.DrawPagePart(0, 36, 36, QRect(), false, true, found.m_image);
        return found;
    };
    // A page of texts and rules, read straight from the bytes, and without its header through poppler's and
    // qpdf's repair.
    const QByteArray bytes = WildPdf::Build(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 4 0 R >> >> "
             "/Contents 5 0 R >>"},
         {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
         {5,
          WildPdf::Stream("0.5 w 20 380 m 380 380 l S 20 20 m 20 380 l S BT /F1 20 Tf 50 300 Td (IN PROCESS) "
                          "Tj ET")}});
    for (const QString& path :
         {File(QStringLiteral("plain.pdf"), bytes),
          File(QStringLiteral("no-header.pdf"), QByteArray(bytes).replace(0, 8, "        "))})
    {
        SCOPED_TRACE(path.toStdString());
        const Found byWorker = read(path);
        InProcess inProcess;
        const Found here = read(path);
        EXPECT_EQ(here.m_eError, EPdfReadError::None);
        EXPECT_EQ(here.m_eError, byWorker.m_eError);
        EXPECT_FALSE(here.m_texts.empty());
        EXPECT_EQ(here.m_texts, byWorker.m_texts);
        EXPECT_FALSE(here.m_rules.empty());
        EXPECT_EQ(here.m_rules, byWorker.m_rules);
        ASSERT_FALSE(here.m_image.isNull());
        EXPECT_EQ(here.m_image, byWorker.m_image);
    }
    // Done here indeed: the drawing module is loaded in this process, which a worker never loads it in.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains("libquillstone_poppler"));
    // Forms drawing each other twice, 2^32 times: poppler is asked to stop at the bound, or on the cancel.
    const QString forms = File(QStringLiteral("forms.pdf"), WildPdf::ExponentialForms(32));
    InProcess inProcess;
    constexpr int kBoundMs = 300;
    WildPdf::CBoundsScope::Set(kBoundMs, 512 * kMiB);
    CPdfSource source;
    ASSERT_EQ(source.Open(forms), EPdfReadError::None);
    // The forms would take years: what ends them is the bound, or the cancel.
    EPdfDrawEnd eEnd = EPdfDrawEnd::Drawn;
    EXPECT_TRUE(source.GetPageTexts(0, {}, &eEnd).empty());
    EXPECT_EQ(eEnd, EPdfDrawEnd::TimedOut);
    QImage image;
    EXPECT_EQ(source.DrawPagePart(0, 36, 36, QRect(), false, true, image), EPdfDrawEnd::TimedOut);
    WildPdf::CBoundsScope::Set(600000, 512 * kMiB);
    CPdfSource again;
    ASSERT_EQ(again.Open(forms), EPdfReadError::None);
    int nAsked = 0;
    EXPECT_EQ(again.DrawPagePart(0, 36, 36, QRect(), false, true, image, [&nAsked] { return ++nAsked > 20; }),
              EPdfDrawEnd::Cancelled);
    // Drawn on paper in the output's depth, by poppler's own renderer, it stops alike.
    nAsked = 0;
    EXPECT_EQ(again.DrawPagePartOnPaper(0, 36, 36, QRect(), EPdfPaperDepth::Grey, true, image,
                                        [&nAsked] { return ++nAsked > 20; }),
              EPdfDrawEnd::Cancelled);
    WildPdf::CBoundsScope::Set(kBoundMs, 512 * kMiB);
    CPdfSource third;
    ASSERT_EQ(third.Open(forms), EPdfReadError::None);
    EXPECT_EQ(third.DrawPagePartOnPaper(0, 36, 36, QRect(), EPdfPaperDepth::OneBit, true, image),
              EPdfDrawEnd::TimedOut);
}

TEST_F(PdfBoundsTest, PagesOnlyPopplerReachesAreRefusedForWhatTheirFileDeclares)
{
    // The page tree broken so that qpdf lists no page, while poppler finds the page and its picture.
    const auto drawnOnly = [](quint32 nSide)
    {
        QByteArray bytes = WildPdf::Jbig2Bomb(nSide, nSide);
        const QByteArray tree = "/Kids [3 0 R] /Count 1 >>";
        EXPECT_TRUE(bytes.contains(tree));
        return bytes.replace(tree, "/Kids [3 0 R] /Count 1 > ");
    };
    WildPdf::CBoundsScope::Set(60000, 512 * kMiB);
    QImage image;
    // A JBIG2 bitmap of 70000 x 70000 pixels (612 MB) is refused before poppler decodes it.
    CPdfSource bomb;
    ASSERT_EQ(bomb.Open(File(QStringLiteral("bomb.pdf"), drawnOnly(70000))), EPdfReadError::None);
    ASSERT_TRUE(bomb.IsDrawnOnly());
    EXPECT_EQ(bomb.DrawPagePart(0, 9, 9, QRect(), false, true, image), EPdfDrawEnd::TooLarge);
    EPdfDrawEnd eEnd = EPdfDrawEnd::Drawn;
    bomb.GetPageTexts(0, {}, &eEnd);
    EXPECT_EQ(eEnd, EPdfDrawEnd::TooLarge);
    // One of 100 x 100 is drawn.
    CPdfSource small;
    ASSERT_EQ(small.Open(File(QStringLiteral("small.pdf"), drawnOnly(100))), EPdfReadError::None);
    ASSERT_TRUE(small.IsDrawnOnly());
    EXPECT_EQ(small.DrawPagePart(0, 9, 9, QRect(), false, true, image), EPdfDrawEnd::Drawn);
}

namespace
{
// Processes that keep every core busy, started by the test and stopped by their pids.
class CoreLoad
{
public:
    explicit CoreLoad(int nProcesses)
    {
        for (int i = 0; i < nProcesses; ++i)
        {
            const pid_t pid = ::fork();
            if (pid == 0)
            {
                for (;;)
                    asm volatile("");
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~CoreLoad()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    CoreLoad(const CoreLoad&) = delete;
    CoreLoad& operator=(const CoreLoad&) = delete;
    std::size_t Count() const { return m_pids.size(); }

private:
    std::vector<pid_t> m_pids;
};

// The processor seconds a process has used so far; negative when it cannot be read.
double ProcessorSeconds(pid_t pid)
{
    clockid_t clock;
    timespec ts{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &ts) != 0)
        return -1;
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}
} // namespace

// A page that takes a good part of its bound to draw on a quiet machine is drawn all the same, the same
// picture, while four times as many processes as there are cores keep them busy: the bound counts the
// worker's processor time, not the clock on the wall.
TEST_F(PdfBoundsTest, PagesAreDrawnWithinTheirBoundWhileEveryCoreIsBusy)
{
    // A page of as many fills as take some 300 ms to draw here.
    WildPdf::CBoundsScope::Set(600000, 512 * kMiB);
    QImage quiet;
    QString path;
    qint64 nQuietMs = 0;
    for (int nForms = 10; nForms <= 5120; nForms *= 2)
    {
        path = File(QStringLiteral("slow-%1.pdf").arg(nForms), WildPdf::SlowPage(nForms, 10000));
        CPdfSource source;
        ASSERT_EQ(source.Open(path), EPdfReadError::None);
        QElapsedTimer timer;
        timer.start();
        ASSERT_EQ(source.DrawPagePart(0, 72, 72, QRect(), false, true, quiet), EPdfDrawEnd::Drawn);
        nQuietMs = timer.elapsed();
        if (nQuietMs >= 300)
            break;
    }
    // The clock only picks the page: where no page is that slow, the slowest is drawn with its bound.
    const int nBoundMs = static_cast<int>(3 * std::max<qint64>(nQuietMs, 100));
    WildPdf::CBoundsScope::Set(nBoundMs, 512 * kMiB);
    const int nCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    QElapsedTimer wall;
    {
        CoreLoad load(4 * nCores);
        ASSERT_EQ(load.Count(), static_cast<std::size_t>(4 * nCores));
        wall.start();
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            CPdfSource source;
            ASSERT_EQ(source.Open(path), EPdfReadError::None);
            QImage image;
            EXPECT_EQ(source.DrawPagePart(0, 72, 72, QRect(), false, true, image), EPdfDrawEnd::Drawn);
            EXPECT_EQ(image, quiet);
        }
    }
    // What the load did to the clock on the wall, for the record.
    std::printf("drawn 3 times in %lld ms under load, %lld ms once on a quiet machine, bound %d ms\n",
                static_cast<long long>(wall.elapsed()), static_cast<long long>(nQuietMs), nBoundMs);
}

// A worker that does not run at all (stopped here) uses no processor time, and is ended all the same once
// it has not run for a while (ten seconds for a bound this short); the next drawing takes a new worker.
TEST_F(PdfBoundsTest, AWorkerThatStopsRunningIsEndedAtItsBound)
{
    const QString slow = File(QStringLiteral("slow.pdf"), WildPdf::SlowPage(10000, 10000));
    const QString plain = File(QStringLiteral("plain.pdf"), WildPdf::Plain());
    const ChildEnd end = RunInChild(
        [&]
        {
            constexpr int kBoundMs = 1500;
            WildPdf::CBoundsScope::Set(kBoundMs, 512 * kMiB);
            CPdfSource source;
            if (source.Open(slow) != EPdfReadError::None)
                return 'o';
            // The worker, started and loaded before the drawing: the one child process of this one.
            CPdfBoundedWork::StartAhead();
            pid_t worker = 0;
            for (QDeadlineTimer patience(QvTestPatience::kMs); !patience.hasExpired() && worker == 0;)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                QFile list(QStringLiteral("/proc/self/task/%1/children").arg(::getpid()));
                if (list.open(QIODevice::ReadOnly))
                    worker =
                        QString::fromLatin1(list.readAll()).split(u' ', Qt::SkipEmptyParts).value(0).toInt();
            }
            if (worker == 0)
                return 's';
            double dLoaded = ProcessorSeconds(worker);
            for (double dBefore = -1; dLoaded != dBefore;)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                dBefore = dLoaded;
                dLoaded = ProcessorSeconds(worker);
            }
            // Stopped once it has drawn for a while.
            std::atomic<bool> bStopped{false};
            std::thread stopper(
                [&bStopped, worker, dLoaded]
                {
                    for (QDeadlineTimer patience(QvTestPatience::kMs); !patience.hasExpired() && !bStopped;)
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        if (ProcessorSeconds(worker) > dLoaded + 0.1 && ::kill(worker, SIGSTOP) == 0)
                            bStopped = true;
                    }
                });
            QImage image;
            const EPdfDrawEnd eEnd = source.DrawPagePart(0, 72, 72, QRect(), false, true, image);
            const bool bWasStopped = bStopped.exchange(true);
            stopper.join();
            if (!bWasStopped)
                return 'n';
            // Stopped after a tenth of a second of its bound's 1.5 seconds of processor time, the worker
            // could not end on that bound: it was ended for not running.
            if (eEnd != EPdfDrawEnd::TimedOut)
                return 'd';
            WildPdf::CBoundsScope::Set(60000, 512 * kMiB);
            CPdfSource good;
            if (good.Open(plain) != EPdfReadError::None ||
                good.DrawPagePart(0, 24, 24, QRect(), false, true, image) != EPdfDrawEnd::Drawn)
                return 'p';
            return 'y';
        });
    ASSERT_TRUE(end.m_bAnswered);
    EXPECT_EQ(end.m_cFound, 'y');
    EXPECT_TRUE(end.m_bExited);
}

namespace
{
// The child processes of process pid, from every thread's list.
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    const QString strTasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& strTask : QDir(strTasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile list(strTasks + QStringLiteral("/%1/children").arg(strTask));
        if (list.open(QIODevice::ReadOnly))
            for (const QString& strChild :
                 QString::fromLatin1(list.readAll()).split(u' ', Qt::SkipEmptyParts))
                children.push_back(strChild.toInt());
    }
    return children;
}

// Whether process pid has ended (no such process, or one not yet reaped).
bool Ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Whether process pid ends: one that lives on past the test's patience was left running.
bool Ends(pid_t pid)
{
    return QvTestPatience::WaitUntil([pid] { return Ended(pid); });
}

bool IsTemplate(pid_t pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QV_PDF_WORKER_TEMPLATE_ARG);
}
} // namespace

// Workers forked from the template are bounded as workers started anew are: past the time bound, past the
// growth bound, killed from outside; each abandoned one ends, the template forks the next, and where the
// template itself ends, workers are started anew. The template ends with the program.
TEST_F(PdfBoundsTest, WorkersForkedFromTheTemplateKeepEveryBound)
{
    const QString plain = File(QStringLiteral("plain.pdf"), WildPdf::Plain());
    const QString tiny = File(QStringLiteral("tiny-step.pdf"), WildPdf::TinyStepPattern());
    const QString texts = File(QStringLiteral("texts.pdf"), WildPdf::ManyTexts(2000000));
    const QString slow = File(QStringLiteral("slow.pdf"), WildPdf::SlowPage(10000, 10000));
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(fds[0]);
        pid_t templatePid = 0;
        const char cFound = [&]
        {
            // Plain pages are drawn within a bound no machine misses (a worker's first drawing also sets up
            // its fonts); only the pages meant to pass it get the short one.
            WildPdf::CBoundsScope::Set(60000, 512 * kMiB);
            CPdfBoundedWork::StartTemplate();
            if (!CPdfBoundedWork::IsTemplateRunning())
                return 's';
            QImage image;
            CPdfSource good;
            if (good.Open(plain) != EPdfReadError::None ||
                good.DrawPagePart(0, 72, 72, QRect(), false, true, image) != EPdfDrawEnd::Drawn ||
                image.isNull())
                return 'p';
            // The one child of this process is the template; the worker that drew is its child.
            const std::vector<pid_t> children = ChildrenOf(::getpid());
            if (children.size() != 1 || !IsTemplate(children[0]))
                return 'c';
            templatePid = children[0];
            const auto worker = [templatePid]() -> pid_t
            {
                for (const pid_t pid : ChildrenOf(templatePid))
                {
                    if (!Ended(pid))
                        return pid;
                }
                return 0;
            };
            const pid_t first = worker();
            if (first <= 0)
                return 'f';
            // Past the time bound: the idle worker takes it and is killed.
            WildPdf::CBoundsScope::Set(300, 512 * kMiB);
            CPdfSource pattern;
            if (pattern.Open(tiny) != EPdfReadError::None ||
                pattern.DrawPagePart(0, 72, 72, QRect(), false, true, image) != EPdfDrawEnd::TimedOut)
                return 't';
            if (!Ends(first))
                return 'T';
            // Past the growth bound, on a worker forked anew.
            WildPdf::CBoundsScope::Set(600000, 1024 * kMiB, PdfBounds().m_nOpenMs, 64 * kMiB);
            CPdfSource many;
            EPdfDrawEnd eEnd = EPdfDrawEnd::Drawn;
            if (many.Open(texts) != EPdfReadError::None || !many.GetPageTexts(0, {}, &eEnd).empty() ||
                eEnd != EPdfDrawEnd::TooLarge)
                return 'g';
            // Stopped while it reads, then cancelled: killed all the same (a stopped process reads nothing,
            // not even the end of its socket).
            WildPdf::CBoundsScope::Set(600000, 1024 * kMiB, PdfBounds().m_nOpenMs, 1024 * kMiB);
            std::atomic<pid_t> stopped{0};
            std::thread stopper(
                [&]
                {
                    for (QDeadlineTimer patience(QvTestPatience::kMs);
                         !patience.hasExpired() && stopped == 0;)
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        const pid_t pid = worker();
                        if (pid > 0 && ProcessorSeconds(pid) > 0.05 && ::kill(pid, SIGSTOP) == 0)
                            stopped = pid;
                    }
                });
            CPdfSource manyAgain;
            eEnd = EPdfDrawEnd::Drawn;
            const bool bRead = manyAgain.Open(texts) == EPdfReadError::None &&
                               manyAgain
                                   .GetPageTexts(
                                       0, [&] { return stopped != 0; }, &eEnd)
                                   .empty();
            stopper.join();
            if (!bRead || stopped == 0 || eEnd != EPdfDrawEnd::Cancelled)
                return 'z';
            if (!Ends(stopped))
            {
                ::kill(stopped, SIGKILL);
                return 'Z';
            }
            // Killed from outside while it draws: a failure, and the next drawing is done as before.
            std::atomic<bool> bKilled{false};
            std::thread killer(
                [&]
                {
                    for (QDeadlineTimer patience(QvTestPatience::kMs); !patience.hasExpired() && !bKilled;)
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        const pid_t pid = worker();
                        if (pid > 0 && ProcessorSeconds(pid) > 0.05 && ::kill(pid, SIGKILL) == 0)
                            bKilled = true;
                    }
                });
            WildPdf::CBoundsScope::Set(60000, 512 * kMiB);
            CPdfSource slowPage;
            const bool bOpened = slowPage.Open(slow) == EPdfReadError::None;
            const EPdfDrawEnd eKilled = slowPage.DrawPagePart(0, 72, 72, QRect(), false, true, image);
            bKilled = bKilled.exchange(true);
            killer.join();
            if (!bOpened || !bKilled || eKilled != EPdfDrawEnd::Failed)
                return 'k';
            CPdfSource again;
            if (again.Open(plain) != EPdfReadError::None ||
                again.DrawPagePart(0, 24, 24, QRect(), false, true, image) != EPdfDrawEnd::Drawn)
                return 'a';
            // Every abandoned worker is gone.
            if (!QvTestPatience::WaitUntil([] { return CPdfBoundedWork::GetAbandonedCount() == 0; }))
                return 'A';
            // The template killed: workers are started anew, as this process's own children.
            ::kill(templatePid, SIGKILL);
            ::waitpid(templatePid, nullptr, 0);
            WildPdf::CBoundsScope::Set(300, 512 * kMiB);
            CPdfSource afterTemplate;
            if (afterTemplate.Open(tiny) != EPdfReadError::None ||
                afterTemplate.DrawPagePart(0, 72, 72, QRect(), false, true, image) != EPdfDrawEnd::TimedOut)
                return 'n';
            WildPdf::CBoundsScope::Set(60000, 512 * kMiB);
            CPdfSource last;
            if (last.Open(plain) != EPdfReadError::None ||
                last.DrawPagePart(0, 24, 24, QRect(), false, true, image) != EPdfDrawEnd::Drawn)
                return 'l';
            if (CPdfBoundedWork::IsTemplateRunning())
                return 'r';
            int nRunning = 0;
            for (const pid_t pid : ChildrenOf(::getpid()))
            {
                if (IsTemplate(pid))
                    return 'w';
                nRunning += !Ended(pid);
            }
            return nRunning == 1 ? 'y' : 'x';
        }();
        const qint32 answer[2] = {cFound, templatePid};
        if (::write(fds[1], answer, sizeof(answer)) != static_cast<ssize_t>(sizeof(answer)))
            ::_exit(3);
        std::exit(0);
    }
    ::close(fds[1]);
    qint32 answer[2] = {};
    pollfd p{fds[0], POLLIN, 0};
    const bool bAnswered = ::poll(&p, 1, QvTestPatience::kMs) == 1 &&
                           ::read(fds[0], answer, sizeof(answer)) == static_cast<ssize_t>(sizeof(answer));
    ::close(fds[0]);
    int nStatus = 0;
    QvTestPatience::WaitUntil([&] { return ::waitpid(child, &nStatus, WNOHANG) != 0; });
    if (!Ended(child))
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, &nStatus, 0);
    }
    ASSERT_TRUE(bAnswered);
    EXPECT_EQ(static_cast<char>(answer[0]), 'y');
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    ASSERT_GT(answer[1], 0);
}

// A program that started the template leaves nothing behind: the template ends with it, and so do the
// workers it forked, idle or not.
TEST_F(PdfBoundsTest, TheTemplateAndItsWorkersEndWithTheProgram)
{
    const QString plain = File(QStringLiteral("plain.pdf"), WildPdf::Plain());
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(fds[0]);
        CPdfBoundedWork::StartTemplate();
        // Two drawings at once, on workers forked from the template, left idle.
        std::vector<std::thread> threads;
        std::atomic<int> nDrawn{0};
        for (int i = 0; i < 2; ++i)
            threads.emplace_back(
                [&]
                {
                    CPdfSource source;
                    QImage image;
                    if (source.Open(plain) == EPdfReadError::None &&
                        source.DrawPagePart(0, 72, 72, QRect(), false, true, image) == EPdfDrawEnd::Drawn)
                        ++nDrawn;
                });
        for (std::thread& thread : threads)
            thread.join();
        std::vector<qint32> pids;
        for (const pid_t pid : ChildrenOf(::getpid()))
        {
            pids.push_back(pid);
            for (const pid_t forked : ChildrenOf(pid))
                pids.push_back(forked);
        }
        pids.insert(pids.begin(), nDrawn.load());
        pids.resize(8, 0);
        if (::write(fds[1], pids.data(), pids.size() * sizeof(qint32)) !=
            static_cast<ssize_t>(pids.size() * sizeof(qint32)))
            ::_exit(3);
        std::exit(0);
    }
    ::close(fds[1]);
    qint32 answer[8] = {};
    pollfd p{fds[0], POLLIN, 0};
    const bool bAnswered = ::poll(&p, 1, QvTestPatience::kMs) == 1 &&
                           ::read(fds[0], answer, sizeof(answer)) == static_cast<ssize_t>(sizeof(answer));
    ::close(fds[0]);
    int nStatus = 0;
    ::waitpid(child, &nStatus, 0);
    ASSERT_TRUE(bAnswered);
    EXPECT_EQ(answer[0], 2);
    // The template and the workers it forked (one or two, as the drawings met).
    ASSERT_GT(answer[1], 0);
    int nProcesses = 0;
    for (int i = 1; i < 8; ++i)
    {
        if (answer[i] <= 0)
            continue;
        ++nProcesses;
        EXPECT_TRUE(Ends(answer[i])) << "process " << answer[i] << " outlived the program";
    }
    EXPECT_GE(nProcesses, 2);
    EXPECT_LE(nProcesses, 3);
}

// A template not yet ready holds nothing up: a worker started ahead is started anew meanwhile, and a cancel
// while the template is asked for a worker ends that work at once; the worker forked next is the one the
// program watches (its growth is seen and bounded), not the one given up.
TEST_F(PdfBoundsTest, ATemplateNotYetReadyHoldsUpNeitherAStartAheadNorACancel)
{
    const QString plain = File(QStringLiteral("plain.pdf"), WildPdf::Plain());
    const QString texts = File(QStringLiteral("texts.pdf"), WildPdf::ManyTexts(2000000));
    const ChildEnd end = RunInChild(
        [&]
        {
            WildPdf::CBoundsScope::Set(600000, 1024 * kMiB, PdfBounds().m_nOpenMs, 4096 * kMiB);
            CPdfBoundedWork::StartTemplate();
            CPdfBoundedWork::StartAhead();
            const std::vector<pid_t> children = ChildrenOf(::getpid());
            if (children.size() != 2 || IsTemplate(children[0]) == IsTemplate(children[1]))
                return 's';
            const pid_t ahead = IsTemplate(children[0]) ? children[1] : children[0];
            // The worker started ahead kept busy reading, so that the next work asks the template.
            const double dLoaded = ProcessorSeconds(ahead);
            std::atomic<bool> bBusy{true};
            std::thread busy(
                [&]
                {
                    CPdfSource many;
                    EPdfDrawEnd eBusy = EPdfDrawEnd::Drawn;
                    if (many.Open(texts) == EPdfReadError::None)
                        many.GetPageTexts(
                            0, [&] { return !bBusy; }, &eBusy);
                });
            for (QDeadlineTimer patience(QvTestPatience::kMs);
                 !patience.hasExpired() && ProcessorSeconds(ahead) < dLoaded + 0.05;)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            CPdfSource cancelled;
            EPdfDrawEnd eEnd = EPdfDrawEnd::Drawn;
            const bool bCancelled = cancelled.Open(plain) == EPdfReadError::None &&
                                    cancelled
                                        .GetPageTexts(
                                            0, [] { return true; }, &eEnd)
                                        .empty() &&
                                    eEnd == EPdfDrawEnd::Cancelled;
            bBusy = false;
            busy.join();
            if (!bCancelled)
                return 'c';
            WildPdf::CBoundsScope::Set(600000, 1024 * kMiB, PdfBounds().m_nOpenMs, 64 * kMiB);
            CPdfSource grown;
            eEnd = EPdfDrawEnd::Drawn;
            if (grown.Open(texts) != EPdfReadError::None || !grown.GetPageTexts(0, {}, &eEnd).empty())
                return 'o';
            return eEnd == EPdfDrawEnd::TooLarge ? 'y' : 'g';
        });
    ASSERT_TRUE(end.m_bAnswered);
    EXPECT_EQ(end.m_cFound, 'y');
    EXPECT_TRUE(end.m_bExited);
}
