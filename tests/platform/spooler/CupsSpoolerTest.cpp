#include "platform/spooler/PaperCodes.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/UserOptions.h"
#include "tests/support/CupsTestServer.h"
#include "tests/support/Patience.h"

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
// A daemon with three queues: a file-backed one with the PDF printer's driver (custom sizes, no
// margins), a disabled PCL printer on a socket with real hardware margins, and a raw queue without any
// driver.
class CupsSpoolerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!CupsTestServer::Available())
            return;
        s_pServer = new CupsTestServer;
        s_strError = s_pServer->Start();
        if (s_strError.empty())
            s_strError = s_pServer->Admin("-p QvFileQueue -E -v file:///dev/null -P "
                                          "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
        if (s_strError.empty())
            s_strError =
                s_pServer->Admin("-p QvPclQueue -v socket://127.0.0.1:9 -m drv:///sample.drv/generpcl.ppd");
        if (s_strError.empty())
            s_strError = s_pServer->Admin("-p QvRawQueue -E -v file:///dev/null");
        if (s_strError.empty())
            s_strError = s_pServer->Admin("-d QvFileQueue");
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }
    void SetUp() override
    {
        if (!CupsTestServer::Available())
            GTEST_SKIP() << "cupsd and lpadmin are not installed";
        ASSERT_EQ(s_strError, "");
        m_pSpooler = QvMakeCupsSpooler();
    }

    static inline CupsTestServer* s_pServer = nullptr;
    static inline std::string s_strError;
    std::unique_ptr<QvSpooler> m_pSpooler;
};
} // namespace

TEST_F(CupsSpoolerTest, ListsTheQueuesAndTheDefault)
{
    std::vector<std::string> names = m_pSpooler->PrinterNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QvFileQueue", "QvPclQueue", "QvRawQueue"}));
    EXPECT_EQ(m_pSpooler->DefaultPrinter(), "QvFileQueue");

    QvPrinterInfo info;
    EXPECT_EQ(m_pSpooler->GetPrinter("NoSuchQueue", info), QvPrinterStatus::NoPrinter);
    EXPECT_EQ(m_pSpooler->GetPrinter("", info), QvPrinterStatus::NoPrinter);
}

TEST_F(CupsSpoolerTest, ReadsMediaWithHardwareMarginsFromADisabledQueue)
{
    QvPrinterInfo info;
    ASSERT_EQ(m_pSpooler->GetPrinter("QvPclQueue", info), QvPrinterStatus::Ok);
    EXPECT_EQ(info.strName, "QvPclQueue");
    EXPECT_EQ(info.strDeviceUri, "socket://127.0.0.1:9");
    EXPECT_FALSE(info.bCustomSizes);
    EXPECT_TRUE(info.bLandscape);
    EXPECT_EQ(info.nLandscapeRotation, 90);
    EXPECT_EQ(info.defaultMedia.strName, "na_letter_8.5x11in");
    ASSERT_EQ(info.resolutions.size(), 2u);
    EXPECT_EQ(info.resolutions[0].nX, 300);
    EXPECT_EQ(info.resolutions[1].nY, 600);

    // A4 is asked for by its exact size and found by the size the queue reports.
    QvMediaSize a4;
    ASSERT_EQ(m_pSpooler->ApplyMedia("QvPclQueue", 21000, 29700, a4), QvPrinterStatus::Ok);
    EXPECT_EQ(a4.strName, "iso_a4_210x297mm");
    EXPECT_NEAR(a4.nWidth, 21000, QvSpooler::kMediaTolerance);
    EXPECT_NEAR(a4.nLength, 29700, QvSpooler::kMediaTolerance);
    EXPECT_GT(a4.nLeft, 0);
    EXPECT_GT(a4.nTop, 0);
    EXPECT_EQ(a4.nLeft, a4.nRight);
    EXPECT_EQ(a4.nTop, a4.nBottom);

    // Landscape A4 is the same paper.
    QvMediaSize turned;
    ASSERT_EQ(m_pSpooler->ApplyMedia("QvPclQueue", 29700, 21000, turned), QvPrinterStatus::Ok);
    EXPECT_EQ(turned.strName, a4.strName);

    // Without custom sizes an unknown size gets the default medium.
    QvMediaSize odd;
    ASSERT_EQ(m_pSpooler->ApplyMedia("QvPclQueue", 12345, 23456, odd), QvPrinterStatus::Ok);
    EXPECT_EQ(odd.strName, "na_letter_8.5x11in");
}

