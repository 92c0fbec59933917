// The program's output as its user starts it: the main frame, its menus and dialogs, and a CUPS daemon of
// the test's own with queues that print into a file, refuse jobs, have stopped, or hold every job.
#include "corvane/dialogs/output/PageSetDlg.h"
#include "corvane/dialogs/output/PrintOptionsDlg.h"
#include "corvane/dialogs/task/BrowseFileDlg.h"
#include "corvane/dialogs/task/PrintSumDlg.h"
#include "corvane/dialogs/task/ProjectPackagingDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/FrameExportProgress.h"
#include "corvane/frame/ProgressDialogs.h"
#include "corvane/panes/tasktree/ConfirmDialogs.h"
#include "corvane/printing/OutputJob.h"
#include "corvane/printing/PrintPreviewCore.h"
#include "corvane/printing/QueueSpread.h"
#include "corvane/shell/LogManager.h"
#include "corvane/views/DwPreviewView.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "quillstone/reader/PdfSource.h"
#include "tests/corvane/printflow/ModalAnswers.h"
#include "tests/corvane/printflow/PrintFlowFixture.h"
#include "tests/quillstone/PdfFixtures.h"
#include "tests/quillstone/ofd/OfdTwins.h"
#include "tests/support/CupsTestServer.h"
#include "tests/support/Patience.h"
#include "tests/support/ThreeRenderers.h"

#include <cups/cups.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QUrl>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <numeric>
#include <set>

namespace
{
std::unique_ptr<CupsTestServer> s_pServer;
std::string s_strError;
QString s_strPrinted; // where the file-backed queue writes each job

// A queue whose filter hands the job's PDF on as it is, for the daemon to write into the queue's file.
const char kFilePpd[] = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "QVFILE.PPD"
*Manufacturer: "Test"
*Product: "(File)"
*ModelName: "PDF into a file"
*ShortNickName: "PDF into a file"
*NickName: "PDF into a file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize A5/A5: "<</PageSize[420 595]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion A5/A5: "<</PageSize[420 595]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea A5/A5: "0 0 420 595"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension A5/A5: "420 595"
)ppd";

int RunCommand(const std::string& strCommand)
{
    return std::system((strCommand + " >/dev/null 2>&1").c_str());
}

struct CupsJob
{
    int nId = 0;
    ipp_jstate_t eState = IPP_JSTATE_PENDING;
    int nCopies = 0;
};

std::vector<CupsJob> Jobs(const char* pszPrinter)
{
    std::vector<CupsJob> jobs;
    cups_job_t* pJobs = nullptr;
    const int nJobs = cupsGetJobs2(CUPS_HTTP_DEFAULT, &pJobs, pszPrinter, 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < nJobs; ++i)
    {
        CupsJob job{pJobs[i].id, pJobs[i].state, 0};
        ipp_t* pRequest = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        char szUri[256];
        httpAssembleURIf(HTTP_URI_CODING_ALL, szUri, sizeof szUri, "ipp", nullptr, "localhost", 0, "/jobs/%d",
                         job.nId);
        ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, szUri);
        ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        if (ipp_t* pResponse = cupsDoRequest(CUPS_HTTP_DEFAULT, pRequest, "/"))
        {
            if (ipp_attribute_t* p = ippFindAttribute(pResponse, "copies", IPP_TAG_INTEGER))
                job.nCopies = ippGetInteger(p, 0);
            ippDelete(pResponse);
        }
        jobs.push_back(job);
    }
    cupsFreeJobs(nJobs, pJobs);
    std::sort(jobs.begin(), jobs.end(), [](const CupsJob& a, const CupsJob& b) { return a.nId < b.nId; });
    return jobs;
}

QAbstractButton* Button(QMessageBox& box, const QString& strText)
{
    for (QAbstractButton* pButton : box.buttons())
        if (pButton->text() == strText)
            return pButton;
    ADD_FAILURE() << "no button " << strText.toStdString();
    return box.buttons().front();
}

// The largest spread between the channels of a pixel: 0 on a grey picture.
int MaxChroma(const QImage& image)
{
    int nMax = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb p = image.pixel(x, y);
            nMax = std::max(nMax, std::max({qRed(p), qGreen(p), qBlue(p)}) -
                                      std::min({qRed(p), qGreen(p), qBlue(p)}));
        }
    return nMax;
}

// What pdftotext reads in a PDF file.
QString PdfText(const QString& strPath)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), strPath, QStringLiteral("-")});
    process.waitForFinished(QvTestPatience::kMs);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString Md5Of(const QString& strPath)
{
    QFile file(strPath);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
}

int PdfPages(const QString& strPath)
{
    CPdfSource document;
    return document.Open(strPath) == EPdfReadError::None ? document.GetPageCount() : -1;
}

// The invoice numbers ("电子发票号码N") on each page of a PDF file, as pdftotext reads them page by page (it
// may give the first characters as radicals).
std::vector<std::set<int>> NumbersByPage(const QString& strPath)
{
    static const QRegularExpression kNumber(QStringLiteral("号码(\\d+)"));
    std::vector<std::set<int>> pages;
    for (const QString& strPage : PdfText(strPath).split(u'\f'))
    {
        std::set<int> numbers;
        for (QRegularExpressionMatchIterator it = kNumber.globalMatch(strPage); it.hasNext();)
            numbers.insert(it.next().captured(1).toInt());
        if (!numbers.empty())
            pages.push_back(numbers);
    }
    return pages;
}

// A finished job's document, which the test's daemon keeps in its spool folder.
QString SpoolDocument(int nJob)
{
    return QDir(QString::fromStdString(s_pServer->SpoolFolder().string()))
        .filePath(QString::asprintf("d%05d-001", nJob));
}

class ProgramOutputTest : public PrintFlowFixture
{
protected:
    CPrintSettingConfig m_savedPrint;
    CPdfConvertConfig m_savedPdf;

