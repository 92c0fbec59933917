#include "quillstone/reader/PdfSource.h"
#include "resources/TextIds.h"
#include "tests/corvane/output/OutputTestSupport.h"
#include "tests/corvane/output/PassTestSupport.h"
#include "tests/corvane/output/PlotReader.h"
#include "tests/quillstone/WildPdfFixtures.h"
#include "tests/support/Patience.h"
#include "tests/support/PdfTexts.h"
#include "tests/support/TmpfsMount.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace
{
const std::vector<QSizeF> kMixed = {QSizeF(210, 148), QSizeF(148, 210), QSizeF(240, 140), QSizeF(190, 95)};

class PrintingPassTest : public PassTestBase
{
protected:
    QStringList Outputs(const QString& strFilter) const
    {
        QStringList files = QDir(m_strOut).entryList({strFilter}, QDir::Files);
        files.sort();
        return files;
    }
    void InvoiceLeftOut(const QString& strPath, int nCode, const QString& strReason) override
    {
        m_leftOut.push_back({strPath, nCode, strReason});
    }
    void SheetLeftOut(const CPrintPage* pSheet) override { m_sheetsLeftOut.insert(pSheet); }

    struct LeftOut
    {
        QString m_strPath;
        int m_nCode = 0;
        QString m_strReason;
    };
    std::vector<LeftOut> m_leftOut;
    std::set<const CPrintPage*> m_sheetsLeftOut;
};

// What may keep an invoice's page from going out as it stands, and where it is printed to.
struct LeftOutCase
{
    const char* m_pszName;
    enum EOutput
    {
        ePdfFiles,
        eOnePdf,
        ePltFiles,
    } m_eOutput;
    int m_nColour;
    QByteArray m_bytes; // the invoice's own, or empty for an ordinary one
    int m_nDrawMs;
    std::function<bool(const QString&)> m_fnAfterIntake; // done to its file after the intake
    const char16_t* m_pszWhy;
};

class LeftOutPassTest : public PrintingPassTest, public ::testing::WithParamInterface<LeftOutCase>
{
protected:
    WildPdf::CBoundsScope m_bounds;
};
} // namespace

TEST_F(PrintingPassTest, PdfTaskGivesOneNamedFilePerSheetWithEveryInvoicePlacedAndLogged)
{
    AddInvoices(20, kMixed);
    m_pDoc->Project().TaskType = 1;
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    const std::size_t nSheets = m_pages.size();
    ASSERT_GE(nSheets, 1u);
    const std::size_t nLogged = Logged().size();

    CPrintingPass(*this, m_report).OnFilePrint();
    EXPECT_EQ(m_nPosted, 1);
    EXPECT_EQ(m_nArranged, 1);
    const QStringList files = Outputs(QStringLiteral("*.PDF"));
    ASSERT_EQ(static_cast<std::size_t>(files.size()), nSheets) << files.join(' ').toStdString();
    // The records: one success line per file, nothing else.
    EXPECT_EQ(Codes(), std::vector<int>(nSheets, -1));
    EXPECT_EQ(Logged().size() - nLogged, 20u);
    EXPECT_TRUE(QDir(m_files.filePath(QStringLiteral("tmp"))).entryList(QDir::Files).isEmpty());
    // The task knows what it wrote, for its package.
    QStringList written = m_pDoc->Project().m_arrPdfOutputFiles;
    for (QString& strPath : written)
        strPath = QFileInfo(strPath).fileName();
    written.sort();
    EXPECT_EQ(written, files);

    // Every invoice's text can be found in the output, in the file named after its sheet's first invoice.
    QString strAll;
    for (const QString& strFile : files)
    {
        CPdfSource source;
        ASSERT_EQ(source.Open(QDir(m_strOut).filePath(strFile)), EPdfReadError::None)
            << strFile.toStdString();
        for (int p = 0; p < source.GetPageCount(); ++p)
            for (const PdfTextBox& box : source.GetPageTexts(p))
                strAll += box.m_strText;
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(strAll.contains(QStringLiteral("电子发票号码%1").arg(1000 + i))) << i;
    EXPECT_TRUE(files.contains(QStringLiteral("发票00.pdf.PDF")) ||
                files.contains(QStringLiteral("发票00.PDF")))
        << files.join(' ').toStdString();
}

// An invoice removed or replaced while its task prints, after its page was drawn: the task's file holds
// every other invoice, the report names the file, and only the invoices in the file are logged as printed.
TEST_F(PrintingPassTest, AnInvoiceChangedWhileItsTaskPrintsIsLeftOutAndNotLogged)
{
    m_pDoc->Project().TaskType = 1;
    m_pdf->m_nTaskToPDFOption = 1;
    const std::vector<InvoiceFileChange> changes =
        InvoiceFileChanges(m_files.filePath(QStringLiteral("发票02.pdf")), kMixed[2]);
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.name);
        m_report.Empty();
        // The invoices as they were, read anew.
        m_windows.clear();
        AddInvoices(4, kMixed);
        const QString strVictim = m_paths[2];
        QDir(m_strOut).removeRecursively();
        QDir().mkpath(m_strOut);
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        const std::size_t nLogged = Logged().size();
        int nChanged = 0;
        m_fnOnWindowPrinted = [&](const QString& strLabel)
        {
            if (strLabel == QStringLiteral("发票02"))
                nChanged += c.change() ? 1 : 0;
        };
        CPrintingPass(*this, m_report).OnFilePrint();
        m_fnOnWindowPrinted = nullptr;
        EXPECT_EQ(nChanged, 1);

        const QStringList files = Outputs(QStringLiteral("*.PDF"));
        ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
        EXPECT_EQ(Codes(), (std::vector<int>{17, -1}));
        EXPECT_EQ(m_report.recordDesc(0),
                  QStringLiteral("发票02.pdf:   第1页无法输出，整张发票未打印（%1）").arg(c.why));
        EXPECT_EQ(m_report.recordUserMessage2(0), strVictim);
        const QString strTexts = PdfFileTexts(QDir(m_strOut).filePath(files.front()));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(strTexts.contains(QStringLiteral("电子发票号码%1").arg(1000 + i)), i != 2) << i;
        EXPECT_FALSE(strTexts.contains(QStringLiteral("替换的发票")));

        const CLogManager::EventList events = Logged();
        ASSERT_EQ(events.size() - nLogged, 3u);
        QStringList logged;
        for (std::size_t i = nLogged; i < events.size(); ++i)
            logged << events[i]->GetDrawingData()->m_strFullPath;
        logged.sort();
        EXPECT_EQ(logged, (QStringList{m_paths[0], m_paths[1], m_paths[3]}));
    }
}

