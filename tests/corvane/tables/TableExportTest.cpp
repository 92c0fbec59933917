/*
 * Exports small in-memory grids to real workbooks in a temporary folder and reads them back to
 * check text, format, colour, size and file name. The exporter asks Source for the title and for
 * grids by name, and hands it the paths it wrote and its error texts; progress and completion go
 * to the meter and the report behind the context. A test sets the columns before it adds rows, and
 * its grids have to live until the export returns. Clock and banding flag are fixed before a test
 * starts, so colours and the date line can be predicted.
 */
#include "corvane/tables/TableExport.h"
#include "corvane/tables/TreeGrid.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "platform/xlsx/XlsxWorkbook.h"
#include "corvane/tables/TableViewBase.h"
#include "tests/support/OpenpyxlReadBack.h"
#include "tests/support/XlsxReadBack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace
{
std::string U8(const QString& s)
{
    return s.toStdString();
}

// Grids by table name, and what the export hands back.
class Source : public CTableExportSource
{
public:
    QString TaskTitle() const override { return m_strTitle; }
    // Scans the map instead of calling find, because the match ignores case while the map's keys
    // do not: "a" finds the key "A". If keys differ in case alone, the first in map order wins. An
    // unknown name gives a null pointer.
    const CTreeGrid* FindTableGrid(const QString& strName) const override
    {
        for (const auto& [name, pGrid] : m_grids)
            if (name.compare(strName, Qt::CaseInsensitive) == 0)
                return pGrid;
        return nullptr;
    }
    void AddExportedFile(const QString& strPath) override { m_files << strPath; }
    void ShowMessage(const QString& strText) override { m_messages << strText; }

    QString m_strTitle = QStringLiteral("T");
    // Plain pointers to grids that the tests own; nothing here deletes them.
    std::map<QString, const CTreeGrid*> m_grids;
    QStringList m_files;
    QStringList m_messages;
};

// Counts single steps and ignores start, stop, limit and prefix, so m_nSteps is the sum over all
// runs since the fixture was built.
class Meter : public CHostAppProgressMeter
{
public:
    void Start(const QString&) override {}
    void Stop() override {}
    void MeterProgress() override { ++m_nSteps; }
    void SetLimit(int) override {}
    void SetPrefix(const QString&) override {}
    int m_nSteps = 0;
};

// Appends a node as the last child of pParent and writes texts[0] to grid column 1, texts[1] to
// column 2 and so on, in the row that InsertTreeItem hands back. Columns has to run first. The
// node is returned to serve as the parent of further rows.
CTreeNode* Add(CTreeGrid& grid, CTreeNode* pParent, const QStringList& texts)
{
    int nRow = -1;
    CTreeNode* pNode = grid.InsertTreeItem(pParent, CTreeGrid::kInsertLast, &nRow);
    for (qsizetype c = 0; c < texts.size(); ++c)
        grid.SetItemText(nRow, static_cast<int>(c) + 1, texts[c]);
    // A marker in the serial column: the sheets are expected to hold 1, 2, 3 there, so the
    // exporter has to number the rows itself and not copy this cell.
    grid.SetItemText(nRow, 0, QStringLiteral("x"));
    return pNode;
}

void Columns(CTreeGrid& grid, const QStringList& headers)
{
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    grid.SetColumnCount(static_cast<int>(headers.size()) + 1);
    grid.SetItemText(0, 0, QStringLiteral("不写"));
    for (qsizetype c = 0; c < headers.size(); ++c)
        grid.SetItemText(0, static_cast<int>(c) + 1, headers[c]);
}

class TableExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strFolder = m_dir.path() + u'/';
        m_context.m_pReport = &m_report;
        m_context.m_pProgressMeter = &m_meter;
        m_export.m_clock = [] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5)); };
        // A static member keeps its value between tests; without this line the flag left by one
        // export would be the starting point of the next test.
        CTableExport::s_bBanding = false;
    }
    XlsxBook Read(const QString& strName) { return ReadXlsx(U8(m_strFolder + strName)); }

    QTemporaryDir m_dir;
    QString m_strFolder;
    Source m_source;
    CReport m_report;
    Meter m_meter;
    CKestrinContex m_context;
    // Takes m_source and m_context, so it is declared after them: members are constructed in
    // declaration order.
    CTableExport m_export{m_source, m_context};
};
} // namespace