    static void SetUpTestSuite()
    {
        if (!CupsTestServer::Available())
            return;
        s_pServer = std::make_unique<CupsTestServer>();
        s_strError = s_pServer->Start();
        // The file-backed queue writes where the daemon's own user may write.
        char szFolder[] = "/tmp/qvprinted-XXXXXX";
        if (s_strError.empty() && ::mkdtemp(szFolder) == nullptr)
            s_strError = "no folder for the printed jobs";
        s_strPrinted = QString::fromLatin1(szFolder) + QStringLiteral("/office.prn");
        ::chmod(szFolder, 0777);
        const std::string strPpd = std::string(szFolder) + "/file.ppd";
        if (FILE* pPpd = std::fopen(strPpd.c_str(), "w"))
        {
            std::fputs(kFilePpd, pPpd);
            std::fclose(pPpd);
        }
        // The office printer writes each job into its file; the others are raw queues, as a fresh user's
        // machine often has: no driver, no media of their own.
        const std::string strQueues[] = {
            "-p Office -E -v file://" + s_strPrinted.toStdString() + " -P " + strPpd,
            "-p Refuser -E -v file:///dev/null",
            "-p Paused -E -v file:///dev/null",
            "-p Holder -E -v file:///dev/null -o job-hold-until-default=indefinite",
            "-p Stack_A -E -v file:///dev/null",
            "-p Stack_B -E -v file:///dev/null",
            "-p Stack_C -E -v file:///dev/null",
            "-d Office",
        };
        for (const std::string& strQueue : strQueues)
            if (s_strError.empty())
                s_strError = s_pServer->Admin(strQueue);
        if (s_strError.empty() && (RunCommand("/usr/sbin/cupsreject -r 纸盒维修中 Refuser") ||
                                   RunCommand("/usr/sbin/cupsdisable -r 'stopped for the test' Paused")))
            s_strError = "cupsreject or cupsdisable failed";
    }
    static void TearDownTestSuite()
    {
        s_pServer.reset();
        QDir(QFileInfo(s_strPrinted).path()).removeRecursively();
    }
    void SetUp() override
    {
        // Each test starts as the fresh user, whatever a test before chose in the settings.
        m_savedPrint = MainUserPreference::m_cPrintSettingConfig;
        m_savedPdf = MainUserPreference::m_cPdfConvertConfig;
        if (!CupsTestServer::Available())
            GTEST_SKIP() << "cupsd and lpadmin are not installed";
        ASSERT_TRUE(s_strError.empty()) << s_strError;
        QvSpooler::SetFactory(nullptr);
        PrintFlowFixture::SetUp();
        // Output folders are checked here rather than opened on a desktop the test does not have.
        if (CPressyardProject* pProject = &m_pView->GetDocument()->Project())
        {
            QvSmartPtr<CPrintSettingConfig> print(
                pProject->PrintSettingConfig().SafeOpenObject(QvDw::eWrite));
            QvSmartPtr<CPdfConvertConfig> pdf(pProject->PdfConvertConfig().SafeOpenObject(QvDw::eWrite));
            print->m_bAutoOpenPLTFilePath = 0;
            pdf->m_bAutoOpenPDFFilePath = 0;
        }
        MainUserPreference::m_cPrintSettingConfig.m_bAutoOpenPLTFilePath = 0;
        MainUserPreference::m_cPdfConvertConfig.m_bAutoOpenPDFFilePath = 0;
        MainUserPreference::m_nShowPrintOptionDlg = 0;
    }

    void TearDown() override
    {
        PrintFlowFixture::TearDown();
        MainUserPreference::m_cPrintSettingConfig = m_savedPrint;
        MainUserPreference::m_cPdfConvertConfig = m_savedPdf;
    }

    QAction& Action(int nId)
    {
        QAction* pAction = Frame().FindAction(nId);
        EXPECT_NE(pAction, nullptr) << nId;
        return *pAction;
    }
    // Runs a command from its menu action to the end of what it started, the modal windows answered.
    void Command(int nId, CModalAnswers& answers)
    {
        Frame().UpdateCommandStates();
        Action(nId).trigger();
        const bool bEnded = QvTestPatience::WaitUntil(
            [&]
            {
                const bool bRunning =
                    m_pView->ExportLink().Session().IsRunning() || CExportSession::GetRunCount() != 0;
                return !bRunning && answers.IsDone() && !QApplication::activeModalWidget() &&
                       Frame().Scheduler().IsIdle();
            });
        EXPECT_TRUE(bEnded) << "command " << nId << " did not end";
    }
    // The output kind and printer, as the user sets them in the print settings dialog.
    // nColourRadio, when given, is the colour mode's radio clicked after the kind.
    void ChooseOutput(const char* pszKind, const QString& strPrinter = QString(), int nColourRadio = 0)
    {
        CModalAnswers answers;
        answers.Expect<CPageSetDlg>(
            [&](CPageSetDlg& dialog)
            {
                dialog.findChild<QRadioButton*>(QString::fromLatin1(pszKind))->click();
                if (nColourRadio)
                    dialog.findChild<QRadioButton*>(QString::number(nColourRadio))->click();
                if (!strPrinter.isEmpty())
                {
                    auto* pPrinters = dialog.findChild<QComboBox*>(QStringLiteral("1159"));
                    pPrinters->setCurrentIndex(pPrinters->findText(strPrinter));
                }
                // The settings of a fresh user name a paper larger than the dialog lets through: A4. Without
                // printers there is no paper to choose.
                auto* pPapers = dialog.findChild<QComboBox*>(QStringLiteral("1162"));
                QStringList papers;
                for (int i = 0; i < pPapers->count(); ++i)
                    papers << pPapers->itemText(i);
                if (papers != QStringList{QStringLiteral("<无>")})
                {
                    EXPECT_GE(pPapers->findText(QStringLiteral("A4"), Qt::MatchStartsWith), 0)
                        << papers.join(u',').toStdString();
                    pPapers->setCurrentIndex(pPapers->findText(QStringLiteral("A4"), Qt::MatchStartsWith));
                }
                dialog.accept();
                EXPECT_EQ(dialog.result(), QDialog::Accepted);
                if (dialog.result() != QDialog::Accepted)
                    dialog.reject();
                return true;
            });
        Command(ID_PRINT_SETTINGS, answers);
    }
    int LogRows(int nType)
    {
        CLogManager::EventList events;
        int nCount = 0;
        CLogFilter filter;
        CLogManager::Query(events, nCount, filter, nullptr);
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [nType](const QvSmartPtr<CAppEvent>& event)
                                              { return event->m_nEventType == nType; }));
    }
    int WindowsOnSheets(size_t nSheets)
    {
        int n = 0;
        for (const auto& pPage : m_pView->Sheets())
        {
            if (nSheets-- == 0)
                break;
            for (const CPrintPageRow* pRow : pPage->m_rows)
                n += static_cast<int>(pRow->m_windows.size());
        }
        return n;
    }
    // The files the output pane says were written, from the lines added since nFrom.
    QStringList WrittenFiles(qsizetype nFrom)
    {
        QStringList files;
        static const QRegularExpression kWritten(QStringLiteral("^文件(.+)输出成功"));
        for (const QString& strLine : OutputLines().mid(nFrom))
            if (const QRegularExpressionMatch match = kWritten.match(strLine); match.hasMatch())
                files << match.captured(1);
        return files;
    }
    // Adds a folder as the user does: the browse dialog takes the folder's files across, and they are read in
    // the background; true once the intake has ended.
    bool AddFolder(const QString& strFolder, int nFiles)
    {
        CModalAnswers answers;
        answers.Expect<CBrowseFileDlg>(
            [&](CBrowseFileDlg& dialog)
            {
                dialog.AddFolderFiles(strFolder, false);
                EXPECT_EQ(dialog.ListedPaths().size(), nFiles);
                dialog.accept();
                return true;
            });
        Command(ID_ADD_FOLDER, answers);
        return WaitForIntake(Frame());
    }
    QStringList WriteFolder(const QString& strFolder, int nCount)
    {
        QDir().mkpath(strFolder);
        QStringList paths;
        for (int i = 0; i < nCount; ++i)
        {
            paths << QDir(strFolder).filePath(QStringLiteral("发票%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
            EXPECT_TRUE(PdfFixtures::WriteInvoice(
                paths.back(),
                {{i % 2 ? QSizeF(148, 210) : QSizeF(210, 297), QStringLiteral("电子发票号码%1").arg(1000 + i),
                  i % 2 ? Qt::blue : Qt::red, false}}));
        }
        return paths;
    }
    void Picture(QWidget& widget, const QString& strName)
    {
        QApplication::processEvents();
        EXPECT_TRUE(widget.grab().save(PictureFolder() + u'/' + strName + QStringLiteral(".png")));
    }
};

// The same program on a machine whose CUPS has no printer at all.
class ProgramWithoutPrintersTest : public ProgramOutputTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!CupsTestServer::Available())
            return;
        s_pServer = std::make_unique<CupsTestServer>();
        s_strError = s_pServer->Start();
    }
    static void TearDownTestSuite() { s_pServer.reset(); }
};
} // namespace