// An invoice whose page cannot go out as it stands costs only itself, in each kind of output: the sheets go
// out without it, and a sheet that held nothing else does not go out at all, so that no sheet goes out blank;
// it is said once, with the page and why, the host hears of it and of each sheet that went nowhere, and the
// print log has a row for each other page and none for it.
TEST_P(LeftOutPassTest, AnInvoiceWhosePageCannotGoOutIsLeftOutWholeAndNoSheetGoesOutBlank)
{
    const LeftOutCase& c = GetParam();
    if (c.m_nDrawMs > 0)
        WildPdf::CBoundsScope::Set(c.m_nDrawMs, PdfBounds().m_nDrawBytes);
    std::map<int, QByteArray> own;
    if (!c.m_bytes.isEmpty())
        own[2] = c.m_bytes;
    AddInvoices(4, kMixed, own);
    const QString strVictim = m_paths[2];
    const CInforDbObjectID victim = *std::next(m_windows.begin(), 2);
    if (c.m_fnAfterIntake)
    {
        ASSERT_TRUE(c.m_fnAfterIntake(strVictim));
    }
    if (c.m_eOutput == LeftOutCase::ePltFiles)
    {
        m_print->m_bPrintToPltFile = 1;
        m_print->m_nPrintPrecision = 10;
        m_print->m_nColorMode = c.m_nColour;
    }
    else
    {
        m_pDoc->Project().TaskType = 1;
        m_pdf->m_nTaskToPDFOption = c.m_eOutput == LeftOutCase::eOnePdf ? 1 : 0;
        m_pdf->m_nColorMode = c.m_nColour;
    }
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    // The sheets that hold nothing but the victim's page.
    std::set<const CPrintPage*> alone;
    for (const auto& pPage : m_pages)
    {
        std::vector<CInforDbObjectID> windows;
        for (const CPrintPageRow* pRow : pPage->m_rows)
            windows.insert(windows.end(), pRow->m_windows.begin(), pRow->m_windows.end());
        if (windows.size() == 1 && windows.front() == victim)
            alone.insert(pPage.get());
    }
    const std::size_t nSheets = m_pages.size();
    const std::size_t nLogged = Logged().size();

    CPrintingPass(*this, m_report).OnFilePrint();

    ASSERT_EQ(m_leftOut.size(), 1u);
    EXPECT_EQ(m_leftOut[0].m_strPath, strVictim);
    EXPECT_EQ(m_leftOut[0].m_nCode, QvCode::ErrorExportFile);
    const QString strSaid = QStringLiteral("发票02.pdf:   第1页无法输出，整张发票未打印（");
    EXPECT_TRUE(m_leftOut[0].m_strReason.startsWith(strSaid)) << m_leftOut[0].m_strReason.toStdString();
    if (c.m_pszWhy)
    {
        EXPECT_TRUE(m_leftOut[0].m_strReason.contains(QString::fromUtf16(c.m_pszWhy)))
            << m_leftOut[0].m_strReason.toStdString();
    }
    EXPECT_EQ(m_sheetsLeftOut, alone);
    int nSaid = 0;
    for (unsigned i = 0; i < m_report.nRecords(); ++i)
    {
        if (m_report.recordDesc(i).startsWith(strSaid))
        {
            ++nSaid;
            EXPECT_EQ(m_report.recordCode(i), QvCode::ErrorExportFile);
            EXPECT_EQ(m_report.recordUserMessage2(i), strVictim);
        }
    }
    EXPECT_EQ(nSaid, 1);

    // What was written, read back: every sheet but those that held only the victim, each with its ink.
    const std::size_t nWritten = nSheets - alone.size();
    if (c.m_eOutput == LeftOutCase::ePltFiles)
    {
        const QStringList files = Outputs(QStringLiteral("*.PLT"));
        ASSERT_EQ(static_cast<std::size_t>(files.size()), nWritten) << files.join(' ').toStdString();
        for (const QString& strFile : files)
        {
            QFile file(QDir(m_strOut).filePath(strFile));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const PlotReader::Plot plot = PlotReader::Read(file.readAll(), 1.0);
            ASSERT_EQ(plot.pages.size(), 1u) << strFile.toStdString() << plot.strError.toStdString();
            const QImage& image = plot.pages[0].image;
            int nInk = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    nInk += qGray(image.pixel(x, y)) < 200 ? 1 : 0;
            EXPECT_GT(nInk, 0) << strFile.toStdString();
        }
    }
    else
    {
        const QStringList files = Outputs(QStringLiteral("*.PDF"));
        ASSERT_EQ(static_cast<std::size_t>(files.size()),
                  c.m_eOutput == LeftOutCase::eOnePdf ? 1u : nWritten);
        int nPages = 0;
        QString strTexts;
        for (const QString& strFile : files)
        {
            int nFilePages = 0;
            strTexts += PdfFileTexts(QDir(m_strOut).filePath(strFile), &nFilePages);
            nPages += nFilePages;
        }
        EXPECT_EQ(static_cast<std::size_t>(nPages), nWritten);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(strTexts.contains(QStringLiteral("电子发票号码%1").arg(1000 + i)), i != 2) << i;
        EXPECT_FALSE(strTexts.contains(QStringLiteral("BOMB")));
        EXPECT_FALSE(strTexts.contains(QStringLiteral("替换的发票")));
    }
    const CLogManager::EventList events = Logged();
    ASSERT_EQ(events.size() - nLogged, 3u);
    for (std::size_t i = nLogged; i < events.size(); ++i)
        EXPECT_NE(events[i]->GetDrawingData()->m_strFullPath, strVictim);
}