// One flat table covers the whole sheet plan: title in row 1, date line in row 2, headers in row
// 3, data from row 4. The data rows differ where content decides the outcome: ASCII or full-width
// colon, leading blanks, an empty cell.
TEST_F(TableExportTest, SheetLayoutOfAFlatTable)
{
    CTreeGrid grid;
    Columns(grid, {QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("时间")});
    Add(grid, grid.Root(), {QStringLiteral("垫圈"), QStringLiteral("5"), QStringLiteral("12:30")});
    Add(grid, grid.Root(), {QStringLiteral("  螺栓"), QStringLiteral("2"), QStringLiteral("12：30")});
    Add(grid, grid.Root(), {QStringLiteral("螺母"), QString(), QStringLiteral("1")});
    m_source.m_grids[QStringLiteral("材料")] = &grid;

    ASSERT_TRUE(m_export.ExportOneWorkbook(m_strFolder, {QStringLiteral("材料")}));
    ASSERT_EQ(m_source.m_files, QStringList{m_strFolder + "T.xlsx"});
    const XlsxBook book = Read("T.xlsx");
    ASSERT_TRUE(book.ok);
    ASSERT_EQ(book.sheets.size(), 1u);
    const XlsxSheet& s = book.sheets[0];
    EXPECT_EQ(s.name, "材料");

    // Header row 3: "序号" and the grid's headers of columns 1 to 3; grid column 0's own header is not
    // written.
    const std::pair<const char*, const char*> texts[] = {
        {"A1", "材料"}, {"A3", "序号"}, {"B3", "名称"},  {"C3", "数量"}, {"D3", "时间"},   {"A4", "1"},
        {"B4", "垫圈"}, {"C4", "5"},    {"D4", "12:30"}, {"A5", "2"},    {"B5", "  螺栓"}, {"D5", "12：30"},
        {"A6", "3"},    {"B6", "螺母"}, {"C6", ""},      {"D6", "1"},
    };
    for (const auto& [ref, text] : texts)
        EXPECT_EQ(s.Text(ref), text) << ref;
    EXPECT_EQ(
        s.Text("A2"),
        U8(QStringLiteral("部门：XXX       审核：XXX       负责：XXX                 日期（时间）：2026年 "
                          "03月 07日  09时 05分")));
    // Title and date line span the serial column plus three grid columns, A to D. Comparing
    // vectors fixes the order as well: the range of row 2 comes first.
    EXPECT_EQ(s.merges, (std::vector<std::string>{"A2:D2", "A1:D1"}));

    const XlsxCell* pTitle = s.Cell("A1");
    ASSERT_NE(pTitle, nullptr);
    EXPECT_TRUE(pTitle->bold);
    EXPECT_EQ(pTitle->size, 18);
    EXPECT_EQ(pTitle->fontColour, QvXlsxPaletteColour(11));
    EXPECT_EQ(pTitle->fill, QvXlsxPaletteColour(36));
    // rowHeights is looked up by the 1-based sheet row, while columnWidths further down counts
    // from 0 for column A.
    EXPECT_EQ(s.rowHeights.at(1), 24);
    EXPECT_EQ(s.Cell("A2")->fill, QvXlsxPaletteColour(36));
    EXPECT_FALSE(s.Cell("A2")->bold);
    for (const char* ref : {"A3", "B3", "D3"})
    {
        SCOPED_TRACE(ref);
        EXPECT_TRUE(s.Cell(ref)->bold);
        EXPECT_EQ(s.Cell(ref)->size, 13);
        EXPECT_EQ(s.Cell(ref)->fontColour, QvXlsxPaletteColour(23));
        EXPECT_EQ(s.Cell(ref)->fill, QvXlsxPaletteColour(44));
        EXPECT_EQ(s.Cell(ref)->horizontal, "center");
    }
    // Left alignment exactly on the data block without column A; everything centred vertically.
    for (const char* ref : {"B4", "C5", "D6"})
        EXPECT_EQ(s.Cell(ref)->horizontal, "left") << ref;
    for (const char* ref : {"A4", "A6"})
        EXPECT_EQ(s.Cell(ref)->horizontal, "center") << ref;
    for (const char* ref : {"A1", "A3", "B4", "A6"})
    {
        EXPECT_EQ(s.Cell(ref)->vertical, "center") << ref;
        EXPECT_EQ(s.Cell(ref)->font, "宋体") << ref;
    }
    EXPECT_EQ(s.Cell("B4")->size, 13);
    EXPECT_EQ(s.Cell("B4")->fontColour, QvXlsxPaletteColour(1));
    // An ASCII colon keeps the text as text; the full-width colon does not count.
    EXPECT_EQ(s.Cell("D4")->numberFormat, "@");
    EXPECT_EQ(s.Cell("D5")->numberFormat, "");
    // B5 begins with two blanks of its own and still has no text format: the format goes with the
    // nesting level, and the tree test expects "@" from level 1 down.
    EXPECT_EQ(s.Cell("B5")->numberFormat, "") << "a top-level row has no indentation";
    // Leaf rows band 19, 24, 19 from a fresh start.
    EXPECT_EQ(s.Cell("A4")->fill, QvXlsxPaletteColour(19));
    EXPECT_EQ(s.Cell("C5")->fill, QvXlsxPaletteColour(24));
    EXPECT_EQ(s.Cell("C6")->fill, QvXlsxPaletteColour(19));
    // The only sheet is the topmost table's: every row 19 high; columns fitted to their widest text.
    EXPECT_EQ(s.defaultRowHeight, 19);
    ASSERT_EQ(s.columnWidths.size(), 4u);
    // Column B has to hold "  螺栓" with its blanks, column A nothing wider than "序号", so fitting
    // gives B the larger width.
    EXPECT_GT(s.columnWidths.at(1), s.columnWidths.at(0));
    EXPECT_NEAR(s.columnWidths.at(3), CTableExport::FitWidth(QStringLiteral("12：30")), 0.02);

    EXPECT_EQ(m_meter.m_nSteps, 100 + 100 + 600 + 100 + 100);
    ASSERT_EQ(m_report.nRecords(), 1u);
    // A completed run leaves one record with code -1; the failing runs in the last test leave one
    // with code 0.
    EXPECT_EQ(m_report.recordCode(0), -1);
    EXPECT_EQ(m_report.recordDesc(0), QStringLiteral("输出报表完成"));
}