TEST_F(ProgramOutputTest, AFolderOfInvoicesGoesToPdfAndPltFilesAndToAPrinterFromTheMenus)
{
    Frame().resize(1100, 800);
    Frame().show();
    const QString strIn = m_dir.filePath(QStringLiteral("in"));
    const QStringList invoices = WriteFolder(strIn, 6);

    ASSERT_TRUE(AddFolder(strIn, 6));
    ASSERT_EQ(m_pView->ArrangedWindows().size(), 6u);
    EXPECT_EQ(OutputLines().filter(QStringLiteral("加载成功！")).size(), 6)
        << OutputLines().join(u'\n').toStdString();

    // PDF files through the split command, with its choice of kinds.
    qsizetype nLines = OutputLines().size();
    {
        CModalAnswers answers;
        answers.Expect<CSelectOutputTypeDlg>(
            [&](CSelectOutputTypeDlg& dialog)
            {
                Picture(dialog, QStringLiteral("program-output-kinds"));
                dialog.m_pPdf->setChecked(true);
                dialog.accept();
                return true;
            });
        Command(ID_SPLIT_OUTPUT, answers);
    }
    // One file for every invoice, each on its own sheet.
    QStringList files = WrittenFiles(nLines);
    ASSERT_EQ(files.size(), 6) << OutputLines().join(u'\n').toStdString();
    for (const QString& strFile : files)
    {
        EXPECT_TRUE(strFile.startsWith(strIn + QStringLiteral("/PDF/"))) << strFile.toStdString();
        EXPECT_EQ(PdfPages(strFile), 1) << strFile.toStdString();
    }
    EXPECT_EQ(LogRows(1), 6);
    EXPECT_EQ(m_pView->GetDocument()->Project().TaskType, 0);

    // PLT files: the output kind chosen in the print settings, then the print command.
    ChooseOutput("OutputToPlt");
    nLines = OutputLines().size();
    {
        CModalAnswers answers;
        Command(57607, answers);
    }
    // One plot for every invoice, as the PLT settings ask by default: in the sub-folder PLT of the chosen
    // folder, which, left empty, is the documents folder the settings dialog shows.
    files = WrittenFiles(nLines);
    ASSERT_EQ(files.size(), 6) << OutputLines().join(u'\n').toStdString();
    EXPECT_EQ(LogRows(0), 6);
    const QString strDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    for (const QString& strFile : files)
    {
        SCOPED_TRACE(strFile.toStdString());
        EXPECT_TRUE(strFile.startsWith(strDocuments + QStringLiteral("/PLT/")));
        QFile plt(strFile);
        ASSERT_TRUE(plt.open(QIODevice::ReadOnly));
        QByteArray bytes = plt.readAll();
        // HP-GL/2 as hp2xx reads it, its raster transfers (one picture per invoice) left out.
        int nPictures = 0;
        for (qsizetype nAt = bytes.indexOf("\x1b%1A"); nAt >= 0; nAt = bytes.indexOf("\x1b%1A"), ++nPictures)
            bytes.remove(nAt, bytes.indexOf("\x1b%0B", nAt) + 4 - nAt);
        EXPECT_GE(nPictures, 1) << OutputLines().join(u'\n').toStdString();
        EXPECT_TRUE(bytes.contains("IN;"));
        if (QStandardPaths::findExecutable(QStringLiteral("hp2xx")).isEmpty())
            continue;
        const QString strVector = strFile + QStringLiteral(".hpgl");
        QFile vector(strVector);
        ASSERT_TRUE(vector.open(QIODevice::WriteOnly));
        vector.write(bytes);
        vector.close();
        QProcess hp2xx;
        hp2xx.start(QStringLiteral("hp2xx"),
                    {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("png"), QStringLiteral("-f"),
                     strVector + QStringLiteral(".png"), strVector});
        ASSERT_TRUE(hp2xx.waitForFinished(QvTestPatience::kMs));
        EXPECT_EQ(hp2xx.exitCode(), 0);
    }

    // The printer: the fresh user's raw queue, chosen by default, writes each job into its file.
    ChooseOutput("OutputToPrinter");
    EXPECT_EQ(MainUserPreference::m_cPrintSettingConfig.m_strPrinterName, QStringLiteral("Office"));
    const size_t nSheets = m_pView->Sheets().size();
    ASSERT_GT(nSheets, 0u);
    nLines = OutputLines().size();
    {
        CModalAnswers answers;
        Command(57607, answers);
    }
    std::vector<CupsJob> jobs = Jobs("Office");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().eState, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(PdfPages(s_strPrinted), static_cast<int>(nSheets));
    EXPECT_EQ(OutputLines().mid(nLines).filter(QStringLiteral("已由打印机“Office”打印完成")).size(), 1)
        << OutputLines().mid(nLines).join(u'\n').toStdString();
    EXPECT_EQ(LogRows(0), 12);

    // With the print dialog wanted before printing: two copies of the first sheet, then a cancel.
    Action(ID_SHOW_PRINT_OPTIONS).trigger();
    ASSERT_EQ(MainUserPreference::m_nShowPrintOptionDlg, 1);
    {
        CModalAnswers answers;
        answers.Expect<CPrintOptionsDlg>(
            [&](CPrintOptionsDlg& dialog)
            {
                EXPECT_EQ(dialog.m_pPrinter->currentText(), QStringLiteral("Office"));
                EXPECT_EQ(dialog.m_pTo->maximum(), static_cast<int>(nSheets));
                dialog.m_pRange->setChecked(true);
                dialog.m_pFrom->setValue(1);
                dialog.m_pTo->setValue(1);
                dialog.m_pCopies->setValue(2);
                Picture(dialog, QStringLiteral("program-print-dialog"));
                dialog.accept();
                return true;
            });
        Command(57607, answers);
    }
    jobs = Jobs("Office");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs.back().eState, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(jobs.back().nCopies, 2);
    EXPECT_EQ(PdfPages(s_strPrinted), 1);
    const int nFirstSheet = WindowsOnSheets(1);
    EXPECT_EQ(LogRows(0), 12 + nFirstSheet);
    {
        CModalAnswers answers;
        answers.Expect<CPrintOptionsDlg>(
            [&](CPrintOptionsDlg& dialog)
            {
                dialog.reject();
                return true;
            });
        Command(57607, answers);
    }
    EXPECT_EQ(Jobs("Office").size(), 2u);
    EXPECT_EQ(LogRows(0), 12 + nFirstSheet);
    Action(ID_SHOW_PRINT_OPTIONS).trigger();

    // The statistics count exactly the pages that reached a printer or a PLT file.
    {
        CModalAnswers answers;
        answers.Expect<CPrintSumDlg>(
            [&](CPrintSumDlg& dialog)
            {
                dialog.m_pHistory->click();
                EXPECT_EQ(dialog.m_pRows->topLevelItemCount(), 12 + nFirstSheet);
                Picture(dialog, QStringLiteral("program-print-statistics"));
                dialog.accept();
                return true;
            });
        Command(ID_PRINT_STATISTICS, answers);
    }
    Picture(Frame(), QStringLiteral("program-after-output"));
}