INSTANTIATE_TEST_SUITE_P(
    , LeftOutPassTest,
    ::testing::Values(
        // Grey output recolours it in a worker past the bound, then draws it past the bound again. The bound
        // holds for the other invoices too: each side of it is ten times off, as they are recoloured in a
        // few milliseconds of processor time on a busy machine, and the bomb takes a second to either.
        LeftOutCase{"content-stream bomb, black and white, one PDF file",
                    LeftOutCase::eOnePdf,
                    QvColorMode::BlackWhite,
                    WildPdf::ContentBomb(24 * 1024 * 1024, "0 0 m 1 1 l "),
                    100,
                    {},
                    u"绘制超时"},
        // It cannot be recoloured, and drawing it would take gigabytes.
        LeftOutCase{"image bomb, black and white, PDF files",
                    LeftOutCase::ePdfFiles,
                    QvColorMode::BlackWhite,
                    WildPdf::DrawnAsPictureInGrey("BOMB", 200000),
                    0,
                    {},
                    nullptr},
        LeftOutCase{"image bomb, PLT files",
                    LeftOutCase::ePltFiles,
                    QvColorMode::Colour,
                    WildPdf::Jbig2Bomb(200000, 200000),
                    0,
                    {},
                    nullptr},
        LeftOutCase{"removed after the intake, colour, PDF files",
                    LeftOutCase::ePdfFiles,
                    QvColorMode::Colour,
                    {},
                    0,
                    [](const QString& strPath) { return QFile::remove(strPath); },
                    u"排版后文件已被删除"},
        LeftOutCase{"written over after the intake, grey, one PDF file",
                    LeftOutCase::eOnePdf,
                    QvColorMode::Grey,
                    {},
                    0,
                    [](const QString& strPath) {
                        return PdfFixtures::WriteInvoice(
                            strPath, {{QSizeF(240, 140), QStringLiteral("替换的发票"), Qt::green}});
                    },
                    u"排版后文件已被更改"},
        LeftOutCase{"removed after the intake, PLT files",
                    LeftOutCase::ePltFiles,
                    QvColorMode::Grey,
                    {},
                    0,
                    [](const QString& strPath) { return QFile::remove(strPath); },
                    u"排版后文件已被删除"}),
    [](const ::testing::TestParamInfo<LeftOutCase>& info) { return "Case" + std::to_string(info.index); });

// A print to a queue in several jobs, one a sheet, with its summary, and the file of the last job's invoice
// removed after the arrangement: the first job's document, as the queue took it and pdftotext reads it,
// counts only the invoices that went out and names the one left out, whose job never reaches the queue.
TEST_F(PrintingPassTest, TheSummaryInFrontOfTheFirstJobCountsWhatTheLaterJobsPutOut)
{
    AddInvoices(3, {QSizeF(210, 297)});
    QvPrinterInfo office;
    office.strName = "Office";
    office.media = {{"iso_a4_210x297mm", 21000, 29700, 500, 500, 500, 500}};
    office.defaultMedia = office.media[0];
    m_pSpooler->printers["Office"] = office;
    m_print->m_strPrinterName = QStringLiteral("Office");
    // Roll paper cut after each invoice: each sheet is a job of its own.
    m_print->m_nMediaType = 0;
    m_print->m_nPaperLengthLimit = 300;
    m_print->m_bSummarySheet = 1;
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    ASSERT_EQ(m_pages.size(), 3u);
    ASSERT_TRUE(QFile::remove(m_paths[2]));

    CPrintingPass pass(*this, m_report);
    pass.OnFilePrint();
    m_print->m_bSummarySheet = 0;
    ASSERT_EQ(m_leftOut.size(), 1u);
    EXPECT_EQ(m_leftOut[0].m_strPath, m_paths[2]);
    EXPECT_EQ(pass.GetSummarySheets(), 1);
    ASSERT_EQ(m_pSpooler->jobs.size(), 2u);
    QTemporaryDir dir;
    const QString strFirst = dir.filePath(QStringLiteral("first.pdf"));
    {
        QFile file(strFirst);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(m_pSpooler->jobs.begin()->second.document);
    }
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), strFirst,
                QStringLiteral("-")});
    ASSERT_TRUE(tool.waitForFinished(QvTestPatience::kMs));
    const QString strSummary = QString::fromUtf8(tool.readAllStandardOutput());
    SCOPED_TRACE(strSummary.toStdString());
    EXPECT_TRUE(strSummary.contains(QStringLiteral("发票张数：2")));
    const QRegularExpressionMatch leftOut =
        QRegularExpression(QStringLiteral("未能输出、不计入张数和合计的发票 1 张：\\s*(\\S+)")).match(strSummary);
    ASSERT_TRUE(leftOut.hasMatch());
    EXPECT_EQ(leftOut.captured(1), QFileInfo(m_paths[2]).fileName());
}

// The pages of one file share one time, so that a file of many costly pages cannot hold the batch for its
// pages' bound each: once its first page has spent it, the next page is not drawn, the whole invoice is left
// out with why, and the other invoices go out.
TEST_F(PrintingPassTest, AFileWhosePagesSpendTheirSharedTimeIsLeftOutWhileTheOthersGoOut)
{
    WildPdf::CBoundsScope scope;
    AddInvoices(3, kMixed);
    // In black and white each of its pages is drawn as a picture, in about a second of processor time. The
    // time bounds the others' recolouring too, which takes a few milliseconds on a busy machine.
    const QString strMany = m_files.filePath(QStringLiteral("多页.pdf"));
    ASSERT_TRUE(WildPdf::Write(strMany, WildPdf::ManyPages(4, "MANY", false, true, 4 * 1024 * 1024)));
    PdfBounds bounds = CPdfSource::GetBounds();
    bounds.m_nFileDrawMs = 100;
    CPdfSource::SetBounds(bounds);
    CKestrinContex context;
    const std::vector<CInforDbObjectID> many = CSheetRun(m_pDoc->Project()).AddFiles({strMany}, context);
    ASSERT_EQ(many.size(), 4u);
    m_windows.insert(m_windows.end(), many.begin(), many.end());
    m_pDoc->Project().TaskType = 1;
    m_pdf->m_nTaskToPDFOption = 1;
    m_pdf->m_nColorMode = QvColorMode::BlackWhite;
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    const std::size_t nLogged = Logged().size();

    CPrintingPass(*this, m_report).OnFilePrint();
    scope.Restore();

    ASSERT_EQ(m_leftOut.size(), 1u);
    EXPECT_EQ(m_leftOut[0].m_strPath, strMany);
    EXPECT_EQ(m_leftOut[0].m_strReason,
              QStringLiteral("多页.pdf:   第2页无法输出，整张发票未打印（文件各页的绘制超过1秒）"));
    const QStringList files = Outputs(QStringLiteral("*.PDF"));
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const QString strTexts = PdfFileTexts(QDir(m_strOut).filePath(files.front()));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(strTexts.contains(QStringLiteral("电子发票号码%1").arg(1000 + i))) << i;
    EXPECT_FALSE(strTexts.contains(QStringLiteral("MANY")));
    QStringList logged;
    for (std::size_t i = nLogged; i < Logged().size(); ++i)
        logged << Logged()[i]->GetDrawingData()->m_strFullPath;
    logged.sort();
    EXPECT_EQ(logged, (QStringList{m_paths[0], m_paths[1], m_paths[2]}));
}

