#include "corvane/dialogs/task/PrintSumDlg.h"

#include "morrowfen/drawing/DrawingDoc.h"
#include "tests/corvane/dialogs/task/PictureSupport.h"
#include "tests/corvane/document/DocTestSupport.h"
#include "tests/support/OpenpyxlReadBack.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace
{
void Log(const QDateTime& time, int nType, const QString& strPath)
{
    QvSmartPtr<CAppEvent> event(new CAppEvent);
    event->m_EventTime = time.toUTC();
    event->m_nEventType = nType;
    QvSmartPtr<CDrawingEventData> data(new CDrawingEventData);
    data->m_strFullPath = strPath;
    data->m_strHash = QStringLiteral("0123456789abcdef0123456789abcdef");
    data->m_nDrawingLength = 2970;
    data->m_nDrawingWidth = 2100;
    event->SetDrawingData(data);
    ASSERT_EQ(CLogManager::AddRecord(event, nullptr), 0);
}

QStringList Column(const QTreeWidget& list, int nColumn)
{
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        texts << list.topLevelItem(i)->text(nColumn);
    return texts;
}

QStringList Titles(const QTreeWidget& list)
{
    QStringList titles;
    for (int i = 0; i < list.columnCount(); ++i)
        titles << list.headerItem()->text(i);
    return titles;
}

// A task of three invoice files, one of two pages, all arranged, and a print log of printed pages (type 0)
// and one PDF page (type 1) around 2024-05-08 10:30.
class PrintSumDlgTest : public DocTestBase
{
protected:
    void SetUp() override
    {
        DocTestBase::SetUp();
        CPrintSummary::ResetSortMemory();
        m_now = QDateTime(QDate(2024, 5, 8), QTime(10, 30), Qt::LocalTime);
        const QString strIn = m_dir.filePath(QStringLiteral("in"));
        QDir().mkpath(strIn);
        PdfFixtures::InvoicePage page;
        page.m_sizeMm = QSizeF(210, 297);
        page.m_strTitle = QStringLiteral("发票");
        page.m_colorBlock = Qt::red;
        ASSERT_TRUE(PdfFixtures::WriteInvoice(strIn + QStringLiteral("/two-pages.pdf"), {page, page}));
        m_files = MakeInvoices(strIn, 1, 2);
        m_doc.SetSheafrunView(&m_view);
        ASSERT_TRUE(m_doc.OnNewDocument());
        m_doc.AddFiles(QStringList{strIn + QStringLiteral("/two-pages.pdf")} + m_files);
        ASSERT_EQ(m_view.m_arranged.size(), 4u);

        Log(m_now.addDays(-9), 0, QStringLiteral("/in/old.pdf"));
        Log(m_now.addDays(-2), 0, QStringLiteral("/in/abc-1.pdf"));
        Log(m_now.addSecs(-3600), 0, QStringLiteral("/in/abc-2.pdf"));
        Log(m_now.addSecs(-60), 1, QStringLiteral("/in/abc-3.pdf"));
    }
    std::unique_ptr<CPrintSumDlg> MakeDialog(CPressyardDoc* pDocument)
    {
        auto pDialog = std::make_unique<CPrintSumDlg>(pDocument);
        pDialog->m_now = [this] { return m_now; };
        pDialog->m_confirm = [this](const QString& strQuestion)
        {
            m_questions << strQuestion;
            return m_bAnswer;
        };
        pDialog->m_askExportPath = [this] { return m_strExportPath; };
        pDialog->m_openFile = [this](const QString& strPath) { m_opened << strPath; };
        // The range of the test's "now"; this is the picker change that the user's choice overrides.
        pDialog->OnRangeChoice(0);
        return pDialog;
    }

    RecordingHost m_host;
    ListView m_view;
    CPressyardDoc m_doc{&m_host};
    QStringList m_files;
    QDateTime m_now;
    QStringList m_questions;
    bool m_bAnswer = true;
    QString m_strExportPath;
    QStringList m_opened;
};

TEST_F(PrintSumDlgTest, OpensOnTheCurrentTaskWithItsFormsAndFilesEachOnce)
{
    auto pDialog = MakeDialog(&m_doc);
    CPrintSumDlg& dialog = *pDialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("打印统计"));
    EXPECT_TRUE(dialog.m_pCurrentTask->isChecked());
    EXPECT_FALSE(dialog.m_pQuery->isEnabled());
    EXPECT_FALSE(dialog.m_pDelete->isEnabled());
    EXPECT_FALSE(dialog.m_pDeleteAll->isEnabled());
    EXPECT_EQ(dialog.m_pFrom->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(dialog.m_pRange->count(), 6);
    EXPECT_EQ(dialog.m_pRange->currentIndex(), 0);
    EXPECT_EQ(dialog.m_pFrom->dateTime(), QDateTime(QDate(2024, 5, 7), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(dialog.m_pTo->dateTime(), m_now);

    EXPECT_EQ(Titles(*dialog.m_pSummary), (QStringList{QStringLiteral("幅面"), QStringLiteral("数量")}));
    EXPECT_EQ(Titles(*dialog.m_pRows),
              (QStringList{QStringLiteral("文件名"), QStringLiteral("文件路径"), QString()}));
    // The two-page file is listed once and its form counts 2 (with invoice 3, also A4).
    EXPECT_EQ(Column(*dialog.m_pRows, 0),
              (QStringList{QStringLiteral("two-pages.pdf"), QStringLiteral("invoice-0001.pdf"),
                           QStringLiteral("invoice-0002.pdf")}));
    EXPECT_EQ(Column(*dialog.m_pRows, 1).first(), m_dir.filePath(QStringLiteral("in")));
    const QStringList titles = Column(*dialog.m_pSummary, 0);
    const QStringList counts = Column(*dialog.m_pSummary, 1);
    ASSERT_GE(titles.size(), 3);
    EXPECT_EQ(titles.mid(titles.size() - 2),
              (QStringList{QStringLiteral("图纸数量"), QStringLiteral("文件数量")}));
    // Four pages of three files.
    EXPECT_EQ(counts.mid(counts.size() - 2), (QStringList{QStringLiteral("4"), QStringLiteral("3")}));
    EXPECT_EQ(counts.first(), QStringLiteral("2"));
    GrabPicture(dialog, QStringLiteral("print-sum-current-task"));

    // A window not enabled for printing counts for nothing, neither its page nor its file.
    {
        QvSmartPtr<CDrawingWindow> window(m_view.m_arranged.back().SafeOpenObject(QvDw::eWrite, false));
        window->SetEnablePrint(0);
    }
    dialog.SetCurrentTaskMode();
    EXPECT_EQ(Column(*dialog.m_pRows, 0).size(), 2);
    EXPECT_EQ(Column(*dialog.m_pSummary, 1).mid(Column(*dialog.m_pSummary, 1).size() - 2),
              (QStringList{QStringLiteral("3"), QStringLiteral("2")}));
}

TEST_F(PrintSumDlgTest, WithoutABatchPrintViewTheDialogShowsTheHistory)
{
    m_doc.SetSheafrunView(nullptr);
    auto pDialog = MakeDialog(&m_doc);
    EXPECT_TRUE(pDialog->m_pHistory->isChecked());
    EXPECT_TRUE(pDialog->m_pQuery->isEnabled());
    EXPECT_TRUE(pDialog->m_pDelete->isEnabled());
    EXPECT_TRUE(pDialog->m_pDeleteAll->isEnabled());
}

TEST_F(PrintSumDlgTest, HistoryRangesQueryAndUserChangedPickers)
{
    auto pDialog = MakeDialog(&m_doc);
    CPrintSumDlg& dialog = *pDialog;
    dialog.m_pHistory->click();
    EXPECT_TRUE(dialog.m_pQuery->isEnabled());
    EXPECT_TRUE(dialog.m_pDelete->isEnabled());
    EXPECT_TRUE(dialog.m_pDeleteAll->isEnabled());
    EXPECT_EQ(Titles(*dialog.m_pRows),
              (QStringList{QStringLiteral("文件名"), QStringLiteral("幅面"), QStringLiteral("文件路径"),
                           QStringLiteral("打印时间"), QString()}));

    struct Case
    {
        int nChoice;
        QDate from;
        QStringList rows; // newest first
    };
    const std::vector<Case> cases = {
        {0, QDate(2024, 5, 7), {QStringLiteral("abc-2.pdf")}},
        {1, QDate(2024, 5, 5), {QStringLiteral("abc-2.pdf"), QStringLiteral("abc-1.pdf")}},
        {2, QDate(2024, 5, 1), {QStringLiteral("abc-2.pdf"), QStringLiteral("abc-1.pdf")}},
        {3,
         QDate(2024, 4, 8),
         {QStringLiteral("abc-2.pdf"), QStringLiteral("abc-1.pdf"), QStringLiteral("old.pdf")}},
        {4,
         QDate(2023, 11, 10),
         {QStringLiteral("abc-2.pdf"), QStringLiteral("abc-1.pdf"), QStringLiteral("old.pdf")}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nChoice);
        dialog.m_pRange->setCurrentIndex(c.nChoice);
        emit dialog.m_pRange->activated(c.nChoice);
        EXPECT_EQ(dialog.m_pFrom->dateTime(), QDateTime(c.from, QTime(0, 0), Qt::LocalTime));
        EXPECT_EQ(dialog.m_pTo->dateTime(), m_now);
        EXPECT_EQ(dialog.m_pRange->currentIndex(), c.nChoice);
        dialog.m_pQuery->click();
        EXPECT_EQ(Column(*dialog.m_pRows, 0), c.rows);
        const QStringList summary = Column(*dialog.m_pSummary, 1);
        EXPECT_EQ(summary.last(), QString::number(c.rows.size()));
        EXPECT_EQ(Column(*dialog.m_pSummary, 0).last(), QStringLiteral("日志数量"));
    }
    EXPECT_EQ(Column(*dialog.m_pRows, 3).first(), QStringLiteral("2024/05/08 09:30"));
    GrabPicture(dialog, QStringLiteral("print-sum-history"));

    // The user's own picker change selects "用户输入时间"; choosing it changes no time.
    dialog.m_pFrom->setDateTime(QDateTime(QDate(2024, 5, 8), QTime(9, 45), Qt::LocalTime));
    EXPECT_EQ(dialog.m_pRange->currentIndex(), 5);
    emit dialog.m_pRange->activated(5);
    EXPECT_EQ(dialog.m_pFrom->dateTime(), QDateTime(QDate(2024, 5, 8), QTime(9, 45), Qt::LocalTime));
    // A "from" later than "to" queries the swapped range.
    dialog.m_pTo->setDateTime(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::LocalTime));
    dialog.m_pQuery->click();
    EXPECT_EQ(Column(*dialog.m_pRows, 0),
              (QStringList{QStringLiteral("abc-2.pdf"), QStringLiteral("abc-1.pdf")}));
    // The path filter, trimmed.
    dialog.m_pFilter->setText(QStringLiteral("  -1 "));
    dialog.m_pQuery->click();
    EXPECT_EQ(Column(*dialog.m_pRows, 0), QStringList{QStringLiteral("abc-1.pdf")});
}

// The history names each file by the last part of its stored path: a name shown with \xNN escapes (its bytes
// not UTF-8) whole, one stored on Windows after its last backslash.
TEST_F(PrintSumDlgTest, TheHistoryNamesFilesWhoseNamesHoldEscapesWhole)
{
    Log(m_now.addSecs(-1800), 0, QStringLiteral("/in/factur\\xe9.pdf"));
    Log(m_now.addSecs(-1200), 0, QStringLiteral("D:\\发票\\windows.pdf"));
    auto pDialog = MakeDialog(&m_doc);
    CPrintSumDlg& dialog = *pDialog;
    dialog.m_pHistory->click();
    dialog.m_pQuery->click();
    EXPECT_EQ(Column(*dialog.m_pRows, 0),
              (QStringList{QStringLiteral("windows.pdf"), QStringLiteral("factur\\xe9.pdf"),
                           QStringLiteral("abc-2.pdf")}));
}

TEST_F(PrintSumDlgTest, HeaderClicksSortAscendingThenDescending)
{
    auto pDialog = MakeDialog(&m_doc);
    CPrintSumDlg& dialog = *pDialog;
    dialog.m_pHistory->click();
    dialog.OnRangeChoice(3);
    dialog.m_pQuery->click();
    ASSERT_EQ(dialog.m_pRows->topLevelItemCount(), 3);
    QHeaderView* pHeader = dialog.m_pRows->header();
    emit pHeader->sectionClicked(0);
    EXPECT_EQ(
        Column(*dialog.m_pRows, 0),
        (QStringList{QStringLiteral("abc-1.pdf"), QStringLiteral("abc-2.pdf"), QStringLiteral("old.pdf")}));
    emit pHeader->sectionClicked(0);
    EXPECT_EQ(Column(*dialog.m_pRows, 0), (QStringList{QStringLiteral("old.pdf"), QStringLiteral("abc-2.pdf"),
                                                       QStringLiteral("abc-1.pdf")}));
    emit pHeader->sectionClicked(3);
    EXPECT_EQ(Column(*dialog.m_pRows, 0), (QStringList{QStringLiteral("old.pdf"), QStringLiteral("abc-1.pdf"),
                                                       QStringLiteral("abc-2.pdf")}));
    // The sort memory outlives the dialog.
    pDialog.reset();
    EXPECT_EQ(CPrintSummary::LastSortColumn(), 3);
    EXPECT_EQ(CPrintSummary::LastSortDirection(), 1);
}

TEST_F(PrintSumDlgTest, DeletingAsksFirstAndTakesThePrintingRowsOfTheRange)
{
    auto pDialog = MakeDialog(&m_doc);
    CPrintSumDlg& dialog = *pDialog;
    dialog.m_pHistory->click();
    dialog.OnRangeChoice(2);
    dialog.m_pQuery->click();
    ASSERT_EQ(dialog.m_pRows->topLevelItemCount(), 2);

    // No keeps everything.
    m_bAnswer = false;
    dialog.m_pDelete->click();
    dialog.m_pDeleteAll->click();
    EXPECT_EQ(m_questions,
              (QStringList{QStringLiteral("是否删除当前记录？"), QStringLiteral("是否删除全部历史记录？")}));
    EXPECT_EQ(dialog.m_pRows->topLevelItemCount(), 2);

    // Yes with a filter takes only the matching rows of the range, and the list follows.
    m_bAnswer = true;
    dialog.m_pFilter->setText(QStringLiteral("abc-2"));
    dialog.m_pDelete->click();
    dialog.m_pFilter->clear();
    dialog.OnRangeChoice(4);
    dialog.m_pQuery->click();
    EXPECT_EQ(Column(*dialog.m_pRows, 0),
              (QStringList{QStringLiteral("abc-1.pdf"), QStringLiteral("old.pdf")}));

    // Delete all empties the log, the PDF row as well.
    dialog.m_pDeleteAll->click();
    EXPECT_EQ(dialog.m_pRows->topLevelItemCount(), 0);
    CPrintSummary summary;
    summary.FillHistory(m_now.addDays(-30), m_now, 1, QString(), nullptr);
    EXPECT_TRUE(summary.m_rows.empty());
}

TEST_F(PrintSumDlgTest, ExportWritesGbkAndOpensTheFileUnlessCancelled)
{
    auto pDialog = MakeDialog(&m_doc);
    CPrintSumDlg& dialog = *pDialog;
    m_strExportPath.clear();
    dialog.m_pExport->click();
    EXPECT_TRUE(m_opened.isEmpty());

    m_strExportPath = m_dir.filePath(QStringLiteral("Plot.log"));
    dialog.m_pExport->click();
    EXPECT_EQ(m_opened, QStringList{m_strExportPath});
    QFile file(m_strExportPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // One line per enabled page, then the total "共计4个文件 其中:" in GBK and one line per form.
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith(m_dir.filePath(QStringLiteral("in/two-pages.pdf ")).toLocal8Bit()) ||
                lines[0].startsWith("two-pages.pdf "));
    EXPECT_EQ(lines[4], CPrintSummary::ToGbk(QStringLiteral("共计4个文件 其中:\r")));
    EXPECT_TRUE(lines[5].startsWith('\t'));
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith('\r')) << i;

    // An export path that cannot be written costs one output line and opens nothing.
    m_opened.clear();
    m_strExportPath = m_dir.filePath(QStringLiteral("no/such/folder/Plot.log"));
    dialog.m_pExport->click();
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(m_host.m_lines.filter(QStringLiteral("no/such/folder")).size(), 1);
}
} // namespace