TEST_F(ProgramOutputTest, PdfFilesAndTheScreenTakeTheColourModeThePrintSettingsShow)
{
    Frame().resize(1100, 800);
    Frame().show();
    const QString strIn = m_dir.filePath(QStringLiteral("in"));
    WriteFolder(strIn, 2);
    ASSERT_TRUE(AddFolder(strIn, 2));
    if (!ThreeRenderers::Installed(ThreeRenderers::ERenderer::Poppler))
        GTEST_SKIP() << "pdftoppm is not installed";
    const struct
    {
        const char* what;
        int nRadio;
        bool bColour;
    } cases[] = {{"colour", 1196, true}, {"grey", 1197, false}, {"colour again", 1196, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ChooseOutput("OutputToPdf", QString(), c.nRadio);
        ASSERT_EQ(m_pView->GetDocument()->Project().TaskType, QvOutputKind::Pdf);
        // The batch print view shows the sheets in the mode they are written in, once their pictures came.
        int nOnScreen = -1;
        QvTestPatience::WaitUntil(
            [&]
            {
                m_pView->viewport()->update();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                nOnScreen =
                    MaxChroma(m_pView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
                return (nOnScreen > 0) == c.bColour;
            });
        EXPECT_EQ(nOnScreen > 0, c.bColour) << nOnScreen;
        Picture(*m_pView, QStringLiteral("program-pdf-colour-mode-") + QString::number(c.nRadio));

        const qsizetype nLines = OutputLines().size();
        {
            CModalAnswers answers;
            Command(57607, answers);
        }
        const QStringList files = WrittenFiles(nLines);
        ASSERT_FALSE(files.isEmpty()) << OutputLines().mid(nLines).join(u'\n').toStdString();
        for (const QString& strFile : files)
        {
            QString strError;
            const std::vector<QImage> pages =
                ThreeRenderers::Render(ThreeRenderers::ERenderer::Poppler, strFile, 40, &strError);
            ASSERT_FALSE(pages.empty()) << strError.toStdString();
            for (const QImage& page : pages)
            {
                if (c.bColour)
                    EXPECT_GT(MaxChroma(page), 64) << strFile.toStdString();
                else
                    EXPECT_EQ(MaxChroma(page), 0) << strFile.toStdString();
            }
            QFile::remove(strFile);
        }
    }
}

TEST_F(ProgramOutputTest, APrinterJobGoesToCupsWhileTheWindowAnswersAndACancelKeepsItFromThePrinter)
{
    Frame().resize(1100, 800);
    Frame().show();
    const QString strIn = m_dir.filePath(QStringLiteral("in"));
    WriteFolder(strIn, 6);
    ASSERT_TRUE(AddFolder(strIn, 6));
    ChooseOutput("OutputToPrinter");
    const size_t nJobsBefore = Jobs("Office").size();
    // A timer that fires at every turn of the event loop: its ticks while the job is composed and handed
    // over beside the loop, and, in the second print, the export progress dialog's cancel at the first.
    int nTicks = 0;
    bool bCancel = false;
    bool bClicked = false;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(
        &ticker, &QTimer::timeout,
        [&]
        {
            if (OutputWorksBesideEventLoop() == 0)
                return;
            ++nTicks;
            CExportProgressDlg* pDialog = Frame().ExportProgressDialog();
            if (bCancel && !bClicked && pDialog && pDialog->isVisible())
            {
                bClicked = true;
                pDialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            }
        });
    ticker.start();
    qsizetype nLines = OutputLines().size();
    {
        CModalAnswers answers;
        Command(57607, answers);
    }
    EXPECT_GT(nTicks, 0);
    std::vector<CupsJob> jobs = Jobs("Office");
    ASSERT_EQ(jobs.size(), nJobsBefore + 1) << OutputLines().mid(nLines).join(u'\n').toStdString();
    EXPECT_EQ(jobs.back().eState, IPP_JSTATE_COMPLETED);

    nTicks = 0;
    bCancel = true;
    nLines = OutputLines().size();
    {
        CModalAnswers answers;
        Command(57607, answers);
    }
    ticker.stop();
    ASSERT_TRUE(bClicked);
    EXPECT_GT(nTicks, 0);
    // Nothing reached the printer: no job, or one CUPS took in the moment before the cancel, cancelled.
    jobs = Jobs("Office");
    EXPECT_TRUE(jobs.size() == nJobsBefore + 1 ||
                (jobs.size() == nJobsBefore + 2 && jobs.back().eState == IPP_JSTATE_CANCELED));
    EXPECT_TRUE(OutputLines().mid(nLines).join(u'\n').contains(QStringLiteral("W53:")))
        << OutputLines().mid(nLines).join(u'\n').toStdString();
    EXPECT_TRUE(Frame().centralWidget()->isEnabled());
}

TEST_F(ProgramOutputTest, QueuesThatRefuseStopOrHoldJobsAreSaidAndNothingWaitsForEver)
{
    Frame().resize(1100, 800);
    Frame().show();
    // Dropped on the window, as from a file manager.
    {
        const QStringList paths = WriteFolder(m_dir.filePath(QStringLiteral("in")), 4);
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& strPath : paths)
            urls << QUrl::fromLocalFile(strPath);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&Frame(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&Frame(), &drop);
        EXPECT_TRUE(drop.isAccepted());
    }
    ASSERT_TRUE(WaitForIntake(Frame()));
    ASSERT_EQ(m_pView->ArrangedWindows().size(), 4u) << OutputLines().join(u'\n').toStdString();

    // A queue that refuses jobs: the user reads the queue's reason, nothing is logged, the program goes on.
    ChooseOutput("OutputToPrinter", QStringLiteral("Refuser"));
    qsizetype nLines = OutputLines().size();
    {
        CModalAnswers answers;
        answers.Expect<QMessageBox>(
            [&](QMessageBox& box)
            {
                EXPECT_EQ(box.objectName(), QString::fromLatin1(CFrameExportProgress::kMessageName));
                EXPECT_TRUE(box.text().contains(QStringLiteral("打印机“Refuser”拒绝了打印作业")))
                    << box.text().toStdString();
                // CUPS's reason in words, with the reason the queue's administrator gave.
                EXPECT_TRUE(box.text().contains(QStringLiteral("打印机不接受新的打印作业（纸盒维修中）")))
                    << box.text().toStdString();
                Picture(box, QStringLiteral("program-refused-job"));
                box.accept();
                return true;
            });
        Command(57607, answers);
    }
    EXPECT_TRUE(Jobs("Refuser").empty());
    EXPECT_EQ(LogRows(0), 0);
    EXPECT_EQ(OutputLines().mid(nLines).filter(QStringLiteral("E17:打印机“Refuser”拒绝了打印作业")).size(), 1)
        << OutputLines().mid(nLines).join(u'\n').toStdString();
    EXPECT_TRUE(Frame().isEnabled());

    // A stopped queue: the user chooses to wait, the queue goes on, the job prints and counts. Meanwhile the
    // window takes no second print and does not close.
    ChooseOutput("OutputToPrinter", QStringLiteral("Paused"));
    bool bEnabledDuringQuestion = true;
    bool bClosed = true;
    {
        CModalAnswers answers;
        answers.Expect<QMessageBox>(
            [&](QMessageBox& box)
            {
                EXPECT_EQ(box.objectName(), QString::fromLatin1(CFrameExportProgress::kWaitingQuestionName));
                EXPECT_TRUE(box.text().contains(QStringLiteral("打印机“Paused”已停止")))
                    << box.text().toStdString();
                // The queue's own reason, as a refusing queue's is given.
                EXPECT_TRUE(box.text().contains(QStringLiteral("stopped for the test")))
                    << box.text().toStdString();
                bEnabledDuringQuestion = Frame().isEnabled();
                bClosed = Frame().close();
                Action(57607).trigger();
                Picture(Frame(), QStringLiteral("program-stopped-queue-question"));
                Button(box, QStringLiteral("继续等待"))->click();
                EXPECT_EQ(RunCommand("/usr/sbin/cupsenable Paused"), 0);
                return true;
            });
        Command(57607, answers);
    }
    EXPECT_FALSE(bEnabledDuringQuestion);
    EXPECT_FALSE(bClosed);
    EXPECT_TRUE(Frame().isVisible());
    std::vector<CupsJob> jobs = Jobs("Paused");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().eState, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(LogRows(0), 4);
    EXPECT_TRUE(OutputLines().contains(CExportSession::BusyText()));

    // A held job the user cancels: cancelled in CUPS, and not counted.
    ChooseOutput("OutputToPrinter", QStringLiteral("Holder"));
    nLines = OutputLines().size();
    {
        CModalAnswers answers;
        answers.Expect<QMessageBox>(
            [&](QMessageBox& box)
            {
                EXPECT_TRUE(box.text().contains(QStringLiteral("打印机“Holder”上的打印作业")) &&
                            box.text().contains(QStringLiteral("被挂起")))
                    << box.text().toStdString();
                Picture(box, QStringLiteral("program-held-job-question"));
                Button(box, QStringLiteral("取消作业"))->click();
                return true;
            });
        Command(57607, answers);
    }
    jobs = Jobs("Holder");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs.back().eState, IPP_JSTATE_CANCELED);
    EXPECT_EQ(LogRows(0), 4);
    EXPECT_EQ(OutputLines().mid(nLines).filter(QStringLiteral("W53:")).size(), 1)
        << OutputLines().mid(nLines).join(u'\n').toStdString();

    // A held job and nobody to answer, with the export progress dialog (and its cancel) switched off: the
    // question goes by itself after the time-out, the job stays in its queue and counts as printed, and the
    // program is free again.
    MainUserPreference::m_nFileOutputTimeout = 1500;
    MainUserPreference::m_bShowDrawingExportProgressDlg = false;
    nLines = OutputLines().size();
    {
        CModalAnswers answers;
        answers.Expect<QMessageBox>([](QMessageBox&) { return true; });
        Command(57607, answers);
    }
    jobs = Jobs("Holder");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs.back().eState, IPP_JSTATE_HELD);
    EXPECT_EQ(LogRows(0), 8);
    EXPECT_EQ(OutputLines().mid(nLines).filter(QStringLiteral("留在打印机“Holder”的队列中等待")).size(), 1)
        << OutputLines().mid(nLines).join(u'\n').toStdString();
    EXPECT_TRUE(Frame().isEnabled());

    // The statistics count the jobs CUPS took and nobody cancelled, page by page.
    {
        CModalAnswers answers;
        answers.Expect<CPrintSumDlg>(
            [&](CPrintSumDlg& dialog)
            {
                dialog.m_pHistory->click();
                EXPECT_EQ(dialog.m_pRows->topLevelItemCount(), 8);
                dialog.accept();
                return true;
            });
        Command(ID_PRINT_STATISTICS, answers);
    }
    Picture(Frame(), QStringLiteral("program-after-failing-queues"));
}