TEST_F(CupsSpoolerTest, MatchesBySizeWhateverTheQueueCallsTheMedium)
{
    QvPrinterInfo info;
    ASSERT_EQ(m_pSpooler->GetPrinter("QvFileQueue", info), QvPrinterStatus::Ok);
    EXPECT_TRUE(info.bCustomSizes);
    EXPECT_GT(info.nCustomMaxWidth, 100000);
    EXPECT_LT(info.nCustomMinWidth, 2000);

    // The driver names A5 "custom_148.52x209.9mm"; the paper code's size still finds it.
    const QvPaperCode* pA5 = QvPaperCodeFromCode(11);
    ASSERT_NE(pA5, nullptr);
    QvMediaSize a5;
    ASSERT_EQ(m_pSpooler->ApplyMedia("QvFileQueue", pA5->nWidth, pA5->nLength, a5), QvPrinterStatus::Ok);
    EXPECT_NE(a5.strName, pA5->pszPwgName);
    EXPECT_NEAR(a5.nWidth, 14800, QvSpooler::kMediaTolerance);
    EXPECT_NEAR(a5.nLength, 21000, QvSpooler::kMediaTolerance);

    QvMediaSize custom;
    ASSERT_EQ(m_pSpooler->ApplyMedia("QvFileQueue", 20000, 5000, custom), QvPrinterStatus::Ok);
    EXPECT_EQ(custom.strName, "custom_200.00x50.00mm");
    EXPECT_EQ(custom.nWidth, 20000);
    EXPECT_EQ(custom.nLength, 5000);
}

TEST_F(CupsSpoolerTest, ARawQueueTakesAnyPaperWithoutMargins)
{
    QvPrinterInfo info;
    ASSERT_EQ(m_pSpooler->GetPrinter("QvRawQueue", info), QvPrinterStatus::Ok);
    ASSERT_FALSE(info.media.empty());
    EXPECT_EQ(info.defaultMedia.strName, "iso_a4_210x297mm");
    EXPECT_TRUE(info.bCustomSizes);
    for (const QvMediaSize& media : info.media)
        EXPECT_EQ(media.nLeft + media.nRight + media.nTop + media.nBottom, 0) << media.strName;
    QvMediaSize media;
    ASSERT_EQ(m_pSpooler->ApplyMedia("QvRawQueue", 21000, 29700, media), QvPrinterStatus::Ok);
    EXPECT_EQ(media.strName, "iso_a4_210x297mm");
    ASSERT_EQ(m_pSpooler->ApplyMedia("QvRawQueue", 30000, 90000, media), QvPrinterStatus::Ok);
    EXPECT_EQ(media.strName, "custom_300.00x900.00mm");
}

namespace
{
std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}
} // namespace