namespace
{
// A printed page of an invoice: its identity as the log keeps it, and its seller.
void LogInvoice(const QDateTime& time, int nType, const QString& strStored, const QString& strSeller,
                const QString& strSellerTaxId)
{
    QvSmartPtr<CAppEvent> event(new CAppEvent);
    event->m_EventTime = time.toUTC();
    event->m_nEventType = nType;
    QvSmartPtr<CDrawingEventData> data(new CDrawingEventData);
    data->m_strFullPath = QStringLiteral("/in/%1.pdf").arg(strStored.section(u';', 3, 3));
    data->m_strHash = QStringLiteral("0123456789abcdef0123456789abcdef");
    data->m_strInvoice = strStored;
    data->m_strSellerName = strSeller;
    data->m_strSellerTaxId = strSellerTaxId;
    event->SetDrawingData(data);
    ASSERT_EQ(CLogManager::AddRecord(event, nullptr), 0);
}

QStringList Row(const QTreeWidget& list, int nRow)
{
    QStringList texts;
    for (int c = 0; c < list.columnCount(); ++c)
        texts << list.topLevelItem(nRow)->text(c);
    return texts;
}

using PrintSumTotalsTest = PrintSumDlgTest;

// The totals of the printed invoices by seller and by month: each invoice once however often and on however
// many pages it was printed, a red-letter invoice netting out the one it cancels, sellers told apart by tax
// id, pages whose invoice was not read only counted; the range by print time or by issue date; the workbook
// read back by openpyxl with its cell types.
TEST_F(PrintSumTotalsTest, TotalsBySellerAndMonthAndTheirWorkbook)
{
    const QString s1 = QStringLiteral("深圳市示例科技有限公司");
    const QString s1Id = QStringLiteral("91440300MA5FABCDE1");
    const QString s2 = QStringLiteral("北京某某商贸有限公司");
    const QString a = QStringLiteral("1;10;044031900111;00000001;20240410;100.00;;qr;0;;");
    // Two pages, and printed again the day after.
    LogInvoice(m_now.addDays(-3), 0, a, s1, s1Id);
    LogInvoice(m_now.addDays(-3), 0, a, s1, s1Id);
    LogInvoice(m_now.addDays(-1), 0, a, s1, s1Id);
    // The same seller spelt otherwise, known by its tax id.
    LogInvoice(m_now.addDays(-2), 0, QStringLiteral("1;10;044031900111;00000002;20240502;50.50;;text;0;;"),
               QStringLiteral("深圳示例科技"), s1Id);
    LogInvoice(m_now.addDays(-2), 0, QStringLiteral("1;32;;26442000000000000003;20240503;200.00;;qr;0;;"), s2,
               QString());
    LogInvoice(m_now.addDays(-2), 0,
               QStringLiteral("1;32;;26442000000000000004;20240505;-200.00;;qr;1;;26442000000000000003"), s2,
               QString());
    // Its name printed without the id: the same seller still.
    LogInvoice(m_now.addDays(-1), 0, QStringLiteral("1;10;044031900111;00000008;20240507;1.00;;text;0;;"), s1,
               QString());
    LogInvoice(m_now.addDays(-1), 0, QStringLiteral("1;10;044031900111;00000005;20240506;10.00;;qr;0;;"),
               QString(), QString());
    // Printed long ago, issued in March; and one converted to PDF, another task type.
    LogInvoice(m_now.addDays(-40), 0, QStringLiteral("1;10;044031900111;00000006;20240320;999.00;;qr;0;;"),
               s2, QString());
    LogInvoice(m_now.addDays(-1), 1, QStringLiteral("1;10;044031900111;00000007;20240506;7.00;;qr;0;;"), s1,
               s1Id);

    auto pDialog = MakeDialog(&m_doc);
    CPrintSumDlg& dialog = *pDialog;
    dialog.OnRangeChoice(3);
    dialog.m_pTotals->click();
    EXPECT_TRUE(dialog.m_pQuery->isEnabled());
    EXPECT_FALSE(dialog.m_pDelete->isEnabled());
    EXPECT_EQ(Titles(*dialog.m_pRows),
              (QStringList{"销售方名称", "销售方纳税人识别号", "发票张数", "金额合计"}));
    ASSERT_EQ(dialog.m_pRows->topLevelItemCount(), 4);
    EXPECT_EQ(Row(*dialog.m_pRows, 0), (QStringList{s2, "", "2", "0.00"}));
    EXPECT_EQ(Row(*dialog.m_pRows, 1), (QStringList{s1, s1Id, "3", "151.50"}));
    EXPECT_EQ(Row(*dialog.m_pRows, 2), (QStringList{"（未识别销售方）", "", "1", "10.00"}));
    EXPECT_EQ(Row(*dialog.m_pRows, 3), (QStringList{"合计", "", "6", "161.50"}));
    // The three pages the fixture logged without an invoice, within the thirty days.
    EXPECT_EQ(Column(*dialog.m_pSummary, 1), (QStringList{"6", "161.50", "3"}));
    GrabPicture(dialog, QStringLiteral("print-sum-totals"));

    dialog.m_pTotalsGroup->setCurrentIndex(1);
    emit dialog.m_pTotalsGroup->activated(1);
    ASSERT_EQ(dialog.m_pRows->topLevelItemCount(), 3);
    EXPECT_EQ(Row(*dialog.m_pRows, 0), (QStringList{"2024-04", "1", "100.00"}));
    EXPECT_EQ(Row(*dialog.m_pRows, 1), (QStringList{"2024-05", "5", "61.50"}));

    // By issue date: March to 2 May, whenever printed.
    dialog.m_pTotalsGroup->setCurrentIndex(0);
    dialog.m_pFrom->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    dialog.m_pTo->setDateTime(QDateTime(QDate(2024, 5, 2), QTime(0, 0)));
    dialog.m_pByIssueDate->setChecked(true);
    ASSERT_EQ(dialog.m_pRows->topLevelItemCount(), 3);
    EXPECT_EQ(Row(*dialog.m_pRows, 0), (QStringList{s2, "", "1", "999.00"}));
    EXPECT_EQ(Row(*dialog.m_pRows, 1), (QStringList{s1, s1Id, "2", "150.50"}));
    EXPECT_EQ(Row(*dialog.m_pRows, 2), (QStringList{"合计", "", "3", "1149.50"}));

    QString strTotalsPath;
    dialog.m_askTotalsPath = [&] { return strTotalsPath; };
    dialog.m_pExport->click();
    EXPECT_TRUE(m_opened.isEmpty());
    strTotalsPath = m_dir.filePath(QStringLiteral("totals.xlsx"));
    dialog.m_pExport->click();
    ASSERT_EQ(m_opened, QStringList{strTotalsPath});
    std::string strError;
    const auto cells = openpyxlreadback::ReadTypedCells(strTotalsPath, 0, &strError);
    ASSERT_TRUE(cells) << strError;
    const auto cell = [&](const char* pszRef)
    { return cells->count(pszRef) ? cells->at(pszRef) : openpyxlreadback::TypedCell(); };
    EXPECT_EQ(cell("A1").value, "销售方名称");
    EXPECT_EQ(cell("A2").value, s2.toStdString());
    EXPECT_EQ(cell("B3").type, "str");
    EXPECT_EQ(cell("B3").value, s1Id.toStdString());
    EXPECT_EQ(cell("B3").numberFormat, "@");
    EXPECT_EQ(cell("C3").type, "int");
    EXPECT_EQ(cell("C3").value, "2");
    // A whole amount is stored as the number it is; the format shows its two decimals.
    EXPECT_TRUE(cell("D2").type == "int" || cell("D2").type == "float") << cell("D2").type;
    EXPECT_EQ(cell("D2").value, "999");
    EXPECT_EQ(cell("D2").numberFormat, "0.00");
    EXPECT_EQ(cell("D3").type, "float");
    EXPECT_EQ(cell("D3").value, "150.5");
    EXPECT_EQ(cell("D3").numberFormat, "0.00");
    EXPECT_EQ(cell("A4").value, "合计");
    EXPECT_EQ(cell("C4").value, "3");
    EXPECT_EQ(cell("D4").value, "1149.5");
    EXPECT_EQ(cell("D4").numberFormat, "0.00");
    EXPECT_EQ(cells->count("A5"), 0u) << "no page without an invoice among these";

    // The active task's invoices before they are printed: the two-page invoice once, the file without an
    // identity a page not read.
    const std::list<CInforDbObjectID>& docs = m_doc.Project().DrawingDocList;
    ASSERT_EQ(docs.size(), 3u);
    const char16_t* stored[] = {u"1;10;044031900111;00000101;20240501;100.00;;qr;0;;",
                                u"1;10;044031900111;00000102;20240502;20.00;;qr;0;;", nullptr};
    size_t nDoc = 0;
    for (const CInforDbObjectID& id : docs)
    {
        QvSmartPtr<CDrawingDoc> document = QvSmartPtr<CDrawingDoc>(id.SafeOpenObject(QvDw::eWrite, false));
        ASSERT_TRUE(document);
        if (const char16_t* pStored = stored[nDoc++])
        {
            DwInvoiceIdentity identity = InvoiceIdentity::FromStored(QString::fromUtf16(pStored));
            identity.m_strSellerName = s1;
            identity.m_strSellerTaxId = s1Id;
            document->SetInvoiceIdentity(identity);
        }
    }
    dialog.m_pTotalsSource->setCurrentIndex(1);
    emit dialog.m_pTotalsSource->activated(1);
    ASSERT_EQ(dialog.m_pRows->topLevelItemCount(), 2);
    EXPECT_EQ(Row(*dialog.m_pRows, 0), (QStringList{s1, s1Id, "2", "120.00"}));
    EXPECT_EQ(Column(*dialog.m_pSummary, 1), (QStringList{"2", "120.00", "1"}));

    // A path that cannot be written costs one output line and opens nothing.
    m_opened.clear();
    strTotalsPath = m_dir.filePath(QStringLiteral("no/such/folder/totals.xlsx"));
    dialog.m_pExport->click();
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(m_host.m_lines.filter(QStringLiteral("no/such/folder")).size(), 1);
}
} // namespace