// Checks indentation, blanks, colour and serial number in one tree. Grid rows 1 to 6 become sheet
// rows 4 to 9, and the name moves right by two blanks a level: "  箱体" at level 1, "    垫圈" at
// level 2.
TEST_F(TableExportTest, TreeRowsIndentBandAndNumberByGridRow)
{
    CTreeGrid grid;
    Columns(grid, {QStringLiteral("名称"), QStringLiteral("规格")});
    CTreeNode* pTop = Add(grid, grid.Root(), {QStringLiteral("  减速器"), QStringLiteral("  A")});
    CTreeNode* pSub = Add(grid, pTop, {QStringLiteral("箱体"), QString()});
    Add(grid, pSub, {QStringLiteral("  螺栓"), QStringLiteral(" M8")});
    Add(grid, pSub, {QStringLiteral("垫圈"), QString()});
    Add(grid, pTop, {QStringLiteral("轴"), QString()});
    Add(grid, grid.Root(), {QStringLiteral("标准件"), QString()});
    // Hides grid rows 3 and 4 from display; both are still expected in the sheet, as rows 6 and 7
    // with serials 3 and 4.
    grid.CollapseTreeNode(pSub);
    m_source.m_grids[QStringLiteral("结构")] = &grid;
    CTableExport::s_bBanding = true;

    ASSERT_TRUE(m_export.ExportWorkbookPerTable(m_strFolder, {QStringLiteral("结构")}));
    const XlsxBook book = Read("T(结构).xlsx");
    ASSERT_TRUE(book.ok);
    const XlsxSheet& s = book.sheets.at(0);
    // row is the sheet row, the serial plus 3. name is the text after indentation: 螺栓 is at level
    // 2 and keeps two blanks of its own, 4 + 2 = 6. Parents take fill 17 and stay out of the 19/24
    // alternation of the leaves.
    struct Row
    {
        int row;
        const char* serial;
        const char* name;
        const char* size;
        int fill;
        const char* nameFormat;
    } rows[] = {
        {4, "1", "减速器", "A", 17, ""},        // a parent loses its leading blanks in every column
        {5, "2", "  箱体", "", 17, "@"},        // level 1
        {6, "3", "      螺栓", " M8", 19, "@"}, // level 2 leaf keeps its own blanks; hidden rows are written
        {7, "4", "    垫圈", "", 24, "@"},      {8, "5", "  轴", "", 19, "@"}, {9, "6", "标准件", "", 24, ""},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.row);
        const std::string a = "A" + std::to_string(r.row);
        const std::string b = "B" + std::to_string(r.row);
        const std::string c = "C" + std::to_string(r.row);
        EXPECT_EQ(s.Text(a), r.serial);
        EXPECT_EQ(s.Text(b), r.name);
        EXPECT_EQ(s.Text(c), r.size);
        EXPECT_EQ(s.Cell(a)->fill, QvXlsxPaletteColour(r.fill));
        EXPECT_EQ(s.Cell(c)->fill, QvXlsxPaletteColour(r.fill));
        EXPECT_EQ(s.Cell(b)->numberFormat, r.nameFormat);
    }
    // The flag was true before the export, so false can only come from the run. The four leaves
    // take 19, 24, 19, 24, beginning with 19 as in the flat table in spite of the different start.
    EXPECT_FALSE(CTableExport::s_bBanding) << "the last leaf, coloured 24, flipped it back";
    // The per-table run: every row 19 high, columns B on 20 wide, column A fitted.
    EXPECT_EQ(s.defaultRowHeight, 19);
    EXPECT_NEAR(s.columnWidths.at(1), 20, 0.02);
    EXPECT_NEAR(s.columnWidths.at(2), 20, 0.02);
    EXPECT_NEAR(s.columnWidths.at(0), CTableExport::FitWidth(QStringLiteral("序号")), 0.02);
    EXPECT_EQ(m_meter.m_nSteps, 10 * 100);
}