TEST_F(CupsSpoolerTest, AUsersDefaultMediumGoesIntoTheUsersOwnOptionsFileAndIsReadBack)
{
    // The machine's own option files are left alone.
    const std::string strSystem = "/etc/cups/lpoptions";
    const bool bSystemExisted = std::filesystem::exists(strSystem);
    const std::string strSystemBefore = bSystemExisted ? ReadText(strSystem) : std::string();

    const std::string strPath = QvUserOptionsPath();
    ASSERT_EQ(strPath, std::string(std::getenv("HOME")) + "/.cups/lpoptions");
    std::filesystem::remove(strPath);
    QvPrinterInfo info;
    ASSERT_EQ(m_pSpooler->GetPrinter("QvPclQueue", info), QvPrinterStatus::Ok);
    ASSERT_EQ(info.defaultMedia.strName, "na_letter_8.5x11in");

    std::string strError;
    ASSERT_TRUE(m_pSpooler->SetUserDefaultMedia("QvPclQueue", "iso_a4_210x297mm", strError)) << strError;
    EXPECT_EQ(ReadText(strPath), "Dest QvPclQueue media=iso_a4_210x297mm\n");
    ASSERT_EQ(m_pSpooler->GetPrinter("QvPclQueue", info), QvPrinterStatus::Ok);
    EXPECT_EQ(info.defaultMedia.strName, "iso_a4_210x297mm");
    // Jobs still ask for their own medium; only what the queue offers as its default changed.
    QvMediaSize letter;
    ASSERT_EQ(m_pSpooler->ApplyMedia("QvPclQueue", 21590, 27940, letter), QvPrinterStatus::Ok);
    EXPECT_EQ(letter.strName, "na_letter_8.5x11in");

    // A second choice replaces the first.
    ASSERT_TRUE(m_pSpooler->SetUserDefaultMedia("QvPclQueue", "na_letter_8.5x11in", strError)) << strError;
    EXPECT_EQ(ReadText(strPath), "Dest QvPclQueue media=na_letter_8.5x11in\n");

    // Unknown queues and media the queue does not list change nothing.
    EXPECT_FALSE(m_pSpooler->SetUserDefaultMedia("NoSuchQueue", "iso_a4_210x297mm", strError));
    EXPECT_FALSE(m_pSpooler->SetUserDefaultMedia("QvPclQueue", "iso_a0_841x1189mm", strError));
    EXPECT_EQ(ReadText(strPath), "Dest QvPclQueue media=na_letter_8.5x11in\n");

    EXPECT_EQ(std::filesystem::exists(strSystem), bSystemExisted);
    if (bSystemExisted)
    {
        EXPECT_EQ(ReadText(strSystem), strSystemBefore);
    }
    std::filesystem::remove(strPath);
}