namespace
{
// An invoice of two pages on two sheets whose second page cannot go out, where it is printed to, and what is
// said of it after "第2页无法输出，".
struct PartlyOutCase
{
    const char* m_pszName;
    LeftOutCase::EOutput m_eOutput;
    const char16_t* m_pszSaid;
    bool m_bFirstPageOut;
};

class PartlyOutPassTest : public PrintingPassTest, public ::testing::WithParamInterface<PartlyOutCase>
{
};

// The text of a PDF file as poppler's pdftotext reads it.
QString PdfToText(const QString& strPath)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {strPath, QStringLiteral("-")});
    if (!tool.waitForFinished(QvTestPatience::kMs) || tool.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    // Its fonts give some characters as their compatibility forms (a radical for 子).
    return QString::fromUtf8(tool.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}
} // namespace

// Where each sheet is a job of its own, the sheet with the invoice's first page went out before its second
// page was met: what is said of the invoice names the page that went out, the print log keeps its row, and
// nothing else of the invoice goes out. Into one file the invoice is left out whole, as before.
TEST_P(PartlyOutPassTest, AnInvoiceLeftOutAfterSomeOfItsPagesWentOutIsSaidWithThosePages)
{
    const PartlyOutCase& c = GetParam();
    AddInvoices(3, kMixed);
    // Its pages too large to share a sheet.
    const QString strTwo = m_files.filePath(QStringLiteral("两页.pdf"));
    ASSERT_TRUE(WildPdf::Write(strTwo, WildPdf::PlainThenBomb("FIRSTPAGE", "BOMB", 200000, "[0 0 500 500]")));
    CKestrinContex context;
    const std::vector<CInforDbObjectID> two = CSheetRun(m_pDoc->Project()).AddFiles({strTwo}, context);
    ASSERT_EQ(two.size(), 2u);
    m_windows.insert(m_windows.end(), two.begin(), two.end());
    if (c.m_eOutput == LeftOutCase::ePltFiles)
    {
        m_print->m_bPrintToPltFile = 1;
        m_print->m_nPrintPrecision = 10;
        m_print->m_nColorMode = QvColorMode::BlackWhite;
    }
    else
    {
        m_pDoc->Project().TaskType = 1;
        m_pdf->m_nTaskToPDFOption = c.m_eOutput == LeftOutCase::eOnePdf ? 1 : 0;
        m_pdf->m_nColorMode = QvColorMode::BlackWhite;
    }
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    const auto sheetOf = [&](const CInforDbObjectID& id)
    {
        int nSheet = 0;
        for (const auto& pPage : m_pages)
        {
            for (const CPrintPageRow* pRow : pPage->m_rows)
                if (std::find(pRow->m_windows.begin(), pRow->m_windows.end(), id) != pRow->m_windows.end())
                    return nSheet;
            ++nSheet;
        }
        return -1;
    };
    ASSERT_GE(sheetOf(two[0]), 0);
    ASSERT_LT(sheetOf(two[0]), sheetOf(two[1]));
    const std::size_t nLogged = Logged().size();

    CPrintingPass(*this, m_report).OnFilePrint();

    const QString strSaid = QStringLiteral("两页.pdf:   第2页无法输出，") + QString::fromUtf16(c.m_pszSaid);
    ASSERT_EQ(m_leftOut.size(), 1u);
    EXPECT_EQ(m_leftOut[0].m_strPath, strTwo);
    EXPECT_EQ(m_leftOut[0].m_nCode, QvCode::ErrorExportFile);
    EXPECT_TRUE(m_leftOut[0].m_strReason.startsWith(strSaid)) << m_leftOut[0].m_strReason.toStdString();
    // The pane says it once, in the same words.
    int nSaid = 0;
    for (unsigned i = 0; i < m_report.nRecords(); ++i)
    {
        if (m_report.recordDesc(i).startsWith(QStringLiteral("两页.pdf:   第2页无法输出")))
        {
            ++nSaid;
            EXPECT_EQ(m_report.recordDesc(i), m_leftOut[0].m_strReason);
        }
    }
    EXPECT_EQ(nSaid, 1);

    // What went out, read back: the first page where it went out, never the second.
    if (c.m_eOutput == LeftOutCase::ePltFiles)
    {
        EXPECT_EQ(static_cast<std::size_t>(Outputs(QStringLiteral("*.PLT")).size()),
                  m_pages.size() - m_sheetsLeftOut.size());
    }
    else
    {
        QString strTexts;
        for (const QString& strFile : Outputs(QStringLiteral("*.PDF")))
            strTexts += PdfToText(QDir(m_strOut).filePath(strFile));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(strTexts.contains(QStringLiteral("电子发票号码%1").arg(1000 + i))) << i;
        EXPECT_EQ(strTexts.contains(QStringLiteral("FIRSTPAGE")), c.m_bFirstPageOut)
            << strTexts.toStdString();
        EXPECT_FALSE(strTexts.contains(QStringLiteral("BOMB")));
    }
    // The print log: a row for each page that went out.
    QStringList logged;
    for (std::size_t i = nLogged; i < Logged().size(); ++i)
        logged << Logged()[i]->GetDrawingData()->m_strFullPath;
    logged.sort();
    QStringList expected{m_paths[0], m_paths[1], m_paths[2]};
    if (c.m_bFirstPageOut)
        expected << strTwo;
    expected.sort();
    EXPECT_EQ(logged, expected);
}

