// The summary sheet (汇总单) of a task holding re-downloaded invoices, as its user prints it from the window,
// read back from the PDF file by poppler's pdftotext against what 打印统计 › 发票汇总 says of the same task.
#include "corvane/dialogs/task/PrintSumDlg.h"
#include "corvane/frame/CommandIds.h"
#include "corvane/frame/ProgressDialogs.h"
#include "corvane/printing/SummarySheet.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/printflow/ModalAnswers.h"
#include "tests/corvane/printflow/PrintFlowFixture.h"
#include "tests/support/Patience.h"
#include "tests/support/QrInvoicePdf.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

namespace
{
using SummaryTotalsTest = PrintFlowFixture;

// What the first page of a PDF file says, as pdftotext reads it.
QString FirstPageText(const QString& strPdf)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                             QStringLiteral("1"), strPdf, QStringLiteral("-")});
    tool.waitForFinished(QvTestPatience::kMs);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString Captured(const QString& strText, const QString& strPattern)
{
    const QRegularExpressionMatch match = QRegularExpression(strPattern).match(strText);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("<none>");
}
} // namespace

// Six invoices, a red-letter invoice cancelling one of them, and four more files of three of them (downloads
// again with other bytes, a copy): the summary sheet in front of the PDF file counts and sums each invoice
// once, as 打印统计 › 发票汇总 does for the task, and says how many files it left out.
TEST_F(SummaryTotalsTest, TheSummarySheetCountsAndSumsAsThePrintStatisticsOfTheTask)
{
    const QString strIn = m_dir.filePath(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(strIn));
    QStringList paths;
    const auto write = [&](const QString& strName, const QrInvoice& invoice)
    {
        paths << QDir(strIn).filePath(strName);
        return QrInvoicePdf::Write(paths.back(), invoice);
    };
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(write(QStringLiteral("%1.pdf").arg(i), QrInvoicePdf::Varied(i)));
    QrInvoice red = QrInvoicePdf::Varied(41);
    red.m_identity.m_nAmountCents = -QrInvoicePdf::Varied(2).m_identity.m_nAmountCents;
    red.m_identity.m_bRedLetter = true;
    red.m_identity.m_strCancelledCode = QrInvoicePdf::Varied(2).m_identity.m_strCode;
    red.m_identity.m_strCancelledNumber = QrInvoicePdf::Varied(2).m_identity.m_strNumber;
    ASSERT_TRUE(write(QStringLiteral("red.pdf"), red));
    for (const auto& [n, nDownload] : {std::pair{0, 2}, std::pair{0, 3}, std::pair{2, 2}})
    {
        QrInvoice again = QrInvoicePdf::Varied(n);
        again.m_nDownload = nDownload;
        again.m_strProducer = QStringLiteral("Invoice Platform 2.3");
        ASSERT_TRUE(write(QStringLiteral("%1 (%2).pdf").arg(n).arg(nDownload), again));
    }
    paths << QDir(strIn).filePath(QStringLiteral("4 copy.pdf"));
    ASSERT_TRUE(QFile::copy(QDir(strIn).filePath(QStringLiteral("4.pdf")), paths.back()));

    Frame().OnDropFiles(paths);
    ASSERT_TRUE(WaitForIntake(Frame()));
    CPressyardDoc& doc = *m_pView->GetDocument();
    ASSERT_EQ(doc.Project().DrawingDocList.size(), static_cast<size_t>(paths.size()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.PendingInvoiceIdentities() == 0; }, QvTestPatience::kMs));

    // 打印统计 › 发票汇总 of the current task, from the menu.
    QString strCount, strAmount;
    {
        CModalAnswers answers;
        answers.Expect<CPrintSumDlg>(
            [&](CPrintSumDlg& dialog)
            {
                dialog.m_pTotals->click();
                dialog.m_pTotalsSource->setCurrentIndex(1);
                emit dialog.m_pTotalsSource->activated(1);
                if (dialog.m_pSummary->topLevelItemCount() >= 2)
                {
                    strCount = dialog.m_pSummary->topLevelItem(0)->text(1);
                    strAmount = dialog.m_pSummary->topLevelItem(1)->text(1);
                }
                dialog.show();
                QApplication::processEvents();
                dialog.grab().save(PictureFolder() + QStringLiteral("/summary-totals-of-task.png"));
                dialog.accept();
                return true;
            });
        Frame().UpdateCommandStates();
        Frame().FindAction(ID_PRINT_STATISTICS)->trigger();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return answers.IsDone() && !QApplication::activeModalWidget(); }, QvTestPatience::kMs));
    }
    // Seven invoices, the red-letter one netting out the one it cancels.
    int64_t nTotal = 0;
    for (int i = 0; i < 6; ++i)
        nTotal += QrInvoicePdf::Varied(i).m_identity.m_nAmountCents;
    nTotal += red.m_identity.m_nAmountCents;
    ASSERT_EQ(strCount, QStringLiteral("7"));
    ASSERT_EQ(strAmount, CSummarySheet::AmountText(nTotal));

    MakePdfTask(true);
    {
        // Nobody looks at the output folder here.
        QvSmartPtr<CPdfConvertConfig> pdf(
            doc.Project().PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(pdf);
        pdf->m_bAutoOpenPDFFilePath = 0;
        QvSmartPtr<CPrintSettingConfig> print(
            doc.Project().PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(print);
        print->m_bSummarySheet = 1;
    }
    RunPrint([] {});
    ASSERT_EQ(OutputFiles().size(), 1) << OutputLines().join(u'\n').toStdString();
    const QString strSummary = FirstPageText(QDir(m_strOut).filePath(OutputFiles().front()));
    SCOPED_TRACE(strSummary.toStdString());
    EXPECT_EQ(Captured(strSummary, QStringLiteral("发票张数：(\\d+)")), strCount);
    EXPECT_EQ(Captured(strSummary, QStringLiteral("金额合计：(-?\\d+\\.\\d\\d) 元")), strAmount);
    EXPECT_EQ(Captured(strSummary, QStringLiteral("另有重复文件 (\\d+) 份")), QStringLiteral("4"));
    EXPECT_EQ(strSummary.count(QStringLiteral(" ×")), 3);
}

// A user prints five invoices with their summary to one PDF file and, while the file is composed, the file of
// one already drawn is deleted: the summary in the file counts and sums the four on paper and names the one
// left out on a line of its own, as pdftotext reads it.
TEST_F(SummaryTotalsTest, TheSummarySpeaksForTheInvoicesThatWentOut)
{
    std::vector<QrInvoice> invoices;
    QStringList paths;
    for (int i = 0; i < 5; ++i)
    {
        invoices.push_back(QrInvoicePdf::Varied(i));
        paths << m_dir.filePath(QStringLiteral("invoice-%1.pdf").arg(i));
        ASSERT_TRUE(QrInvoicePdf::Write(paths.back(), invoices.back()));
    }
    Frame().OnDropFiles(paths);
    ASSERT_TRUE(WaitForIntake(Frame()));
    CPressyardDoc& doc = *m_pView->GetDocument();
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.PendingInvoiceIdentities() == 0; }, QvTestPatience::kMs));
    MakePdfTask(true);
    {
        QvSmartPtr<CPdfConvertConfig> pdf(
            doc.Project().PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(pdf);
        pdf->m_bAutoOpenPDFFilePath = 0;
        QvSmartPtr<CPrintSettingConfig> print(
            doc.Project().PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(print);
        print->m_bSummarySheet = 1;
    }
    // The export progress shows each window's label once it is drawn: the first one drawn goes.
    QString strGone;
    RunPrint(
        [&]
        {
            CExportProgressDlg* pDialog = Frame().ExportProgressDialog();
            if (strGone.isEmpty() && pDialog && !pDialog->FileLabel()->text().isEmpty())
            {
                strGone = pDialog->FileLabel()->text();
                EXPECT_TRUE(QFile::remove(m_dir.filePath(strGone + QStringLiteral(".pdf"))))
                    << strGone.toStdString();
            }
        });
    ASSERT_FALSE(strGone.isEmpty());
    const int nGone = paths.indexOf(m_dir.filePath(strGone + QStringLiteral(".pdf")));
    ASSERT_GE(nGone, 0) << strGone.toStdString();
    ASSERT_EQ(OutputFiles().size(), 1) << OutputLines().join(u'\n').toStdString();
    EXPECT_TRUE(OutputLines().join(u'\n').contains(QStringLiteral("排版后文件已被删除")))
        << OutputLines().join(u'\n').toStdString();

    const QString strSummary = FirstPageText(QDir(m_strOut).filePath(OutputFiles().front()));
    SCOPED_TRACE(strSummary.toStdString());
    int64_t nTotal = 0;
    for (int i = 0; i < 5; ++i)
        nTotal += i == nGone ? 0 : invoices[static_cast<std::size_t>(i)].m_identity.m_nAmountCents;
    EXPECT_EQ(Captured(strSummary, QStringLiteral("发票张数：(\\d+)")), QStringLiteral("4"));
    EXPECT_EQ(Captured(strSummary, QStringLiteral("金额合计：(-?\\d+\\.\\d\\d) 元")),
              CSummarySheet::AmountText(nTotal));
    const QString strNumber = invoices[static_cast<std::size_t>(nGone)].m_identity.m_strNumber;
    EXPECT_EQ(Captured(strSummary, QStringLiteral("未能输出、不计入张数和合计的发票 1 张：\\s*(\\d+)")),
              strNumber);
    // Named there only, not among the numbers of the invoices on paper.
    EXPECT_EQ(strSummary.count(QRegularExpression(QStringLiteral("(?<![0-9])%1(?![0-9])").arg(strNumber))),
              1);
}

// A user prints five invoices with their summary, one PDF file a sheet (each a job of its own), after the file
// of the last one was deleted: the summary in front of the first file counts and sums the four on paper and
// names the one left out, although the job that leaves it out is not the summary's.
TEST_F(SummaryTotalsTest, TheSummarySpeaksForWhatEveryJobPutsOut)
{
    std::vector<QrInvoice> invoices;
    QStringList paths;
    for (int i = 0; i < 5; ++i)
    {
        invoices.push_back(QrInvoicePdf::Varied(i));
        paths << m_dir.filePath(QStringLiteral("invoice-%1.pdf").arg(i));
        ASSERT_TRUE(QrInvoicePdf::Write(paths.back(), invoices.back()));
    }
    Frame().OnDropFiles(paths);
    ASSERT_TRUE(WaitForIntake(Frame()));
    CPressyardDoc& doc = *m_pView->GetDocument();
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.PendingInvoiceIdentities() == 0; }, QvTestPatience::kMs));
    MakePdfTask(false);
    {
        QvSmartPtr<CPdfConvertConfig> pdf(
            doc.Project().PdfConvertConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(pdf);
        pdf->m_bAutoOpenPDFFilePath = 0;
        QvSmartPtr<CPrintSettingConfig> print(
            doc.Project().PrintSettingConfig().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(print);
        print->m_bSummarySheet = 1;
    }
    const int nGone = 4;
    ASSERT_TRUE(QFile::remove(paths[nGone]));
    RunPrint([] {});
    const QStringList files = OutputFiles();
    ASSERT_GE(files.size(), 2) << OutputLines().join(u'\n').toStdString();
    EXPECT_TRUE(OutputLines().join(u'\n').contains(QStringLiteral("排版后文件已被删除")))
        << OutputLines().join(u'\n').toStdString();

    // The summary is in front of the first job's file, and in no other.
    QString strSummary;
    for (const QString& strFile : files)
    {
        const QString strText = FirstPageText(QDir(m_strOut).filePath(strFile));
        if (strText.contains(QStringLiteral("发票张数")))
        {
            EXPECT_TRUE(strSummary.isEmpty()) << strFile.toStdString();
            strSummary = strText;
        }
    }
    SCOPED_TRACE(strSummary.toStdString());
    int64_t nTotal = 0;
    for (int i = 0; i < 5; ++i)
        nTotal += i == nGone ? 0 : invoices[static_cast<std::size_t>(i)].m_identity.m_nAmountCents;
    EXPECT_EQ(Captured(strSummary, QStringLiteral("发票张数：(\\d+)")), QStringLiteral("4"));
    EXPECT_EQ(Captured(strSummary, QStringLiteral("金额合计：(-?\\d+\\.\\d\\d) 元")),
              CSummarySheet::AmountText(nTotal));
    const QString strNumber = invoices[static_cast<std::size_t>(nGone)].m_identity.m_strNumber;
    EXPECT_EQ(Captured(strSummary, QStringLiteral("未能输出、不计入张数和合计的发票 1 张：\\s*(\\d+)")),
              strNumber);
}