TEST(UserOptionsTest, SettingAnOptionKeepsEverythingElseOfTheFile)
{
    struct Case
    {
        const char* pszName;
        const char* pszText;
        const char* pszExpected;
    };
    const Case cases[] = {
        {"empty file", "", "Dest Q media=iso_a4_210x297mm\n"},
        {"other queue kept", "Dest P media=na_letter_8.5x11in\n",
         "Dest P media=na_letter_8.5x11in\nDest Q media=iso_a4_210x297mm\n"},
        {"option replaced in place", "Dest Q sides=two-sided-long-edge media=na_letter_8.5x11in copies=2\n",
         "Dest Q sides=two-sided-long-edge media=iso_a4_210x297mm copies=2\n"},
        {"option added to the default line", "Default Q sides=one-sided\n",
         "Default Q sides=one-sided media=iso_a4_210x297mm\n"},
        {"instance and prefix names untouched", "Dest Q/draft media=na_letter_8.5x11in\nDest QQ media=x\n",
         "Dest Q/draft media=na_letter_8.5x11in\nDest QQ media=x\nDest Q media=iso_a4_210x297mm\n"},
        {"quoted values kept whole", "Dest Q job-sheets=\"none none\" mediatype=x\n",
         "Dest Q job-sheets=\"none none\" mediatype=x media=iso_a4_210x297mm\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(QvSetLpoption(c.pszText, "Q", "media", "iso_a4_210x297mm"), c.pszExpected);
    }
    EXPECT_EQ(QvSetLpoption("", "Q", "title", "a \"b\""), "Dest Q title=\"a \\\"b\\\"\"\n");
}

TEST(PaperCodesTest, EachCodeNamesAMediumOfItsSize)
{
    for (const QvPaperCode& code : QvPaperCodes())
    {
        SCOPED_TRACE(code.nCode);
        const pwg_media_t* pMedia = pwgMediaForPWG(code.pszPwgName);
        ASSERT_NE(pMedia, nullptr) << code.pszPwgName;
        EXPECT_NEAR(pMedia->width, code.nWidth, 10);
        EXPECT_NEAR(pMedia->length, code.nLength, 10);
        EXPECT_LE(code.nWidth, code.nLength);
    }
    EXPECT_EQ(QvPaperCodeFromCode(9)->pszPwgName, std::string("iso_a4_210x297mm"));
    EXPECT_EQ(QvPaperCodeFromCode(256), nullptr);
    EXPECT_EQ(QvPaperCodeFromCode(0), nullptr);
}

// The default medium is the one the queue names as its default, A4 here, found among its media by size:
// the library's own default-media answer says Letter for this queue.
TEST_F(CupsSpoolerTest, TheDefaultMediumIsTheQueuesOwn)
{
    QvPrinterInfo info;
    ASSERT_EQ(m_pSpooler->GetPrinter("QvFileQueue", info), QvPrinterStatus::Ok);
    EXPECT_NEAR(info.defaultMedia.nWidth, 21000, QvSpooler::kMediaTolerance) << info.defaultMedia.strName;
    EXPECT_NEAR(info.defaultMedia.nLength, 29700, QvSpooler::kMediaTolerance) << info.defaultMedia.strName;
    // One the queue lists, so that a job asking for it gets it.
    EXPECT_TRUE(std::any_of(info.media.begin(), info.media.end(),
                            [&](const QvMediaSize& m) { return m.strName == info.defaultMedia.strName; }));
}

// A job is found again by the title it was given, among the queue's jobs finished or not (what a program
// that died between handing a job over and writing its id down left): its id and state; a title no job of
// the queue has finds none, and CUPS answered.
TEST_F(CupsSpoolerTest, AJobIsFoundByItsTitleFinishedOrNot)
{
    const std::string strFile = (s_pServer->SpoolFolder().parent_path() / "find-job.txt").string();
    std::ofstream(strFile) << "a document\n";
    cups_option_t* pHold = nullptr;
    const int nHoldOptions = cupsAddOption("job-hold-until", "indefinite", 0, &pHold);
    const int nHeld = cupsPrintFile2(CUPS_HTTP_DEFAULT, "QvRawQueue", strFile.c_str(),
                                     "任务_QvRawQueue #held", nHoldOptions, pHold);
    cupsFreeOptions(nHoldOptions, pHold);
    ASSERT_GT(nHeld, 0) << cupsLastErrorString();
    const int nDone =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, "QvRawQueue", strFile.c_str(), "任务_QvRawQueue #done", 0, nullptr);
    ASSERT_GT(nDone, 0) << cupsLastErrorString();
    for (int i = 0; i < 6000 && m_pSpooler->GetJobStatus("QvRawQueue", nDone).state != QvJobState::Completed;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const struct
    {
        const char* m_pszQueue;
        const char* m_pszTitle;
        int m_nJob;
        QvJobState m_state;
    } cases[] = {
        {"QvRawQueue", "任务_QvRawQueue #held", nHeld, QvJobState::Held},
        {"QvRawQueue", "任务_QvRawQueue #done", nDone, QvJobState::Completed},
        {"QvRawQueue", "任务_QvRawQueue #none", 0, QvJobState::Unknown},
        {"QvFileQueue", "任务_QvRawQueue #done", 0, QvJobState::Unknown},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszTitle);
        int nJob = -1;
        const QvJobStatus status = m_pSpooler->FindJob(c.m_pszQueue, c.m_pszTitle, nJob);
        EXPECT_TRUE(status.bAnswered);
        EXPECT_EQ(nJob, c.m_nJob);
        EXPECT_EQ(status.state, c.m_state);
    }
    m_pSpooler->CancelJob("QvRawQueue", nHeld);
}