// Invoice columns read back by another reader: the date a date, the amount a number shown with two
// decimals, codes and numbers texts with their leading zeros; a value that does not read stays its text.
TEST_F(TableExportTest, InvoiceColumnsKeepTheirCellTypes)
{
    CTreeGrid grid;
    Columns(grid, {QStringLiteral("发票号码"), QStringLiteral("发票代码"), QStringLiteral("开票日期"),
                   QStringLiteral("金额"), QStringLiteral("备注"), QStringLiteral("销售方纳税人识别号")});
    const char* fields[] = {"-InvoiceNumber-", "-InvoiceCode-", "-InvoiceDate-",
                            "-InvoiceAmount-", "Note",          "-InvoiceSellerTaxId-"};
    for (int c = 0; c < 6; ++c)
        grid.SetColumnKind(c + 1, CTableViewBase::ColumnKindOfField(QString::fromLatin1(fields[c])));
    // Values that would suffer as numbers: the codes would lose their leading zeros, and the
    // 18-digit taxpayer id has more digits than a double can hold exactly.
    Add(grid, grid.Root(),
        {QStringLiteral("00123456"), QStringLiteral("044031900111"), QStringLiteral("2026-11-30"),
         QStringLiteral("1234.5"), QStringLiteral("007"), QStringLiteral("044030112345678901")});
    // Excel's 1900 date system counts a 29 February 1900 that did not exist, so 1 March is serial
    // 61 and not 60; a conversion that forgets this is off by a day here.
    Add(grid, grid.Root(),
        {QStringLiteral("24000000000000000001"), QString(), QStringLiteral("1900-03-01"),
         QStringLiteral("0.1"), QString(), QStringLiteral("91440300MA5FABCDE1")});
    // A text in the date column and an amount with a word in front do not parse. They are written
    // unchanged in the General format, and the run still succeeds.
    Add(grid, grid.Root(),
        {QStringLiteral("00000001"), QString(), QStringLiteral("未读出"), QStringLiteral("约100"), QString(),
         QString()});
    m_source.m_grids[QStringLiteral("发票")] = &grid;

    ASSERT_TRUE(m_export.ExportWorkbookPerTable(m_strFolder, {QStringLiteral("发票")}));
    std::string strError;
    const auto cells = openpyxlreadback::ReadTypedCells(m_strFolder + QStringLiteral("T(发票).xlsx"), 0, &strError);
    ASSERT_TRUE(cells) << strError;
    // type is the Python type name of the value read and value its text, so a date comes back with
    // a midnight time. An amount is stored as 1234.5; the second decimal exists in the format
    // "0.00" alone.
    struct Expect
    {
        const char* ref;
        const char* type;
        const char* value;
        const char* format;
    } expects[] = {
        {"B4", "str", "00123456", "@"},
        {"C4", "str", "044031900111", "@"},
        {"D4", "datetime", "2026-11-30 00:00:00", "yyyy-mm-dd"},
        {"E4", "float", "1234.5", "0.00"},
        {"F4", "str", "007", "General"}, // not an invoice field: as before
        {"B5", "str", "24000000000000000001", "@"},
        {"D5", "datetime", "1900-03-01 00:00:00", "yyyy-mm-dd"},
        {"E5", "float", "0.1", "0.00"},
        {"B6", "str", "00000001", "@"},
        {"D6", "str", "未读出", "General"},
        {"E6", "str", "约100", "General"},
        // A taxpayer id of digits alone keeps its leading zero and every digit.
        {"G4", "str", "044030112345678901", "@"},
        {"G5", "str", "91440300MA5FABCDE1", "@"},
    };
    for (const Expect& e : expects)
    {
        SCOPED_TRACE(e.ref);
        ASSERT_TRUE(cells->count(e.ref));
        const openpyxlreadback::TypedCell& cell = cells->at(e.ref);
        EXPECT_EQ(cell.type, e.type);
        EXPECT_EQ(cell.value, e.value);
        EXPECT_EQ(cell.numberFormat, e.format);
    }
    // An empty date or amount stays an empty cell, not a zero.
    EXPECT_NE(cells->at("C5").type, "float");
}