// One print over three queues chosen in the print settings: each queue takes a contiguous range of the
// sheets in the task's order and the output pane says which; a queue stopped after its first job hands its
// range to the two others at the next print. Every sheet comes out exactly once, each queue's stack in
// order, and the print log names the queue that printed each invoice.
TEST_F(ProgramOutputTest, APrintSpreadOverThreeQueuesPrintsEverySheetOnceInOrderAlsoWhenOneStops)
{
    Frame().resize(1100, 800);
    Frame().show();
    const QString strIn = m_dir.filePath(QStringLiteral("in"));
    WriteFolder(strIn, 12);
    ASSERT_TRUE(AddFolder(strIn, 12));
    ASSERT_EQ(m_pView->ArrangedWindows().size(), 12u);
    const QStringList queues = {QStringLiteral("Stack_A"), QStringLiteral("Stack_B"),
                                QStringLiteral("Stack_C")};
    {
        CModalAnswers answers;
        answers.Expect<CPageSetDlg>(
            [&](CPageSetDlg& dialog)
            {
                dialog.findChild<QRadioButton*>(QStringLiteral("OutputToPrinter"))->click();
                auto* pPrinters = dialog.findChild<QComboBox*>(QStringLiteral("1159"));
                pPrinters->setCurrentIndex(pPrinters->findText(queues[0]));
                auto* pPapers = dialog.findChild<QComboBox*>(QStringLiteral("1162"));
                pPapers->setCurrentIndex(pPapers->findText(QStringLiteral("A4"), Qt::MatchStartsWith));
                auto* pQueues = dialog.findChild<QListWidget*>(QStringLiteral("SpreadQueues"));
                for (const QString& strQueue : {queues[1], queues[2]})
                {
                    const QList<QListWidgetItem*> items = pQueues->findItems(strQueue, Qt::MatchExactly);
                    EXPECT_EQ(items.size(), 1);
                    for (QListWidgetItem* pItem : items)
                        pItem->setCheckState(Qt::Checked);
                }
                Picture(dialog, QStringLiteral("program-spread-queues"));
                dialog.accept();
                EXPECT_EQ(dialog.result(), QDialog::Accepted);
                return true;
            });
        Command(ID_PRINT_SETTINGS, answers);
    }
    {
        QvSmartPtr<CPrintSettingConfig> print(
            m_pView->GetDocument()->Project().PrintSettingConfig().SafeOpenObject(QvDw::eRead, false));
        ASSERT_TRUE(print);
        ASSERT_EQ(CQueueSpread::QueuesOf(*print), queues);
    }

    // The invoice numbers of each of the view's sheets, from the windows' files ("发票NN.pdf").
    std::vector<std::set<int>> sheets;
    for (const auto& pPage : m_pView->Sheets())
    {
        std::set<int> numbers;
        for (const CPrintPageRow* pRow : pPage->m_rows)
            for (const CInforDbObjectID& id : pRow->m_windows)
            {
                QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
                QvSmartPtr<CViewPort> port(window ? window->GetViewPort().SafeOpenObject() : nullptr);
                QvSmartPtr<CDrawingDoc> doc(port ? port->GetDrawingDoc().SafeOpenObject() : nullptr);
                ASSERT_TRUE(doc);
                numbers.insert(1000 + QFileInfo(doc->GetFileName()).completeBaseName().mid(2).toInt());
            }
        sheets.push_back(numbers);
    }
    ASSERT_GE(sheets.size(), 4u);

    const auto lastJob = []
    {
        const std::vector<CupsJob> all = Jobs(nullptr);
        return all.empty() ? 0 : all.back().nId;
    };
    const auto lastRow = []
    {
        CLogManager::EventList events;
        int nCount = 0;
        CLogManager::Query(events, nCount, CLogFilter(), nullptr);
        int nLast = 0;
        for (const QvSmartPtr<CAppEvent>& event : events)
            nLast = std::max(nLast, event->m_nID);
        return nLast;
    };
    // What a print did: the sheets each queue printed in its finished jobs, in the order it printed them;
    // every sheet once, each stack in order, the ranges the output pane named, and a log row for every
    // invoice naming the queue whose stack holds it.
    const auto checkPrint = [&](int nJobBefore, int nRowBefore, qsizetype nLineBefore)
    {
        std::map<QString, std::vector<int>> stacks;
        std::map<int, QString> queueOf;
        for (const QString& strQueue : queues)
            for (const CupsJob& job : Jobs(strQueue.toLatin1().constData()))
            {
                if (job.nId <= nJobBefore || job.eState != IPP_JSTATE_COMPLETED)
                    continue;
                EXPECT_TRUE(QFileInfo::exists(SpoolDocument(job.nId)))
                    << SpoolDocument(job.nId).toStdString();
                for (const std::set<int>& page : NumbersByPage(SpoolDocument(job.nId)))
                {
                    const auto it = std::find(sheets.begin(), sheets.end(), page);
                    EXPECT_NE(it, sheets.end()) << "job " << job.nId << " printed a sheet of no view";
                    if (it == sheets.end())
                        continue;
                    stacks[strQueue].push_back(static_cast<int>(it - sheets.begin()));
                    for (int nNumber : page)
                        queueOf[nNumber] = strQueue;
                }
            }
        std::vector<int> all;
        for (const auto& [strQueue, stack] : stacks)
        {
            EXPECT_TRUE(std::adjacent_find(stack.begin(), stack.end(), std::greater_equal<int>()) ==
                        stack.end())
                << strQueue.toStdString() << "'s stack is out of order";
            all.insert(all.end(), stack.begin(), stack.end());
        }
        std::sort(all.begin(), all.end());
        std::vector<int> every(sheets.size());
        std::iota(every.begin(), every.end(), 0);
        EXPECT_EQ(all, every) << "every sheet exactly once";

        // Each range line names sheets the queue printed (or, for the stopped queue, the range it gave up).
        static const QRegularExpression kRange(QStringLiteral("^队列 (\\S+) 打印第 (\\d+) 至 (\\d+) 张纸$"));
        std::map<QString, std::vector<int>> named;
        for (const QString& strLine : OutputLines().mid(nLineBefore))
            if (const QRegularExpressionMatch m = kRange.match(strLine); m.hasMatch())
                for (int n = m.captured(2).toInt(); n <= m.captured(3).toInt(); ++n)
                    named[m.captured(1)].push_back(n - 1);
        for (const auto& [strQueue, stack] : stacks)
            for (int nSheet : stack)
                EXPECT_NE(std::find(named[strQueue].begin(), named[strQueue].end(), nSheet),
                          named[strQueue].end())
                    << strQueue.toStdString() << " sheet " << nSheet + 1;

        CLogManager::EventList events;
        int nCount = 0;
        CLogManager::Query(events, nCount, CLogFilter(), nullptr);
        int nRows = 0;
        for (const QvSmartPtr<CAppEvent>& event : events)
        {
            if (event->m_nID <= nRowBefore)
                continue;
            ++nRows;
            const QvSmartPtr<CDrawingEventData> data = event->GetDrawingData();
            EXPECT_TRUE(data);
            if (!data)
                continue;
            const int nNumber = 1000 + QFileInfo(data->m_strFullPath).completeBaseName().mid(2).toInt();
            EXPECT_EQ(data->m_strQueue, queueOf[nNumber]) << nNumber;
        }
        EXPECT_EQ(nRows, 12);
        return stacks;
    };

    int nJobBefore = lastJob();
    int nRowBefore = lastRow();
    qsizetype nLines = OutputLines().size();
    {
        CModalAnswers answers;
        Command(57607, answers);
    }
    std::map<QString, std::vector<int>> stacks = checkPrint(nJobBefore, nRowBefore, nLines);
    EXPECT_EQ(stacks.size(), 3u) << OutputLines().mid(nLines).join(u'\n').toStdString();
    EXPECT_EQ(OutputLines().mid(nLines).filter(QRegularExpression(QStringLiteral("^队列 .* 打印第"))).size(),
              3)
        << OutputLines().mid(nLines).join(u'\n').toStdString();

    // The middle queue stops after its first job: its range goes to the two others, nobody is asked.
    ASSERT_EQ(RunCommand("/usr/sbin/cupsdisable -r 'stopped for the test' Stack_B"), 0);
    nJobBefore = lastJob();
    nRowBefore = lastRow();
    nLines = OutputLines().size();
    {
        CModalAnswers answers;
        Command(57607, answers);
    }
    const std::vector<CupsJob> stopped = Jobs("Stack_B");
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.back().eState, IPP_JSTATE_CANCELED);
    stacks = checkPrint(nJobBefore, nRowBefore, nLines);
    EXPECT_EQ(stacks.count(queues[1]), 0u);
    EXPECT_EQ(stacks.size(), 2u);
    EXPECT_EQ(OutputLines()
                  .mid(nLines)
                  .filter(QStringLiteral("队列 Stack_B 没有打印它的纸张，改由 Stack_A, Stack_C 打印"))
                  .size(),
              1)
        << OutputLines().mid(nLines).join(u'\n').toStdString();
    EXPECT_TRUE(Frame().isEnabled());
    Picture(Frame(), QStringLiteral("program-after-spread-print"));
    EXPECT_EQ(RunCommand("/usr/sbin/cupsenable Stack_B"), 0);

    // The last queue refuses jobs: its range goes to the two others, and no box waits for an answer.
    ASSERT_EQ(RunCommand("/usr/sbin/cupsreject -r 纸盒维修中 Stack_C"), 0);
    const std::size_t nRefusedJobs = Jobs("Stack_C").size();
    nJobBefore = lastJob();
    nRowBefore = lastRow();
    nLines = OutputLines().size();
    {
        CModalAnswers answers;
        Command(57607, answers);
    }
    EXPECT_EQ(Jobs("Stack_C").size(), nRefusedJobs);
    stacks = checkPrint(nJobBefore, nRowBefore, nLines);
    EXPECT_EQ(stacks.count(queues[2]), 0u);
    EXPECT_EQ(stacks.size(), 2u);
    EXPECT_EQ(OutputLines()
                  .mid(nLines)
                  .filter(QStringLiteral("队列 Stack_C 没有打印它的纸张，改由 Stack_A, Stack_B 打印"))
                  .size(),
              1)
        << OutputLines().mid(nLines).join(u'\n').toStdString();
    EXPECT_EQ(RunCommand("/usr/sbin/cupsaccept Stack_C"), 0);
}