// A job that finished while nobody asked about it (a program that died before writing its id down, and
// started again after the job printed) is listed by CUPS without its name; it is found by its title all the
// same, as finished.
TEST_F(CupsSpoolerTest, AJobThatFinishedUnaskedIsFoundByItsTitle)
{
    const std::string strFile = (s_pServer->SpoolFolder().parent_path() / "find-unasked.txt").string();
    std::ofstream(strFile) << "a document\n";
    const std::string strTitle = "任务_QvRawQueue #unasked";
    // Sent by another program, as the program that died sent it.
    int nJob = 0;
    if (FILE* pLp = ::popen(("lp -d QvRawQueue -t '" + strTitle + "' " + strFile).c_str(), "r"))
    {
        char szLine[256] = {};
        if (std::fgets(szLine, sizeof szLine, pLp))
            if (const char* pszId = std::strstr(szLine, "QvRawQueue-"))
                nJob = std::atoi(pszId + std::strlen("QvRawQueue-"));
        ::pclose(pLp);
    }
    ASSERT_GT(nJob, 0);
    // Watched the way the restarted program looks for it: the queue's list asked for the jobs' ids, names and
    // states only (asking for more, or about the job on its own, makes CUPS hold it, named, for a while).
    bool bNamed = true;
    const auto listedFinished = [&]
    {
        ipp_t* pRequest = ippNewRequest(IPP_OP_GET_JOBS);
        ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     "ipp://localhost/printers/QvRawQueue");
        ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "completed");
        static const char* const kWanted[] = {"job-id", "job-name", "job-state"};
        ippAddStrings(pRequest, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                      kWanted);
        ipp_t* pResponse = cupsDoRequest(CUPS_HTTP_DEFAULT, pRequest, "/");
        // Each job's group, parted from the next by a separator: its id and its name, when it has one.
        std::vector<std::pair<int, std::string>> jobs(1);
        for (ipp_attribute_t* p = ippFirstAttribute(pResponse); p; p = ippNextAttribute(pResponse))
        {
            const char* pszName = ippGetName(p);
            if (pszName == nullptr)
                jobs.emplace_back();
            else if (std::string(pszName) == "job-id")
                jobs.back().first = ippGetInteger(p, 0);
            else if (std::string(pszName) == "job-name" && ippGetString(p, 0, nullptr))
                jobs.back().second = ippGetString(p, 0, nullptr);
        }
        bool bListed = false;
        for (const auto& [nId, strName] : jobs)
        {
            if (nId == nJob)
            {
                bListed = true;
                bNamed = strName == strTitle;
            }
        }
        ippDelete(pResponse);
        return bListed;
    };
    // CUPS lets go of a finished job's attributes soon after it ends.
    ASSERT_TRUE(QvTestPatience::WaitUntilQuiet([&] { return listedFinished() && !bNamed; }));

    int nFound = -1;
    const QvJobStatus status = m_pSpooler->FindJob("QvRawQueue", strTitle, nFound);
    EXPECT_TRUE(status.bAnswered);
    EXPECT_EQ(nFound, nJob);
    EXPECT_EQ(status.state, QvJobState::Completed);
}

namespace
{
// The state message a queue gives now.
std::string QueueMessage(const char* pszQueue)
{
    ipp_t* pRequest = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 (std::string("ipp://localhost/printers/") + pszQueue).c_str());
    ipp_t* pResponse = cupsDoRequest(CUPS_HTTP_DEFAULT, pRequest, "/");
    std::string strMessage;
    if (ipp_attribute_t* pMessage = ippFindAttribute(pResponse, "printer-state-message", IPP_TAG_TEXT))
        strMessage = ippGetString(pMessage, 0, nullptr) ? ippGetString(pMessage, 0, nullptr) : "";
    ippDelete(pResponse);
    return strMessage;
}
} // namespace