// The list of names runs from the lowest table to the topmost. One workbook turns it round, so its
// sheets are A, B, C; separate files are written in the order of the list itself.
TEST_F(TableExportTest, OneWorkbookKeepsTheDialogOrderAndPerTableWritesOneFileEach)
{
    CTreeGrid a, b, c, empty;
    for (auto [pGrid, text] : {std::pair{&a, "甲"}, std::pair{&b, "乙"}, std::pair{&c, "丙"}})
    {
        Columns(*pGrid, {QStringLiteral("名称")});
        Add(*pGrid, pGrid->Root(), {QString::fromUtf8(text)});
    }
    m_source.m_grids = {{"A", &a}, {"B", &b}, {"C", &c}, {"E", &empty}};
    // The dialog hands the lowest ticked table first.
    const QStringList names = {"C", "B", "A"};
    ASSERT_TRUE(m_export.ExportOneWorkbook(m_strFolder, names));
    const XlsxBook book = Read("T.xlsx");
    ASSERT_EQ(book.sheets.size(), 3u);
    EXPECT_EQ(book.sheets[0].name, "A");
    EXPECT_EQ(book.sheets[1].name, "B");
    EXPECT_EQ(book.sheets[2].name, "C");
    EXPECT_EQ(book.sheets[0].Text("B4"), "甲");
    EXPECT_EQ(book.sheets[2].Text("B4"), "丙");
    EXPECT_EQ(book.sheets[0].defaultRowHeight, 19);
    EXPECT_EQ(book.sheets[1].defaultRowHeight, 15) << "only the topmost table's sheet is 19 high";

    m_source.m_files.clear();
    // E has no columns because Columns was not called for it. It is passed over in the middle of
    // the list without failing the run.
    ASSERT_TRUE(m_export.ExportWorkbookPerTable(m_strFolder, {"C", "E", "B", "A"}));
    const QStringList expected = {m_strFolder + "T(C).xlsx", m_strFolder + "T(B).xlsx",
                                  m_strFolder + "T(A).xlsx"};
    EXPECT_EQ(m_source.m_files, expected) << "a table without columns gets no file";
    EXPECT_FALSE(QFile::exists(m_strFolder + "T(E).xlsx"));
    for (const char* name : {"T(A).xlsx", "T(B).xlsx", "T(C).xlsx"})
    {
        const XlsxBook one = Read(name);
        ASSERT_TRUE(one.ok) << name;
        ASSERT_EQ(one.sheets.size(), 1u);
        // Here the sheet is alone in its file, so B gets the height of 19 too, unlike its 15 in
        // the common workbook.
        EXPECT_EQ(one.sheets[0].defaultRowHeight, 19);
    }
    EXPECT_EQ(Read("T(B).xlsx").sheets[0].name, "B");
}

