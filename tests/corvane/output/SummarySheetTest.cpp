#include "corvane/printing/SummarySheet.h"
#include "corvane/printing/PrintPreviewCore.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/PainterViewDevice.h"
#include "morrowfen/drawing/ViewPort.h"
#include "tests/corvane/output/OutputTestSupport.h"
#include "tests/corvane/output/PassTestSupport.h"
#include "tests/corvane/output/PlotReader.h"
#include "tests/support/Patience.h"
#include "tests/support/RecordingViewDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
constexpr double kPixelsPerMm = 100 / 25.4;

struct Invoice
{
    const char* pszNumber;
    const char* pszDate;
    int64_t nCents;
};
// A red-letter invoice among them: its negative amount counts against the total.
const Invoice kInvoices[] = {{"24440000000000000001", "2026-03-05", 10000},
                             {"12345678", "2026-01-31", 2345},
                             {"24440000000000000003", "2026-11-30", 55},
                             {"87654321", "2026-02-14", 120010},
                             {"24440000000000000005", "2026-06-01", -1000}};
constexpr int kCount = static_cast<int>(std::size(kInvoices));

// What a program outside reads of one page of a PDF file.
QString PdfToText(const QString& strPath, int nPage)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-f"), QString::number(nPage), QStringLiteral("-l"), QString::number(nPage),
                QStringLiteral("-layout"), strPath, QStringLiteral("-")});
    if (!tool.waitForFinished(QvTestPatience::kMs) || tool.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

int PdfPageCount(const QString& strPath)
{
    QProcess tool;
    tool.start(QStringLiteral("pdfinfo"), {strPath});
    tool.waitForFinished(QvTestPatience::kMs);
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                              .match(QString::fromUtf8(tool.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

double DarkShare(const QImage& image, const QRect& rc)
{
    int nDark = 0;
    int nAll = 0;
    for (int y = std::max(0, rc.top()); y <= std::min(image.height() - 1, rc.bottom()); ++y)
        for (int x = std::max(0, rc.left()); x <= std::min(image.width() - 1, rc.right()); ++x)
        {
            ++nAll;
            nDark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    return nAll ? static_cast<double>(nDark) / nAll : 0.0;
}

class SummarySheetTest : public PassTestBase
{
protected:
    // Five invoices of half an A4 sheet, each known by its identity, with the summary asked for.
    void SetUp() override
    {
        PassTestBase::SetUp();
        AddInvoices(kCount, {QSizeF(200, 140)});
        int i = 0;
        for (const CInforDbObjectID& id : m_windows)
        {
            QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
            ASSERT_TRUE(window);
            QvSmartPtr<CViewPort> viewPort(window->GetViewPort().SafeOpenObject(QvDw::eRead, false));
            ASSERT_TRUE(viewPort);
            QvSmartPtr<CDrawingDoc> doc(viewPort->GetDrawingDoc().SafeOpenObject(QvDw::eWrite, false));
            ASSERT_TRUE(doc);
            DwInvoiceIdentity identity;
            identity.m_strType = QStringLiteral("10");
            identity.m_strNumber = QString::fromLatin1(kInvoices[i].pszNumber);
            identity.m_date = QDate::fromString(QString::fromLatin1(kInvoices[i].pszDate), Qt::ISODate);
            identity.m_nAmountCents = kInvoices[i].nCents;
            identity.m_bAmount = true;
            identity.m_bRedLetter = kInvoices[i].nCents < 0;
            identity.m_strSource = QStringLiteral("qr");
            doc->SetInvoiceIdentity(identity);
            ++i;
        }
        m_print->m_bSummarySheet = 1;
    }
};
} // namespace

// The summary in a PDF task's file, read back by poppler's pdftotext: it is the first page, its count is the
// invoices' and its total the sum of their amounts, its dates their range, and it lists every number with the
// claimant's lines; the invoices follow on the next pages. The print log has a row per invoice, none for the
// summary, and counts the summary among the job's sheets.
TEST_F(SummarySheetTest, ThePdfOpensWithTheSummaryWhoseTotalIsTheSumOfTheAmounts)
{
    m_pDoc->Project().TaskType = QvOutputKind::Pdf;
    m_pdf->m_nTaskToPDFOption = 1;
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    const int nSheets = static_cast<int>(m_pages.size());
    ASSERT_GE(nSheets, 1);
    const std::size_t nLogged = Logged().size();

    CPrintingPass pass(*this, m_report);
    pass.OnFilePrint();
    EXPECT_EQ(pass.GetSummarySheets(), 1);
    const QStringList files = QDir(m_strOut).entryList({QStringLiteral("*.PDF")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    const QString strPdf = QDir(m_strOut).filePath(files.front());
    EXPECT_EQ(PdfPageCount(strPdf), nSheets + 1);

    const QString strSummary = PdfToText(strPdf, 1);
    SCOPED_TRACE(strSummary.toStdString());
    EXPECT_TRUE(strSummary.contains(QStringLiteral("发票汇总单")));
    EXPECT_TRUE(strSummary.contains(QStringLiteral("发票张数：%1").arg(kCount)));
    int64_t nSum = 0;
    for (const Invoice& invoice : kInvoices)
    {
        nSum += invoice.nCents;
        EXPECT_TRUE(strSummary.contains(QString::fromLatin1(invoice.pszNumber))) << invoice.pszNumber;
    }
    const QRegularExpressionMatch total =
        QRegularExpression(QStringLiteral("金额合计：(-?\\d+)\\.(\\d\\d) 元")).match(strSummary);
    ASSERT_TRUE(total.hasMatch());
    const int64_t nPrinted = total.captured(1).toLongLong() * 100 + total.captured(2).toLongLong();
    EXPECT_EQ(nPrinted, nSum);
    EXPECT_TRUE(strSummary.contains(QStringLiteral("开票日期：2026-01-31 至 2026-11-30")));
    for (const char16_t* pszLine : {u"报销人：", u"签字：", u"日期："})
        EXPECT_TRUE(strSummary.contains(QString::fromUtf16(pszLine)));
    EXPECT_FALSE(strSummary.contains(QStringLiteral("电子发票号码")));
    // The fixture's own texts are read back through poppler's library: its font maps no Chinese for
    // pdftotext.
    CPdfSource source;
    ASSERT_EQ(source.Open(strPdf), EPdfReadError::None);
    QString strSecond;
    for (const PdfTextBox& box : source.GetPageTexts(1))
        strSecond += box.m_strText;
    EXPECT_TRUE(strSecond.contains(QStringLiteral("电子发票号码1000"))) << strSecond.toStdString();

    // The summary's texts are in fonts the file carries.
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {strPdf});
    ASSERT_TRUE(fonts.waitForFinished(QvTestPatience::kMs));
    const QStringList lines =
        QString::fromUtf8(fonts.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 2);
    for (const QString& strLine : lines.mid(2))
        EXPECT_TRUE(strLine.contains(QStringLiteral(" yes "))) << strLine.toStdString();

    const CLogManager::EventList events = Logged();
    ASSERT_EQ(events.size() - nLogged, static_cast<std::size_t>(kCount));
    for (std::size_t i = nLogged; i < events.size(); ++i)
    {
        const QvSmartPtr<CDrawingEventData> data = events[i]->GetDrawingData();
        ASSERT_FALSE(data.isNull());
        EXPECT_EQ(data->m_nJobSheets, nSheets + 1);
        EXPECT_EQ(data->m_nJobPages, nSheets + 1);
        // One job: the statistics count its sheets once.
        EXPECT_FALSE(data->m_strJob.isEmpty());
        EXPECT_EQ(data->m_strJob, events[nLogged]->GetDrawingData()->m_strJob);
    }
}

// Another file of an invoice listed (a re-download: the same identity; or, where no identity was read, the
// same bytes) is not another invoice: the invoice is listed once, marked with its files, the count and the
// total are over distinct invoices, and the sheet says how many files it left out of them.
TEST_F(SummarySheetTest, AnInvoiceInSeveralFilesIsListedOnceAndCountedOnce)
{
    const auto docOf = [this](std::size_t i)
    {
        auto it = m_windows.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(i));
        QvSmartPtr<CDrawingWindow> window(it->SafeOpenObject(QvDw::eRead, false));
        QvSmartPtr<CViewPort> viewPort(window->GetViewPort().SafeOpenObject(QvDw::eRead, false));
        return QvSmartPtr<CDrawingDoc>(viewPort->GetDrawingDoc().SafeOpenObject(QvDw::eWrite, false));
    };
    int64_t nSum = 0;
    for (const Invoice& invoice : kInvoices)
        nSum += invoice.nCents;
    const struct
    {
        const char* name;
        std::function<void()> fnMake;
        QString strMarked; // the listed text that carries the mark
        int64_t nTotal;
    } cases[] = {{"the fourth file another download of the first invoice",
                  [&] { docOf(3)->SetInvoiceIdentity(docOf(0)->GetInvoiceIdentity()); },
                  QString::fromLatin1(kInvoices[0].pszNumber) + QStringLiteral(" ×2份"),
                  nSum - kInvoices[3].nCents},
                 {"the last two files the same bytes, no identity read",
                  [&]
                  {
                      docOf(3)->SetInvoiceIdentity(DwInvoiceIdentity());
                      docOf(4)->SetInvoiceIdentity(DwInvoiceIdentity());
                      docOf(4)->SetHashValue(docOf(3)->GetHashValue(0));
                  },
                  QStringLiteral("（无号码） ×2份"), nSum - kInvoices[3].nCents - kInvoices[4].nCents}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.fnMake();
        ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
        std::vector<const CPrintPage*> sheets;
        for (const auto& pPage : m_pages)
            sheets.push_back(pPage.get());
        const CSummarySheet summary(CSummarySheet::Collect(sheets), QSizeF(210, 297));
        EXPECT_EQ(summary.GetCount(), kCount - 1);
        EXPECT_EQ(summary.GetDuplicates(), 1);
        EXPECT_EQ(summary.GetTotalCents(), c.nTotal);
        RecordingViewDevice device;
        summary.Draw(0, device, 10.0);
        QStringList texts;
        for (const RecordingViewDevice::Call& call : device.Of(RecordingViewDevice::eText))
            texts << call.m_strText;
        SCOPED_TRACE(texts.join(u'|').toStdString());
        EXPECT_TRUE(texts.contains(
            QStringLiteral("发票张数：%1（另有重复文件 1 份，不计入张数和合计）").arg(kCount - 1)));
        // An invoice whose amount was not read is said apart from the total, once.
        EXPECT_EQ(
            texts.filter(QStringLiteral("金额合计：%1 元").arg(CSummarySheet::AmountText(c.nTotal))).size(),
            1);
        EXPECT_EQ(texts.filter(QStringLiteral(" ×")).size(), 1);
        EXPECT_EQ(texts
                      .filter(QRegularExpression(QStringLiteral("^\\d+\\. ") +
                                                 QRegularExpression::escape(c.strMarked) + u'$'))
                      .size(),
                  1);
    }
}

// Invoices whose amount was not read are named by their files on a line of their own, so that a clerk finds
// them among the invoices; read back from the PDF file by pdftotext.
TEST_F(SummarySheetTest, TheFilesWhoseAmountWasNotReadAreNamed)
{
    std::vector<QString> unread;
    std::size_t i = 0;
    for (const CInforDbObjectID& id : m_windows)
    {
        QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
        QvSmartPtr<CViewPort> viewPort(window->GetViewPort().SafeOpenObject(QvDw::eRead, false));
        QvSmartPtr<CDrawingDoc> doc(viewPort->GetDrawingDoc().SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(doc);
        // The second's amount was not read; nothing of the fourth was.
        if (i == 1)
        {
            DwInvoiceIdentity identity = doc->GetInvoiceIdentity();
            identity.m_bAmount = false;
            identity.m_nAmountCents = 0;
            doc->SetInvoiceIdentity(identity);
        }
        if (i == 3)
            doc->SetInvoiceIdentity(DwInvoiceIdentity());
        if (i == 1 || i == 3)
            unread.push_back(QFileInfo(m_paths[static_cast<qsizetype>(i)]).fileName());
        ++i;
    }
    m_pDoc->Project().TaskType = QvOutputKind::Pdf;
    m_pdf->m_nTaskToPDFOption = 1;
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    CPrintingPass(*this, m_report).OnFilePrint();
    const QStringList files = QDir(m_strOut).entryList({QStringLiteral("*.PDF")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    const QString strSummary = PdfToText(QDir(m_strOut).filePath(files.front()), 1);
    SCOPED_TRACE(strSummary.toStdString());
    EXPECT_TRUE(strSummary.contains(QStringLiteral("（2 张未读出金额，不在合计内）")));
    const QRegularExpressionMatch named =
        QRegularExpression(QStringLiteral("未读出金额的文件：(\\S+)")).match(strSummary);
    ASSERT_TRUE(named.hasMatch());
    EXPECT_EQ(named.captured(1), QStringList({unread[0], unread[1]}).join(u'、'));
}

// The preview shows the summary as its first page, on the first job's paper, and then every sheet; its
// picture is written for anyone to look at. A plot file carries the same summary in front of its sheets.
TEST_F(SummarySheetTest, PreviewAndPlotShowTheSummaryFirst)
{
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    const int nSheets = static_cast<int>(m_pages.size());
    CPrintPreviewCore preview(m_pages, m_pDoc->Project(), m_printer);
    preview.Build();
    ASSERT_EQ(preview.GetPageCount(), nSheets + 1);
    EXPECT_EQ(preview.GetSheet(0).m_nSummaryPage, 0);
    EXPECT_EQ(preview.GetSheet(0).m_size, preview.GetSheet(1).m_size);
    EXPECT_EQ(preview.GetSheet(1).m_pPage, m_pages.front().get());
    std::vector<QImage> shown;
    for (int n = 0; n < 2; ++n)
    {
        const QSizeF size = preview.GetSheet(n).m_size;
        QImage image(qRound(size.width() * kPixelsPerMm), qRound(size.height() * kPixelsPerMm),
                     QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        CPainterViewDevice device(&painter, image.rect());
        preview.DrawPage(n, device, kPixelsPerMm, nullptr);
        painter.end();
        shown.push_back(image);
    }
    QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
    EXPECT_TRUE(
        shown[0].save(QDir(QStringLiteral(QV_PICTURE_DIR)).filePath(QStringLiteral("summary-preview.png"))));
    // The title across the top middle, the numbers below; the invoice's sheet is another picture.
    const auto Mm = [](double x, double y, double w, double h)
    { return QRectF(x * kPixelsPerMm, y * kPixelsPerMm, w * kPixelsPerMm, h * kPixelsPerMm).toRect(); };
    EXPECT_GT(DarkShare(shown[0], Mm(70, 14, 70, 9)), 0.03);
    EXPECT_GT(DarkShare(shown[0], Mm(15, 70, 180, 30)), 0.005);
    EXPECT_LT(DarkShare(shown[0], Mm(15, 200, 180, 60)), 0.0001);
    EXPECT_NE(shown[0], shown[1]);

    m_print->m_bPrintToPltFile = 1;
    m_print->m_nTaskToPLTOption = 1;
    m_print->m_nPrintPrecision = 10;
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    CPrintingPass(*this, m_report).OnFilePrint();
    const QStringList files = QDir(m_strOut).entryList({QStringLiteral("*.PLT")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    QFile file(QDir(m_strOut).filePath(files.front()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const PlotReader::Plot plot = PlotReader::Read(file.readAll(), kPixelsPerMm);
    EXPECT_TRUE(plot.strError.isEmpty()) << plot.strError.toStdString();
    ASSERT_EQ(plot.pages.size(), static_cast<std::size_t>(nSheets + 1));
    const QImage plotted = plot.pages.front().image.convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(DarkShare(plotted, Mm(70, 14, 70, 9)), 0.03);
    EXPECT_LT(DarkShare(plotted, Mm(15, 200, 180, 60)), 0.0001);
}

// A list longer than a sheet goes on over further sheets: every invoice's number once, in order, each
// sheet's texts on its paper, the later sheets marked as continued and numbered.
TEST(SummarySheetLayout, ALongListContinuesOnMoreSheets)
{
    struct Case
    {
        const char* name;
        int nInvoices;
        QSizeF paper;
        int nPages;
    } cases[] = {{"fits", 20, QSizeF(210, 297), 1},
                 {"A4, continued", 250, QSizeF(210, 297), 3},
                 {"A5 across, continued", 130, QSizeF(210, 148), 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<CSummaryInvoice> invoices;
        for (int i = 0; i < c.nInvoices; ++i)
        {
            CSummaryInvoice invoice;
            invoice.m_strNumber = QStringLiteral("2444%1").arg(i, 16, 10, QLatin1Char('0'));
            invoice.m_nAmountCents = 100 + i;
            invoice.m_bAmount = i != 3;
            invoices.push_back(invoice);
        }
        const CSummarySheet sheet(invoices, c.paper);
        EXPECT_EQ(sheet.GetPageCount(), c.nPages);
        EXPECT_EQ(sheet.GetWithoutAmount(), 1);
        std::map<QString, int> seen;
        int nLast = -1;
        for (int n = 0; n < sheet.GetPageCount(); ++n)
        {
            SCOPED_TRACE(n);
            RecordingViewDevice device;
            sheet.Draw(n, device, 10.0);
            QStringList texts;
            for (const RecordingViewDevice::Call& call : device.m_calls)
            {
                if (call.m_kind != RecordingViewDevice::eText)
                    continue;
                texts << call.m_strText;
                EXPECT_TRUE(QRectF(QPointF(0, 0), c.paper * 10.0).contains(call.m_pt))
                    << call.m_strText.toStdString();
                const QRegularExpressionMatch match =
                    QRegularExpression(QStringLiteral("^(\\d+)\\. (\\d{20})$")).match(call.m_strText);
                if (!match.hasMatch())
                    continue;
                const int nIndex = match.captured(1).toInt();
                EXPECT_EQ(nIndex, nLast + 2) << "in order";
                nLast = nIndex - 1;
                EXPECT_EQ(match.captured(2), invoices[static_cast<std::size_t>(nIndex - 1)].m_strNumber);
                ++seen[match.captured(2)];
            }
            EXPECT_EQ(texts.join(u'|').contains(QStringLiteral("（续）")), n > 0);
            if (c.nPages > 1)
            {
                EXPECT_TRUE(texts.contains(QStringLiteral("第 %1 页，共 %2 页").arg(n + 1).arg(c.nPages)));
            }
        }
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.nInvoices));
        for (const auto& [strNumber, nTimes] : seen)
            EXPECT_EQ(nTimes, 1) << strNumber.toStdString();
    }
}

namespace
{
// Gives the window's page a title block with these fields and values.
void SetTitleFields(CInforProject& project, const CInforDbObjectID& id,
                    const std::vector<std::pair<QString, QString>>& fields)
{
    QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
    ASSERT_TRUE(window);
    QvSmartPtr<CInforTable> table(new CInforTable);
    table->m_strName = QStringLiteral("标题栏");
    CTableRecord record;
    for (const auto& [strField, strValue] : fields)
    {
        table->m_prototype.m_fields.emplace_back(strField, strField, VT_BSTR, 0);
        record.m_values.emplace_back(strValue);
    }
    table->m_records.push_back(record);
    QvSmartPtr<CViewPort> viewPort(window->GetViewPort().SafeOpenObject(QvDw::eWrite));
    ASSERT_TRUE(viewPort);
    std::vector<CInforDbObjectID>& tables = InforTableAccess::Tables(*viewPort);
    tables.clear();
    tables.push_back(project.AppendInforObject(table.Get()));
}

class SummaryFromFieldsTest : public PassTestBase
{
};
} // namespace

// Invoices whose identity was not read are listed from their title block's fields, in the forms clerks'
// tables hold them; an amount that does not read is left out of the total and counted as such, and an
// invoice of two pages is listed once.
TEST_F(SummaryFromFieldsTest, InvoicesWithoutIdentityAreListedFromTheirTitleBlock)
{
    TitleFieldConfig config(QStringLiteral("发票号码"));
    ASSERT_TRUE(config.m_bLoaded);
    AddInvoices(3, {QSizeF(200, 140)});
    const struct
    {
        const char16_t* number;
        const char16_t* date;
        const char16_t* amount;
    } fields[] = {{u"00112233", u"2026年03月05日", u"¥1,234.50"},
                  {u"00112234", u"2026-01-02", u"12.3"},
                  {u"00112235", u"2026/02/28", u"约一百元"}};
    std::size_t i = 0;
    for (const CInforDbObjectID& id : m_windows)
    {
        SetTitleFields(m_pDoc->Project(), id,
                       {{QStringLiteral("发票号码"), QString::fromUtf16(fields[i].number)},
                        {QStringLiteral("开票日期"), QString::fromUtf16(fields[i].date)},
                        {QStringLiteral("金额"), QString::fromUtf16(fields[i].amount)}});
        ++i;
    }
    ASSERT_EQ(ArrangeTestBase::Arrange(), 1);
    std::vector<const CPrintPage*> sheets;
    for (const auto& pPage : m_pages)
        sheets.push_back(pPage.get());
    // The first sheet named twice stands for an invoice met again: it is listed once.
    sheets.push_back(m_pages.front().get());
    const std::vector<CSummaryInvoice> invoices = CSummarySheet::Collect(sheets);
    ASSERT_EQ(invoices.size(), 3u);
    std::map<QString, CSummaryInvoice> byNumber;
    for (const CSummaryInvoice& invoice : invoices)
        byNumber[invoice.m_strNumber] = invoice;
    ASSERT_EQ(byNumber.size(), 3u);
    EXPECT_EQ(byNumber[QStringLiteral("00112233")].m_date, QDate(2026, 3, 5));
    EXPECT_EQ(byNumber[QStringLiteral("00112233")].m_nAmountCents, 123450);
    EXPECT_EQ(byNumber[QStringLiteral("00112234")].m_date, QDate(2026, 1, 2));
    EXPECT_EQ(byNumber[QStringLiteral("00112234")].m_nAmountCents, 1230);
    EXPECT_EQ(byNumber[QStringLiteral("00112235")].m_date, QDate(2026, 2, 28));
    EXPECT_FALSE(byNumber[QStringLiteral("00112235")].m_bAmount);

    const CSummarySheet summary(invoices, QSizeF(210, 297));
    EXPECT_EQ(summary.GetTotalCents(), 124680);
    EXPECT_EQ(summary.GetWithoutAmount(), 1);
    RecordingViewDevice device;
    summary.Draw(0, device, 10.0);
    QStringList texts;
    for (const RecordingViewDevice::Call& call : device.Of(RecordingViewDevice::eText))
        texts << call.m_strText;
    EXPECT_TRUE(texts.contains(QStringLiteral("金额合计：1246.80 元（1 张未读出金额，不在合计内）")))
        << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("开票日期：2026-01-02 至 2026-03-05")));
}