INSTANTIATE_TEST_SUITE_P(
    , PartlyOutPassTest,
    ::testing::Values(
        PartlyOutCase{"PLT files", LeftOutCase::ePltFiles, u"发票已打印第1页，其余各页未打印（", true},
        PartlyOutCase{"PDF files", LeftOutCase::ePdfFiles, u"发票已打印第1页，其余各页未打印（", true},
        PartlyOutCase{"one PDF file", LeftOutCase::eOnePdf, u"整张发票未打印（", false}),
    [](const ::testing::TestParamInfo<PartlyOutCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(PrintingPassTest, PltTaskWritesPlotsThatHp2xxDrawsAtTheSheetsSize)
{
    AddInvoices(4, kMixed);
    m_print->m_bPrintToPltFile = 1;
    m_print->m_nPrintPrecision = 10;
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    CPrintingPass(*this, m_report).OnFilePrint();
    const QStringList files = Outputs(QStringLiteral("*.PLT"));
    ASSERT_EQ(static_cast<std::size_t>(files.size()), m_pages.size());
    EXPECT_EQ(m_nPosted, 1);
    if (QStandardPaths::findExecutable(QStringLiteral("hp2xx")).isEmpty())
        GTEST_SKIP() << "hp2xx is not installed";
    auto it = m_pages.begin();
    for (const QString& strFile : files)
    {
        SCOPED_TRACE(strFile.toStdString());
        // hp2xx knows no raster transfers: they are counted (one picture per invoice) and left out.
        QFile plt(QDir(m_strOut).filePath(strFile));
        ASSERT_TRUE(plt.open(QIODevice::ReadOnly));
        QByteArray bytes = plt.readAll();
        int nPictures = 0;
        for (qsizetype nAt = bytes.indexOf("\x1b%1A"); nAt >= 0; nAt = bytes.indexOf("\x1b%1A"), ++nPictures)
            bytes.remove(nAt, bytes.indexOf("\x1b%0B", nAt) + 4 - nAt);
        const CPrintPage& page = **it++;
        int nWindows = 0;
        for (const CPrintPageRow* pRow : page.m_rows)
            nWindows += static_cast<int>(pRow->m_windows.size());
        EXPECT_GE(nPictures, nWindows);
        const QString strVector = m_files.filePath(strFile + QStringLiteral(".hpgl"));
        QFile vector(strVector);
        ASSERT_TRUE(vector.open(QIODevice::WriteOnly));
        vector.write(bytes);
        vector.close();
        const QString strPng = m_files.filePath(strFile + QStringLiteral(".png"));
        QProcess hp2xx;
        hp2xx.start(QStringLiteral("hp2xx"),
                    {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("png"), QStringLiteral("-d"),
                     QStringLiteral("25"), QStringLiteral("-f"), strPng, strVector});
        ASSERT_TRUE(hp2xx.waitForFinished(QvTestPatience::kMs));
        EXPECT_EQ(hp2xx.exitCode(), 0);
        const QImage image(strPng);
        ASSERT_FALSE(image.isNull());
        // hp2xx lays every plot with its longer side across.
        const double dSheet =
            std::max(page.PaperAcross(), page.PaperDown()) / std::min(page.PaperAcross(), page.PaperDown());
        EXPECT_NEAR(double(image.width()) / image.height(), dSheet, 0.02)
            << image.width() << "x" << image.height() << " " << page.PaperAcross() << "x" << page.PaperDown();
    }
}

TEST_F(PrintingPassTest, FailuresGiveTheirCodesAndThePassGoesOn)
{
    struct Case
    {
        const char* name;
        std::function<void()> set;
        std::vector<int> codes;
        int nPosted;
    } cases[] = {
        {"printer missing: skipped, never printed elsewhere",
         [this] { m_print->m_strPrinterName = QStringLiteral("Nowhere"); },
         {47},
         1},
        {"PDF queue that never writes the file",
         [this]
         {
             m_pDoc->Project().TaskType = 1;
             m_pdf->m_strVirtualPrinterName = QStringLiteral("Office");
             MainUserPreference::m_nFileOutputTimeout = 0;
         },
         {52, 52},
         1},
        {"PDF printer with a time-out of 0",
         [this]
         {
             m_pDoc->Project().TaskType = 1;
             MainUserPreference::m_nFileOutputTimeout = 0;
         },
         {52, 56, 52, 56},
         1},
        {"cancelled",
         [this]
         {
             m_pDoc->Project().TaskType = 1;
             m_nAbortAt = 3;
         },
         {53},
         1},
        // A page still not drawn at its bound is said so, and its plot is not written as if it were whole.
        {"PLT of pages past their drawing bound",
         [this]
         {
             m_print->m_bPrintToPltFile = 1;
             PdfBounds bounds = CPdfSource::GetBounds();
             bounds.m_nDrawMs = 1;
             CPdfSource::SetBounds(bounds);
         },
         {17, 17, 17, 17},
         1},
    };
    const PdfBounds bounds = CPdfSource::GetBounds();
    AddInvoices(2, {QSizeF(210, 297)});
    QvPrinterInfo office;
    office.strName = "Office";
    office.media = {{"iso_a4_210x297mm", 21000, 29700, 500, 500, 500, 500}};
    office.defaultMedia = office.media[0];
    m_pSpooler->printers["Office"] = office;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_report.Empty();
        m_nPosted = 0;
        m_nAbortCalls = 0;
        m_nAbortAt = 0;
        m_bAborted = false;
        m_pDoc->Project().TaskType = 0;
        m_print->m_strPrinterName = QStringLiteral("Office");
        m_pdf->m_strVirtualPrinterName.clear();
        MainUserPreference::m_nFileOutputTimeout = 5000;
        m_print->m_bPrintToPltFile = 0;
        CPdfSource::SetBounds(bounds);
        c.set();
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        ASSERT_EQ(m_pages.size(), 2u);
        QDir(m_strOut).removeRecursively();
        QDir().mkpath(m_strOut);
        const std::size_t nLogged = Logged().size();
        CPrintingPass(*this, m_report).OnFilePrint();
        EXPECT_EQ(Codes(), c.codes);
        EXPECT_EQ(m_nPosted, c.nPosted);
        // Nothing reached its end, so nothing was printed.
        EXPECT_EQ(Logged().size(), nLogged);
        if (c.codes.front() != -1)
        {
            EXPECT_TRUE(Outputs(QStringLiteral("*")).isEmpty());
        }
    }
    CPdfSource::SetBounds(bounds);
}

TEST_F(PrintingPassTest, AnExportRunOutputsEachKindAndRestoresTheTask)
{
    AddInvoices(6, kMixed);
    m_pDoc->Project().TaskType = 0;
    m_print->m_bPrintToPltFile = 0;
    m_print->m_bAutoOpenPLTFilePath = 1;
    m_print->m_nPrintPrecision = 4;
    m_pdf->m_bAutoOpenPDFFilePath = 1;
    m_pdf->m_nTaskToPDFOption = 1;
    m_pdf->m_strWholeTaskPDFFileName = QStringLiteral("全部[-FileName-]");
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    const std::size_t nLogged = Logged().size();
    m_bHoldMessages = false;
    m_session.AddKind(1);
    m_session.AddKind(3);
    m_session.Begin();
    EXPECT_EQ(m_session.finished, 1);
    // PLT files per sheet, one PDF for the whole task named by its template.
    EXPECT_FALSE(Outputs(QStringLiteral("*.PLT")).isEmpty());
    EXPECT_EQ(Outputs(QStringLiteral("*.PDF")), QStringList{QStringLiteral("全部发票00.PDF")});
    EXPECT_EQ(Logged().size() - nLogged, 12u);
    // The task is as it was, and the output folder was opened once.
    EXPECT_EQ(m_pDoc->Project().TaskType, 0);
    EXPECT_EQ(m_print->m_bPrintToPltFile, 0);
    EXPECT_EQ(m_opened, QStringList{m_strOut});
    EXPECT_EQ(CExportSession::GetRunCount(), 0);
}

// Field values that make a name longer than a file name may be or that are no valid text, and folders that
// cannot be searched: every job ends with its file or with a message, and the pass ends.
TEST_F(PrintingPassTest, EveryJobEndsWithItsFileOrAMessageWhateverItsName)
{
    // Output is made in the temporary folder and moved to its own: with the two on different file systems
    // the move is a copy under a private name beside the final one, which must fit too.
    const QString strTemp = m_files.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(strTemp));
    TmpfsMount tmpfs;
    switch (tmpfs.Mount(QFile::encodeName(strTemp).toStdString()))
    {
    case TmpfsMount::Mounted:
        break;
    case TmpfsMount::Ran:
        return;
    case TmpfsMount::Unavailable:
        GTEST_SKIP() << "no file system of the test's own for the temporary folder: " << tmpfs.Why();
    }
    ASSERT_TRUE(TmpfsMount::Apart(QFile::encodeName(strTemp).toStdString(),
                                  QFile::encodeName(m_strOut).toStdString()));
    TitleFieldConfig config(QStringLiteral("代号"));
    ASSERT_TRUE(config.m_bLoaded);
    if (QvSmartPtr<CInforKestrinConfig> own = QvSmartPtr<CInforKestrinConfig>(
            m_pDoc->Project().InforKestrinConfig().SafeOpenObject(QvDw::eWrite)))
        *own = MainUserPreference::m_cInforKestrinConfig;
    AddInvoices(1, {QSizeF(210, 148)});
    m_pDoc->Project().TaskType = 1;
    m_pdf->m_strIndividualPDFFileName = QStringLiteral("[代号]");
    const QString strPlain = m_files.filePath(QStringLiteral("plain"));
    {
        QFile file(strPlain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Root may search any folder, but no one gets through a file or a link to itself.
    const QString strLoop = m_files.filePath(QStringLiteral("loop"));
    ASSERT_TRUE(QFile::link(strLoop, strLoop));
    const QString strLone = QStringLiteral("发票") + QChar(0xD800) + QStringLiteral("号");
    const struct
    {
        const char* name;
        QString value;
        QString folder;
        QString file; // empty: a message instead
    } cases[] = {
        {"85 CJK characters", QString(85, QChar(u'长')), m_strOut, QString(81, QChar(u'长')) + ".PDF"},
        {"76 CJK characters", QString(76, QChar(u'长')), m_strOut, QString(76, QChar(u'长')) + ".PDF"},
        {"252 Latin letters", QString(252, QLatin1Char('a')), m_strOut,
         QString(243, QLatin1Char('a')) + ".PDF"},
        {"253 Latin letters", QString(253, QLatin1Char('a')), m_strOut,
         QString(243, QLatin1Char('a')) + ".PDF"},
        {"254 Latin letters", QString(254, QLatin1Char('a')), m_strOut,
         QString(243, QLatin1Char('a')) + ".PDF"},
        {"255 Latin letters", QString(255, QLatin1Char('a')), m_strOut,
         QString(243, QLatin1Char('a')) + ".PDF"},
        {"300 Latin letters", QString(300, QLatin1Char('a')), m_strOut,
         QString(243, QLatin1Char('a')) + ".PDF"},
        {"a lone surrogate", strLone, m_strOut, QStringLiteral("发票_号.PDF")},
        {"a folder through a file", QStringLiteral("x"), strPlain + QStringLiteral("/out"), QString()},
        {"a folder through a link to itself", QStringLiteral("x"), strLoop + QStringLiteral("/out"),
         QString()},
    };
    QvSmartPtr<CDrawingWindow> window(m_windows.front().SafeOpenObject(QvDw::eRead));
    ASSERT_TRUE(window);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetTitleField(m_pDoc->Project(), *window, QStringLiteral("代号"), c.value);
        m_pdf->m_strPDFFilePath = c.folder;
        m_report.Empty();
        m_nPosted = 0;
        QDir(m_strOut).removeRecursively();
        QDir().mkpath(m_strOut);
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        CPrintingPass(*this, m_report).OnFilePrint();
        EXPECT_EQ(m_nPosted, 1);
        if (!c.file.isEmpty())
        {
            EXPECT_EQ(Outputs(QStringLiteral("*")), QStringList{c.file});
            EXPECT_EQ(Codes(), std::vector<int>{-1});
        }
        else
        {
            EXPECT_EQ(Codes(), std::vector<int>{57});
            EXPECT_TRUE(Outputs(QStringLiteral("*")).isEmpty());
        }
        EXPECT_TRUE(QDir(m_files.filePath(QStringLiteral("tmp"))).entryList(QDir::Files).isEmpty());
    }
}

// A full disk where the output is composed (the temporary folder) or where it goes (the output folder), for
// PDF and PLT files: the output pane's line for the failed file says the disk is full, with the code of a
// failed output, and nothing of the file is left anywhere.
TEST_F(PrintingPassTest, AFullDiskIsSaidAsSuchInTheOutputPane)
{
    const QString strFull = m_files.filePath(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(strFull));
    TmpfsMount tmpfs;
    switch (tmpfs.Mount(QFile::encodeName(strFull).toStdString(), "256k"))
    {
    case TmpfsMount::Mounted:
        break;
    case TmpfsMount::Ran:
        return;
    case TmpfsMount::Unavailable:
        GTEST_SKIP() << "no file system of the test's own to fill: " << tmpfs.Why();
    }
    const QString strFullTemp = strFull + QStringLiteral("/tmp");
    const QString strFullOut = strFull + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(strFullTemp));
    ASSERT_TRUE(QDir().mkpath(strFullOut));
    ASSERT_TRUE(TmpfsMount::Fill(QFile::encodeName(strFull).toStdString(), 0));
    AddInvoices(1, {QSizeF(210, 148)});
    const QString strTemp = MainUserPreference::m_strTmpFileDirectory.Value();
    const struct
    {
        const char* name;
        bool bPlt;
        QString temp;
        QString out;
    } cases[] = {
        {"PDF composed on a full disk", false, strFullTemp, m_strOut},
        {"PDF moved to a full disk", false, strTemp, strFullOut},
        {"PLT written on a full disk", true, strFullTemp, m_strOut},
        {"PLT moved to a full disk", true, strTemp, strFullOut},
    };
    const QString strText = QStringLiteral("：") + QString::fromUtf16(ProgramTextBuiltIn(IDS_DISK_FULL));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MainUserPreference::m_strTmpFileDirectory = c.temp;
        m_pDoc->Project().TaskType = c.bPlt ? 0 : 1;
        m_print->m_bPrintToPltFile = c.bPlt ? 1 : 0;
        m_pdf->m_strPDFFilePath = c.out;
        m_print->m_strPLTFilePath = c.out;
        m_report.Empty();
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        CPrintingPass(*this, m_report).OnFilePrint();
        std::vector<QString> failed;
        for (unsigned i = 0; i < m_report.nRecords(); ++i)
        {
            if (m_report.recordCode(i) == 17)
                failed.push_back(m_report.recordDesc(i));
        }
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_TRUE(failed.front().endsWith(strText)) << failed.front().toStdString();
        EXPECT_TRUE(QDir(c.out).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(QDir(c.temp)
                        .entryList({QStringLiteral("QZTmp*"), QStringLiteral(".QZTmp*.part")},
                                   QDir::Files | QDir::Hidden)
                        .isEmpty());
    }
    MainUserPreference::m_strTmpFileDirectory = strTemp;
}