TEST_F(ProgramWithoutPrintersTest, APdfTaskIsPreviewedOnItsOwnPaperAndWritten)
{
    Frame().resize(1100, 800);
    Frame().show();
    const QString strIn = m_dir.filePath(QStringLiteral("in"));
    const QStringList invoices = WriteFolder(strIn, 3);
    ASSERT_TRUE(AddFolder(strIn, 3));
    ASSERT_EQ(m_pView->ArrangedWindows().size(), 3u);
    // A printer task has no printer to preview on: the user is told so.
    ASSERT_EQ(m_pView->GetDocument()->Project().TaskType, QvOutputKind::Printer);
    {
        CModalAnswers answers;
        answers.Expect<QMessageBox>(
            [&](QMessageBox& box)
            {
                EXPECT_EQ(box.text(), QStringLiteral("未安装指定的打印机"));
                box.close();
                return true;
            });
        Command(57609, answers);
    }
    ChooseOutput("OutputToPdf");
    ASSERT_EQ(m_pView->GetDocument()->Project().TaskType, QvOutputKind::Pdf);
    const size_t nSheets = m_pView->Sheets().size();
    ASSERT_GT(nSheets, 0u);

    // The preview shows every sheet on a paper of the sheet's own size, all of it printable.
    int nPreviews = 0;
    {
        CModalAnswers answers;
        answers.Expect<DwPreviewView>(
            [&](DwPreviewView& preview)
            {
                ++nPreviews;
                const CPrintPreviewCore& core = preview.Core();
                EXPECT_EQ(core.GetPageCount(), static_cast<int>(nSheets));
                for (int n = 0; n < core.GetPageCount(); ++n)
                {
                    const CPreviewSheet& sheet = core.GetSheet(n);
                    EXPECT_NEAR(sheet.m_size.width(), sheet.m_pPage->PaperAcross(), 1e-6) << n;
                    EXPECT_NEAR(sheet.m_size.height(), sheet.m_pPage->PaperDown(), 1e-6) << n;
                    EXPECT_EQ(sheet.m_margins, QMarginsF()) << n;
                }
                Picture(preview, QStringLiteral("program-pdf-preview-without-printers"));
                preview.close();
                return true;
            });
        Command(57609, answers);
    }
    EXPECT_EQ(nPreviews, 1);

    // The print command writes the invoices' PDF files by the program's own PDF printer, one for each as the
    // PDF settings ask by default.
    const qsizetype nLines = OutputLines().size();
    {
        CModalAnswers answers;
        Command(57607, answers);
    }
    const QStringList files = WrittenFiles(nLines);
    ASSERT_EQ(files.size(), 3) << OutputLines().mid(nLines).join(u'\n').toStdString();
    for (const QString& strFile : files)
        EXPECT_EQ(PdfPages(strFile), 1) << strFile.toStdString();
    EXPECT_EQ(LogRows(1), 3);
    EXPECT_TRUE(Frame().isEnabled());
}