// A queue stopped by the failure of its device gives the failing job the device's message. A job sent after
// that one was cancelled waits on the stopped queue without the message the cancelled job left there, while
// a reason given for stopping the queue is the queue's own and is given with it.
TEST_F(CupsSpoolerTest, AJobOnAStoppedQueueIsNotGivenTheMessageACancelledJobLeftThere)
{
    ASSERT_EQ(s_pServer->Admin("-p QvPortQueue -E -v serial:/dev/qv-no-such-port "
                               "-o printer-error-policy=stop-printer"),
              "");
    const std::string strFile = (s_pServer->SpoolFolder().parent_path() / "stopped-queue.txt").string();
    std::ofstream(strFile) << "a document\n";
    const int nFailed =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, "QvPortQueue", strFile.c_str(), "failed", 0, nullptr);
    ASSERT_GT(nFailed, 0) << cupsLastErrorString();
    QvJobStatus status = m_pSpooler->GetJobStatus("QvPortQueue", nFailed);
    for (int i = 0; i < 6000 && !status.bQueueStopped; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = m_pSpooler->GetJobStatus("QvPortQueue", nFailed);
    }
    ASSERT_TRUE(status.bQueueStopped);
    const std::string strDeviceMessage = QueueMessage("QvPortQueue");
    ASSERT_FALSE(strDeviceMessage.empty());
    EXPECT_NE(status.strReason.find(strDeviceMessage), std::string::npos) << status.strReason;

    ASSERT_TRUE(m_pSpooler->CancelJob("QvPortQueue", nFailed));
    const int nNext = cupsPrintFile2(CUPS_HTTP_DEFAULT, "QvPortQueue", strFile.c_str(), "next", 0, nullptr);
    ASSERT_GT(nNext, 0) << cupsLastErrorString();
    status = m_pSpooler->GetJobStatus("QvPortQueue", nNext);
    EXPECT_TRUE(status.bAnswered);
    EXPECT_TRUE(status.bQueueStopped);
    ASSERT_EQ(QueueMessage("QvPortQueue"), strDeviceMessage);
    EXPECT_EQ(status.strReason.find(strDeviceMessage), std::string::npos) << status.strReason;

    ASSERT_EQ(std::system("/usr/sbin/cupsdisable -r 'qv paper jam' QvPortQueue"), 0);
    status = m_pSpooler->GetJobStatus("QvPortQueue", nNext);
    EXPECT_TRUE(status.bQueueStopped);
    EXPECT_NE(status.strReason.find("qv paper jam"), std::string::npos) << status.strReason;
    m_pSpooler->CancelJob("QvPortQueue", nNext);
    EXPECT_EQ(s_pServer->Admin("-x QvPortQueue"), "");
}

// A job whose sender ended before its document arrived whole never prints: CUPS holds it without a document.
// It is told apart from a job held with its document, which prints once released.
TEST_F(CupsSpoolerTest, AJobWhoseDocumentNeverArrivedIsSaidToHaveNone)
{
    const std::string strFile = (s_pServer->SpoolFolder().parent_path() / "held-whole.txt").string();
    std::ofstream(strFile) << "a document\n";
    cups_option_t* pHold = nullptr;
    const int nHoldOptions = cupsAddOption("job-hold-until", "indefinite", 0, &pHold);
    const int nWhole =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, "QvRawQueue", strFile.c_str(), "whole", nHoldOptions, pHold);
    cupsFreeOptions(nHoldOptions, pHold);
    ASSERT_GT(nWhole, 0) << cupsLastErrorString();

    const int nMade = cupsCreateJob(CUPS_HTTP_DEFAULT, "QvRawQueue", "made", 0, nullptr);
    ASSERT_GT(nMade, 0) << cupsLastErrorString();

    // A sender that ends half way through its document: its own connection closes under it.
    http_t* pHttp =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    ASSERT_NE(pHttp, nullptr);
    const int nCut = cupsCreateJob(pHttp, "QvRawQueue", "cut", 0, nullptr);
    ASSERT_GT(nCut, 0) << cupsLastErrorString();
    ASSERT_EQ(cupsStartDocument(pHttp, "QvRawQueue", nCut, "cut", CUPS_FORMAT_TEXT, 1), HTTP_STATUS_CONTINUE);
    const std::string strHalf(64 * 1024, 'x');
    ASSERT_EQ(cupsWriteRequestData(pHttp, strHalf.data(), strHalf.size()), HTTP_STATUS_CONTINUE);
    httpClose(pHttp);

    const struct
    {
        int m_nJob;
        bool m_bNoDocument;
    } cases[] = {{nWhole, false}, {nMade, true}, {nCut, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_nJob);
        const QvJobStatus status = m_pSpooler->GetJobStatus("QvRawQueue", c.m_nJob);
        EXPECT_TRUE(status.bAnswered);
        EXPECT_TRUE(status.state == QvJobState::Held || status.state == QvJobState::Pending)
            << static_cast<int>(status.state) << " " << status.strReason;
        EXPECT_EQ(status.bNoDocument, c.m_bNoDocument) << status.strReason;
        m_pSpooler->CancelJob("QvRawQueue", c.m_nJob);
    }
}