// The sheets of an invoice of several pages are named by their page, which no copy number looks like.
TEST_F(PrintingPassTest, PagesOfOneInvoiceAreNamedByTheirPageNotLikeACopy)
{
    const QString strPath = m_files.filePath(QStringLiteral("多页.pdf"));
    ASSERT_TRUE(
        PdfFixtures::WriteInvoice(strPath, {{QSizeF(210, 297), QStringLiteral("第一页"), Qt::red, false},
                                            {QSizeF(210, 297), QStringLiteral("第二页"), Qt::blue, false}}));
    CKestrinContex context;
    CSheetRun run(m_pDoc->Project());
    for (const CInforDbObjectID& id : run.AddFiles({strPath}, context))
        m_windows.push_back(id);
    ASSERT_EQ(m_windows.size(), 2u);
    m_pDoc->Project().TaskType = 1;
    {
        // A file of the first page's name from an earlier output.
        QFile earlier(QDir(m_strOut).filePath(QStringLiteral("多页_p1.PDF")));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    ASSERT_EQ(m_pages.size(), 2u);
    CPrintingPass(*this, m_report).OnFilePrint();
    EXPECT_EQ(Outputs(QStringLiteral("*.PDF")),
              (QStringList{QStringLiteral("多页_p1.PDF"), QStringLiteral("多页_p1_1.PDF"),
                           QStringLiteral("多页_p2.PDF")}));
}

// A new account: no documents folder yet, nothing in the cache, no temporary folder set. A PDF task prints
// into the documents folder the desktop names, made for it, through a temporary file in the user's cache.
TEST_F(PrintingPassTest, ANewAccountPrintsToPdfWhereTheDesktopKeepsDocuments)
{
    AddInvoices(2, {QSizeF(210, 297)});
    m_pDoc->Project().TaskType = 1;
    m_pdf->m_strPDFFilePath.clear();
    MainUserPreference::m_strTmpFileDirectory = QString();
    struct Case
    {
        const char* name;
        QByteArray userDirs; // the desktop's names of its folders, none when empty
        QString documents;   // below the new home
    } cases[] = {
        {"no names", QByteArray(), QStringLiteral("Documents")},
        {"a Chinese desktop", QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"), QStringLiteral("文档")},
    };
    const QStringList vars = {QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                              QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("XDG_DATA_HOME")};
    std::map<QString, QByteArray> saved;
    for (const QString& var : vars)
        saved[var] = qgetenv(var.toLatin1().constData());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        for (const QString& var : vars.mid(1))
            qunsetenv(var.toLatin1().constData());
        if (!c.userDirs.isEmpty())
        {
            ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".config"))));
            QFile dirs(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write(c.userDirs);
        }
        ResetOutputNameCounters();
        m_report.Empty();
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        CPrintingPass(*this, m_report).OnFilePrint();
        const QDir documents(home.filePath(c.documents));
        const QStringList files = documents.entryList({QStringLiteral("*.PDF")}, QDir::Files);
        EXPECT_EQ(files.size(), 2) << files.join(' ').toStdString();
        EXPECT_EQ(Codes(), std::vector<int>(2, -1));
        // The temporary files were in the cache, and are gone.
        EXPECT_TRUE(QDir(home.filePath(QStringLiteral(".cache/corvane/output"))).exists());
        EXPECT_TRUE(
            QDir(home.filePath(QStringLiteral(".cache/corvane/output"))).entryList(QDir::Files).isEmpty());
    }
    for (const auto& [var, value] : saved)
        value.isNull() ? qunsetenv(var.toLatin1().constData()) : qputenv(var.toLatin1().constData(), value);
}