// OFD invoices in a folder with a PDF one, through the whole job as the user runs it: the folder added,
// arranged, written as PDF and PLT files and printed, logged by the OFD files' own digests, the task saved
// and read again, packaged and unpacked.
TEST_F(ProgramOutputTest, OfdInvoicesGoThroughTheWholeJobLikePdfOnes)
{
    Frame().resize(1100, 800);
    Frame().show();
    const QString strIn = m_dir.filePath(QStringLiteral("ofd"));
    QDir().mkpath(strIn);
    QStringList numbers, ofds;
    for (int i = 0; i < 3; ++i)
    {
        numbers << QStringLiteral("2644200000001234567%1").arg(i);
        ofds << QDir(strIn).filePath(QStringLiteral("电子发票%1.ofd").arg(i));
        QFile file(ofds.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(OfdTwins::OfdTwin(OfdTwins::FullInvoice(numbers.back())));
    }
    ASSERT_TRUE(
        PdfFixtures::WriteInvoice(QDir(strIn).filePath(QStringLiteral("纸质.pdf")),
                                  {{QSizeF(210, 148), QStringLiteral("电子发票号码4242"), Qt::red, false}}));

    ASSERT_TRUE(AddFolder(strIn, 4));
    ASSERT_EQ(m_pView->ArrangedWindows().size(), 4u);
    EXPECT_EQ(OutputLines().filter(QStringLiteral("加载成功！")).size(), 4)
        << OutputLines().join(u'\n').toStdString();
    Picture(Frame(), QStringLiteral("program-ofd-arranged"));

    // PDF files, one for each invoice, the OFD ones with their texts as texts.
    qsizetype nLines = OutputLines().size();
    {
        CModalAnswers answers;
        answers.Expect<CSelectOutputTypeDlg>(
            [&](CSelectOutputTypeDlg& dialog)
            {
                dialog.m_pPdf->setChecked(true);
                dialog.accept();
                return true;
            });
        Command(ID_SPLIT_OUTPUT, answers);
    }
    QStringList files = WrittenFiles(nLines);
    ASSERT_EQ(files.size(), 4) << OutputLines().join(u'\n').toStdString();
    QString strTexts;
    for (const QString& strFile : files)
        strTexts += PdfText(strFile);
    for (const QString& strNumber : numbers)
        EXPECT_TRUE(strTexts.contains(strNumber)) << strTexts.toStdString();
    EXPECT_EQ(LogRows(1), 4);

    // PLT files.
    ChooseOutput("OutputToPlt");
    nLines = OutputLines().size();
    {
        CModalAnswers answers;
        Command(57607, answers);
    }
    EXPECT_EQ(WrittenFiles(nLines).size(), 4) << OutputLines().join(u'\n').toStdString();

    // The printer (the daemon serves every test of the suite); the print log knows each OFD file by its own
    // digest.
    ChooseOutput("OutputToPrinter");
    const std::size_t nJobsBefore = Jobs("Office").size();
    {
        CModalAnswers answers;
        Command(57607, answers);
    }
    const std::vector<CupsJob> jobs = Jobs("Office");
    ASSERT_EQ(jobs.size(), nJobsBefore + 1);
    EXPECT_EQ(jobs.back().eState, IPP_JSTATE_COMPLETED);
    const QString strPrinted = PdfText(s_strPrinted);
    for (const QString& strNumber : numbers)
        EXPECT_TRUE(strPrinted.contains(strNumber));
    for (const QString& strOfd : ofds)
        EXPECT_EQ(CLogManager::HashExists(Md5Of(strOfd)), 1) << strOfd.toStdString();

    // Saved as a task file and read again.
    const QString strTask = m_dir.filePath(QStringLiteral("ofd.qzt"));
    {
        CModalAnswers answers;
        answers.Expect<QFileDialog>(
            [&](QFileDialog& dialog)
            {
                auto* pName = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                EXPECT_NE(pName, nullptr);
                if (pName)
                    pName->setText(strTask);
                static_cast<QDialog&>(dialog).accept();
                return true;
            });
        Frame().FindAction(ID_FILE_SAVE_AS)->trigger();
    }
    ASSERT_TRUE(QFileInfo(strTask).isFile());
    std::unique_ptr<CTaskDocument> pReloaded = CreateTaskDocument();
    CReport report;
    ASSERT_TRUE(pReloaded->OnOpenDocument(strTask, report)) << report.nRecords();
    EXPECT_EQ(pReloaded->DocumentCount(), 4);
    EXPECT_EQ(pReloaded->WindowCount(), 4);

    // Packaged with the task's files, and unpacked: the OFD files as they were.
    const QString strPackage = m_dir.filePath(QStringLiteral("ofd-package.zip"));
    Frame().m_fnAskPackageLocation = [&](QWidget*, const QString&) { return strPackage; };
    Frame().m_fnRunPackaging = [&](CProjectPackagingDlg& dialog)
    {
        dialog.accept();
        return dialog.result();
    };
    Frame().FindAction(ID_TASK_PACKAGING)->trigger();
    ASSERT_TRUE(QFileInfo(strPackage).isFile());
    const QString strUnpacked = m_dir.filePath(QStringLiteral("unpacked"));
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-q"), strPackage, QStringLiteral("-d"), strUnpacked});
    ASSERT_TRUE(unzip.waitForFinished(QvTestPatience::kMs));
    ASSERT_EQ(unzip.exitCode(), 0);
    QStringList unpackedDigests;
    QDirIterator it(strUnpacked, {QStringLiteral("*.ofd")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        unpackedDigests << Md5Of(it.next());
    for (const QString& strOfd : ofds)
        EXPECT_TRUE(unpackedDigests.contains(Md5Of(strOfd))) << strOfd.toStdString();
}

// Bad OFD files in a folder: each is a record in the output pane with its reason, a seal that cannot be read
// is a warning on its invoice, which is still read, and the good files are read as ever.
TEST_F(ProgramOutputTest, BadOfdFilesAreRecordsAndTheRestIsRead)
{
    const QString strIn = m_dir.filePath(QStringLiteral("bad-ofd"));
    QDir().mkpath(strIn);
    auto write = [&](const QString& strName, const QByteArray& bytes)
    {
        QFile file(QDir(strIn).filePath(strName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QByteArray good = OfdTwins::OfdTwin(OfdTwins::FullInvoice());
    write(QStringLiteral("好的.ofd"), good);
    write(QStringLiteral("截断.ofd"), good.left(good.size() / 3));
    OfdTwins::Invoice unsealed = OfdTwins::FullInvoice(QStringLiteral("26442000000012340000"));
    unsealed.m_seals = {{QStringLiteral("unknown"), QRectF(150, 95, 30, 30)}};
    write(QStringLiteral("无章.ofd"), OfdTwins::OfdTwin(unsealed));
    CTestZip bomb;
    bomb.Add(QStringLiteral("OFD.xml"),
             "<OFD><DocBody><DocRoot>Doc_0/Document.xml</DocRoot></DocBody></OFD>");
    bomb.Add(QStringLiteral("Doc_0/Document.xml"), QByteArray(70 * 1024 * 1024, ' '));
    write(QStringLiteral("炸弹.ofd"), bomb.Bytes());

    ASSERT_TRUE(AddFolder(strIn, 4));
    EXPECT_EQ(m_pView->ArrangedWindows().size(), 2u);
    const QStringList lines = OutputLines();
    const QString strAll = lines.join(u'\n');
    EXPECT_EQ(lines.filter(QStringLiteral("加载成功！")).size(), 2) << strAll.toStdString();
    EXPECT_TRUE(strAll.contains(CPdfSource::ErrorText(EPdfReadError::OfdDamaged))) << strAll.toStdString();
    EXPECT_TRUE(strAll.contains(CPdfSource::ErrorText(EPdfReadError::OfdTooLarge))) << strAll.toStdString();
    EXPECT_TRUE(strAll.contains(CPdfSource::WarningText(EPdfReadWarning::OfdSealUnreadable)))
        << strAll.toStdString();
}