// FreeName takes the folder with its slash and the base name without extension, and returns a full
// path that no entry occupies, ignoring case. With T.xlsx and T1.xlsx present, T gives T2; a base
// that ends in a digit counts on from it, T9 to T10 and not T91.
TEST_F(TableExportTest, FreeNamesSkipWhatTheFolderHolds)
{
    struct Case
    {
        QStringList existing;
        const char* base;
        const char* expected;
    } cases[] = {
        {{}, "T", "T.xlsx"},
        {{"T.xlsx", "T1.xlsx"}, "T", "T2.xlsx"},
        {{"t.XLSX"}, "T", "T1.xlsx"},
        {{"T"}, "T", "T1.xlsx"}, // a folder of that name counts too
        {{"T9.xlsx"}, "T9", "T10.xlsx"},
        {{"T(A).xlsx"}, "T(A)", "T(A)1.xlsx"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.base);
        QTemporaryDir dir;
        for (const QString& strName : c.existing)
        {
            if (strName.contains(u'.'))
            {
                QFile file(dir.filePath(strName));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
            else
                QDir(dir.path()).mkdir(strName);
        }
        EXPECT_EQ(CTableExport::FreeName(dir.path() + u'/', QString::fromUtf8(c.base)),
                  dir.path() + u'/' + QString::fromUtf8(c.expected));
    }
}

TEST_F(TableExportTest, TitlesWithForbiddenCharactersGiveSafeNames)
{
    // One underscore replaces one character. ".." gets an underscore in front, because alone it
    // means the parent folder, and an empty title still yields a usable name.
    const std::pair<const char*, const char*> files[] = {{"a/b", "a_b"},
                                                         {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
                                                         {"..", "_.."},
                                                         {"", "_"},
                                                         {"任务 1", "任务 1"}};
    for (const auto& [in, out] : files)
        EXPECT_EQ(CTableExport::SafeFileName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    // Shared by the cases below, so their order matters. The loop adds nothing to it, so
    // SafeSheetName has to record what it hands out: "a" becomes "a1" because "A" was given before
    // it.
    QStringList used;
    const std::pair<const char*, const char*> sheets[] = {
        {"a[1]:b", "a_1__b"},
        {"'引号'", "_引号_"},
        {"x/y?z*", "x_y_z_"},
        {"abcdefghijklmnopqrstuvwxyzabcdefgh", "abcdefghijklmnopqrstuvwxyzabcde"},
        {"abcdefghijklmnopqrstuvwxyzabcde", "abcdefghijklmnopqrstuvwxyzabcd1"}, // shortened, then numbered
        {"A", "A"},
        {"a", "a1"},
        {"", "Sheet"},
    };
    for (const auto& [in, out] : sheets)
    {
        // Excel allows 31 characters. The 34-letter name is cut to 31; the next one equals that
        // result, so it gives up its last letter for the digit and stays at 31.
        const QString strSafe = CTableExport::SafeSheetName(QString::fromUtf8(in), used);
        EXPECT_EQ(strSafe, QString::fromUtf8(out)) << in;
        EXPECT_TRUE(QvXlsxWorkbook::IsValidSheetName(U8(strSafe))) << in;
    }

    // An export with such names writes a readable workbook.
    CTreeGrid grid;
    Columns(grid, {QStringLiteral("名称")});
    Add(grid, grid.Root(), {QStringLiteral("x")});
    m_source.m_strTitle = QStringLiteral("任务/2024:春");
    // Both names reduce to "表_1__甲". The export works from the end of the list, so "表[1]/甲" comes
    // first and takes the plain form, and the other table gets the 1.
    m_source.m_grids = {{"表[1]/甲", &grid}, {"表_1__甲", &grid}};
    ASSERT_TRUE(m_export.ExportOneWorkbook(m_strFolder, {"表_1__甲", "表[1]/甲"}));
    const XlsxBook book = Read("任务_2024_春.xlsx");
    ASSERT_TRUE(book.ok);
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, "表_1__甲");
    EXPECT_EQ(book.sheets[1].name, "表_1__甲1");
    EXPECT_EQ(book.sheets[0].Text("A1"), "表[1]/甲") << "the title keeps the table's own name";
    ASSERT_TRUE(m_export.ExportWorkbookPerTable(m_strFolder, {"表[1]/甲"}));
    EXPECT_TRUE(QFile::exists(m_strFolder + QStringLiteral("任务_2024_春(表[1]_甲).xlsx")));
}

// Needs column letters past Z: 29 headers and the serial column make 30 sheet columns, and with Z
// as 26 and AA as 27 the last is AD.
TEST_F(TableExportTest, MoreThanTwentySixColumns)
{
    CTreeGrid grid;
    QStringList headers;
    for (int i = 1; i < 30; ++i)
        headers << QStringLiteral("列%1").arg(i);
    Columns(grid, headers);
    QStringList values;
    for (int i = 1; i < 30; ++i)
        values << QString::number(i);
    Add(grid, grid.Root(), values);
    m_source.m_grids = {{"宽表", &grid}};
    ASSERT_TRUE(m_export.ExportWorkbookPerTable(m_strFolder, {"宽表"}));
    // A copy and not a reference, because the workbook that Read returns is destroyed at the end
    // of this statement.
    const XlsxSheet s = Read("T(宽表).xlsx").sheets.at(0);
    EXPECT_EQ(s.merges, (std::vector<std::string>{"A2:AD2", "A1:AD1"}));
    EXPECT_EQ(s.Text("AD3"), "列29");
    EXPECT_EQ(s.Text("AD4"), "29");
    EXPECT_EQ(s.Cell("AD4")->horizontal, "left");
    EXPECT_NEAR(s.columnWidths.at(29), 20, 0.02);
}

TEST_F(TableExportTest, AFolderThatCannotBeWrittenIsAClearErrorAndLeavesNothing)
{
    CTreeGrid grid;
    Columns(grid, {QStringLiteral("名称")});
    Add(grid, grid.Root(), {QStringLiteral("x")});
    m_source.m_grids = {{"A", &grid}, {"B", &grid}};
    for (bool bOne : {true, false})
    {
        SCOPED_TRACE(bOne);
        m_source.m_messages.clear();
        m_report.Empty();
        // This folder is not created, while /proc exists on Linux but takes no new files. One pass
        // lacks the folder, the other has a folder that refuses the file.
        const QString strMissing = m_strFolder + QStringLiteral("gone/");
        const bool bDone = bOne ? m_export.ExportOneWorkbook(QStringLiteral("/proc/"), {"A"})
                                : m_export.ExportWorkbookPerTable(strMissing, {"B", "A"});
        EXPECT_FALSE(bDone);
        // The second pass asks for two tables; a single message that names B, the first in the
        // list, shows that A was not tried.
        ASSERT_EQ(m_source.m_messages.size(), 1) << "one error, then the run stops";
        EXPECT_TRUE(m_source.m_messages[0].startsWith(QStringLiteral("Couldn't create the file!")));
        EXPECT_TRUE(m_source.m_messages[0].contains(bOne ? QStringLiteral("/proc/T.xlsx")
                                                         : strMissing + "T(B).xlsx"));
        EXPECT_TRUE(m_source.m_files.isEmpty());
        ASSERT_EQ(m_report.nRecords(), 1u) << "no completion record";
        EXPECT_EQ(m_report.recordCode(0), 0);
    }
    EXPECT_TRUE(QDir(m_strFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