TEST(PrintingPassPaper, AUserDefinedPaperIsNeverWiderThanLong)
{
    struct Case
    {
        const char* name;
        double dWidth;
        double dLength;
        int nCode;
        int bCanTurn;
        int nWidth;
        int nLength;
        int nOrientation;
    } cases[] = {
        {"portrait fits as it is", 210, 297, 256, 1, 2100, 2970, 1},
        {"wider than long, turned: the needed size", 300, 200.05, 256, 1, -1, -1, 2},
        {"wider than long, not turned: length = width + 10", 300, 200.05, 256, 0, 3000, 3010, 1},
        {"a listed paper is sent as it is", 300, 200, 9, 1, 3000, 2000, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPrintPage page;
        page.m_dWidth = c.dWidth;
        page.m_dLength = c.dLength;
        int nWidth = 0;
        int nLength = 0;
        int nOrientation = 0;
        CPrintingPass::JobPaper(page, CPrintTask::ePdfCreator, c.nCode, c.bCanTurn, nWidth, nLength,
                                nOrientation);
        EXPECT_EQ(nOrientation, c.nOrientation);
        if (c.nCode == 256)
        {
            EXPECT_LE(nWidth, nLength);
        }
        if (c.nWidth >= 0)
        {
            EXPECT_EQ(nWidth, c.nWidth);
            EXPECT_EQ(nLength, c.nLength);
        }
    }
}

namespace
{
// The pass's host that records the messages the user would see.
class MessagePassTest : public PrintingPassTest
{
protected:
    void ShowMessage(const QString& strText) override { m_messages << strText; }
    QStringList m_messages;
};
} // namespace

TEST_F(MessagePassTest, LogRowsAreWrittenForDeliveredJobsOnlyAndARefusingQueueStopsThePass)
{
    AddInvoices(3, {QSizeF(210, 297)});
    QvPrinterInfo office;
    office.strName = "Office";
    office.media = {{"iso_a4_210x297mm", 21000, 29700, 500, 500, 500, 500}};
    office.defaultMedia = office.media[0];
    m_pSpooler->printers["Office"] = office;
    m_print->m_strPrinterName = QStringLiteral("Office");
    // Roll paper cut after each invoice: each sheet is a job of its own.
    m_print->m_nMediaType = 0;
    m_print->m_nPaperLengthLimit = 300;
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    ASSERT_EQ(m_pages.size(), 3u);

    // One sheet a job: printed, cancelled in CUPS, printed after a wait.
    m_pSpooler->jobScripts = {
        {{QvJobState::Completed, true, false, {}}},
        {{QvJobState::Processing, true, false, {}}, {QvJobState::Canceled, true, false, {}}},
        {{QvJobState::Pending, true, false, {}}, {QvJobState::Completed, true, false, {}}}};
    std::size_t nLogged = Logged().size();
    m_progress.clear();
    CPrintingPass(*this, m_report).OnFilePrint();
    EXPECT_EQ(Codes(), (std::vector<int>{QvCode::Message, QvCode::ErrorExportFile, QvCode::Message}));
    EXPECT_EQ(Logged().size() - nLogged, 2u);
    // Once a job's document is with CUPS the progress says that the printer is being waited for, not that
    // the output is still being made: after each job's pages, before the next job's title.
    const QString strWait = QStringLiteral("wait 打印作业已交给打印机“Office”，正在等待打印完成");
    EXPECT_EQ(m_progress.count(strWait), 3) << m_progress.join(u'\n').toStdString();
    EXPECT_EQ(m_progress.last(), strWait);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(m_nPosted, 1);

    // A queue that takes no job: the user reads why, nothing is logged, and the pass stops at once.
    m_report.Empty();
    m_nPosted = 0;
    m_pSpooler->refusing["Office"] = "client-error-not-accepting-jobs";
    m_progress.clear();
    nLogged = Logged().size();
    const std::size_t nJobs = m_pSpooler->jobs.size();
    CPrintingPass(*this, m_report).OnFilePrint();
    EXPECT_EQ(Codes(), std::vector<int>{QvCode::ErrorExportFile});
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].endsWith(QStringLiteral("：打印机不接受新的打印作业")))
        << m_messages[0].toStdString();
    // A document CUPS refused is waited for by nobody.
    EXPECT_EQ(m_progress.filter(QStringLiteral("wait ")).size(), 0);
    EXPECT_EQ(Logged().size(), nLogged);
    EXPECT_EQ(m_pSpooler->jobs.size(), nJobs);
    EXPECT_EQ(m_nPosted, 1);
}

TEST(SpreadRangesTest, CutsSheetsIntoContiguousRangesOfAboutEqualPages)
{
    struct Case
    {
        const char* m_pszName;
        std::vector<int> m_weights;
        int m_nParts;
        std::vector<int> m_starts;
    };
    const Case cases[] = {
        {"even sheets, even split", {2, 2, 2, 2, 2, 2}, 3, {0, 2, 4}},
        {"heavy first sheet takes a range alone", {6, 1, 1, 1, 1, 1, 1}, 2, {0, 1}},
        {"heavy last sheet", {1, 1, 1, 1, 1, 1, 6}, 2, {0, 6}},
        {"weights counted, not sheets", {4, 4, 1, 1, 1, 1, 1, 1, 1, 1}, 2, {0, 2}},
        {"fewer sheets than queues", {3, 1}, 3, {0, 1}},
        {"one queue", {1, 2, 3}, 1, {0}},
        {"empty sheets weigh one page", {0, 0, 0, 0}, 2, {0, 2}},
        {"every range keeps a sheet", {1, 1, 100}, 3, {0, 1, 2}},
        {"no sheets", {}, 3, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        EXPECT_EQ(SpreadRanges(c.m_weights, c.m_nParts), c.m_starts);
    }
}

// The queues a printer job is spread over from the print settings: the printer first, each queue once, none
// for PLT files or fewer than two queues; and the sheets of a queue that fails go to those left, in order.
TEST(QueueSpreadTest, TheSettingsNameTheQueuesAndAFailedQueuesSheetsGoToThoseLeft)
{
    const struct
    {
        const char* m_pszName;
        const char* m_pszPrinter;
        QStringList m_others;
        int m_bPlt;
        QStringList m_queues;
    } cases[] = {
        {"printer first", "B", {"A", "C"}, 0, {"B", "A", "C"}},
        {"each once", "A", {"A", "B", "B", ""}, 0, {"A", "B"}},
        {"the printer alone", "A", {"A"}, 0, {}},
        {"nothing chosen", "A", {}, 0, {}},
        {"PLT files", "A", {"B"}, 1, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        CPrintSettingConfig settings;
        settings.m_strPrinterName = QString::fromLatin1(c.m_pszPrinter);
        settings.m_spreadQueues = c.m_others;
        settings.m_bPrintToPltFile = c.m_bPlt;
        EXPECT_EQ(CQueueSpread::QueuesOf(settings), c.m_queues);
    }

    std::vector<CPrintPage> sheets(7);
    CPrintTask job;
    for (CPrintPage& sheet : sheets)
        job.m_pages.push_back(&sheet);
    const auto pagesOf = [&](const CPrintTask& part)
    {
        std::vector<int> numbers;
        for (const CPrintPage* pPage : part.m_pages)
            numbers.push_back(static_cast<int>(pPage - sheets.data()));
        return numbers;
    };
    CQueueSpread spread({"A", "B", "C"});
    CPrintTaskArray tasks;
    tasks.push_back(std::make_unique<CPrintTask>(job));
    spread.Spread(tasks);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[1]->m_strPrinterName, QStringLiteral("B"));
    const std::vector<int> middle = pagesOf(*tasks[1]);
    QStringList left;
    const std::vector<std::unique_ptr<CPrintTask>> parts = spread.HandOver(*tasks[1], left);
    EXPECT_EQ(left, (QStringList{"A", "C"}));
    EXPECT_TRUE(spread.HasFailed(QStringLiteral("B")));
    ASSERT_EQ(parts.size(), 2u);
    std::vector<int> handed = pagesOf(*parts[0]);
    EXPECT_EQ(parts[0]->m_strPrinterName, QStringLiteral("A"));
    EXPECT_EQ(parts[1]->m_strPrinterName, QStringLiteral("C"));
    const std::vector<int> rest = pagesOf(*parts[1]);
    handed.insert(handed.end(), rest.begin(), rest.end());
    EXPECT_EQ(handed, middle) << "the failed range, in order, once";
    // Once every queue has failed, nothing is left to take the sheets.
    spread.HandOver(*parts[0], left);
    EXPECT_TRUE(spread.HandOver(*parts[1], left).empty());
    EXPECT_TRUE(left.isEmpty());
}
