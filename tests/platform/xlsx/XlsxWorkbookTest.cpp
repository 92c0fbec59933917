/*
 * Writes small workbooks through QvXlsxWorkbook and compares what is read back with what was put
 * in. A book is opened on a path, sheets are added, cells, merges and sizes are written against a
 * sheet index, and Close puts the file on disk, so reading starts only after Close has succeeded.
 * Formats and awkward texts are read back with ReadXlsx, and texts that resemble escapes also go
 * through openpyxl. The refusals (bad sheet names, unwritable or missing folders) are checked by
 * the return value and, for folders, by a non-empty error text. Each test works in its own
 * temporary folder, so none depends on another.
 */
#include "platform/xlsx/XlsxWorkbook.h"
#include "tests/support/OpenpyxlReadBack.h"
#include "tests/support/XlsxReadBack.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string PathIn(const QTemporaryDir& dir, const char* name)
{
    return QDir(dir.path()).filePath(QString::fromUtf8(name)).toStdString();
}
} // namespace

TEST(XlsxWorkbook, CellsFormatsMergesAndSizesReadBack)
{
    QTemporaryDir dir;
    const std::string path = PathIn(dir, "表.xlsx");
    QvXlsxWorkbook book;
    std::string error;
    ASSERT_TRUE(book.Open(path, error)) << error;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << "nothing is on disk before Close";
    // AddSheet returns the new sheet's zero-based index, which is the first argument of the write
    // calls below; a refused name gives a negative number.
    ASSERT_EQ(book.AddSheet("材料", error), 0);
    ASSERT_EQ(book.AddSheet("Second", error), 1);

    QvXlsxFormat title;
    title.strFontName = "宋体";
    title.dFontSize = 18;
    title.bBold = true;
    title.nFontColour = QvXlsxPaletteColour(11);
    title.nFillColour = QvXlsxPaletteColour(36);
    title.nHorizontal = QvXlsxFormat::eCentre;
    title.bVerticalCentre = true;
    // The numbers after the sheet are first row, first column, last row and last column, all
    // zero-based and inclusive: 0, 0, 0, 3 reads back as A1:D1.
    book.MergeRange(0, 0, 0, 0, 3, "标题", title);
    QvXlsxFormat text;
    text.strFontName = "宋体";
    text.dFontSize = 13;
    text.nHorizontal = QvXlsxFormat::eLeft;
    text.strNumberFormat = "@";
    // Row 3, column 1 is cell B4. The leading blanks are part of the text and have to survive, and
    // the "@" format marks the cell as text although it looks like a time.
    book.WriteString(0, 3, 1, "  12:30", text);
    book.WriteString(0, 3, 2, "", text);
    book.SetRowHeight(0, 0, 24);
    book.SetDefaultRowHeight(0, 19);
    book.SetColumnWidth(0, 1, 1, 20);
    book.WriteString(1, 0, 0, "x", QvXlsxFormat());
    ASSERT_TRUE(book.Close(error)) << error;

    const XlsxBook read = ReadXlsx(path);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.sheets.size(), 2u);
    const XlsxSheet& s = read.sheets[0];
    EXPECT_EQ(s.name, "材料");
    EXPECT_EQ(read.sheets[1].name, "Second");
    ASSERT_EQ(s.merges, std::vector<std::string>{"A1:D1"});
    const XlsxCell* pTitle = s.Cell("A1");
    ASSERT_NE(pTitle, nullptr);
    EXPECT_EQ(pTitle->text, "标题");
    EXPECT_EQ(pTitle->font, "宋体");
    EXPECT_EQ(pTitle->size, 18);
    EXPECT_TRUE(pTitle->bold);
    EXPECT_EQ(pTitle->fontColour, 0x000080u);
    EXPECT_EQ(pTitle->fill, 0xFFFF99u);
    EXPECT_EQ(pTitle->horizontal, "center");
    EXPECT_EQ(pTitle->vertical, "center");
    const XlsxCell* pTime = s.Cell("B4");
    ASSERT_NE(pTime, nullptr);
    EXPECT_EQ(pTime->text, "  12:30");
    EXPECT_EQ(pTime->numberFormat, "@");
    EXPECT_EQ(pTime->horizontal, "left");
    ASSERT_NE(s.Cell("C4"), nullptr) << "a blank cell keeps its format";
    EXPECT_EQ(s.Cell("C4")->text, "");
    // The reader keys row heights from one but column widths from zero: the height set for row 0
    // is found at 1, while the width set for column 1 is found at 1.
    EXPECT_EQ(s.rowHeights.at(1), 24);
    EXPECT_EQ(s.defaultRowHeight, 19);
    EXPECT_NEAR(s.columnWidths.at(1), 20, 0.02);
    // Only column 1 was given a width, so column 0 must not carry one of its own.
    EXPECT_EQ(s.columnWidths.count(0), 0u);
}

TEST(XlsxWorkbook, SheetNamesTheFormatRefuses)
{
    struct Case
    {
        const char* name;
        bool valid;
    } cases[] = {
        {"材料清单", true},
        {"", false},
        {"a/b", false},
        {"a\\b", false},
        {"a:b", false},
        {"a*b", false},
        {"a?b", false},
        {"[a]", false},
        {"'a", false},
        {"a'", false},
        {"a'b", true},
        {"1234567890123456789012345678901", true},
        {"12345678901234567890123456789012", false},
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一", true},
    };
    QTemporaryDir dir;
    QvXlsxWorkbook book;
    std::string error;
    ASSERT_TRUE(book.Open(PathIn(dir, "names.xlsx"), error));
    // The limit is 31 characters, not bytes: the last name has 31 Chinese characters, 93 bytes in
    // UTF-8, and is accepted, while 32 digits are refused. AddSheet must agree with
    // IsValidSheetName on each name, and the refusals in between must not keep the book from
    // closing.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QvXlsxWorkbook::IsValidSheetName(c.name), c.valid);
        EXPECT_EQ(book.AddSheet(c.name, error) >= 0, c.valid);
    }
    EXPECT_LT(book.AddSheet("材料清单", error), 0) << "a name used twice";
    EXPECT_TRUE(book.Close(error)) << error;
}

TEST(XlsxWorkbook, FolderThatCannotBeWrittenIsReportedAndLeavesNoFile)
{
    {
        // Not even root may create files in the process information folder.
        QvXlsxWorkbook book;
        std::string error;
        EXPECT_FALSE(book.Open("/proc/t.xlsx", error));
        EXPECT_FALSE(error.empty());
    }
    QTemporaryDir dir;
    {
        // A path through a file cannot be written by anyone, root included.
        const QString plain = QDir(dir.path()).filePath("plain");
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        QvXlsxWorkbook book;
        std::string error;
        EXPECT_FALSE(book.Open((plain + "/t.xlsx").toStdString(), error));
        EXPECT_FALSE(error.empty());
        // Hidden files are listed too, so a leftover temporary file with a leading dot would also
        // be noticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"plain"});
    }
    // Root writes into a folder without write permission; everyone else is refused.
    if (geteuid() == 0)
        return;
    const QString folder = QDir(dir.path()).filePath("locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    // 0555 lets the folder be read and entered but not written, so creating a file in it fails for
    // an ordinary user.
    ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), 0555), 0);
    QvXlsxWorkbook book;
    std::string error;
    EXPECT_FALSE(book.Open((folder + "/t.xlsx").toStdString(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    // Write permission is given back so that the temporary folder can be removed even if a file
    // was left in here.
    chmod(folder.toLocal8Bit().constData(), 0755);
}

TEST(XlsxWorkbook, MissingFolderIsReportedAndPaletteIsExcelDefault)
{
    QTemporaryDir dir;
    QvXlsxWorkbook book;
    std::string error;
    EXPECT_FALSE(book.Open(PathIn(dir, "no/such/folder/t.xlsx"), error));
    EXPECT_FALSE(error.empty());
    // Indexes run from 1 to 56; 0 and 57 lie just outside and give black instead of failing.
    const std::pair<int, uint32_t> palette[] = {
        {1, 0x000000},  {11, 0x000080}, {17, 0x9999FF}, {19, 0xFFFFCC}, {23, 0x0066CC}, {24, 0xCCCCFF},
        {36, 0xFFFF99}, {44, 0xFFCC00}, {56, 0x333333}, {0, 0x000000},  {57, 0x000000}};
    for (const auto& [index, rgb] : palette)
        EXPECT_EQ(QvXlsxPaletteColour(index), rgb) << index;
}

TEST(XlsxWorkbook, EveryTextReadsBackAsWritten)
{
    QTemporaryDir dir;
    const std::string path = PathIn(dir, "hostile.xlsx");
    // Texts that look like the format's own escapes, control characters, line breaks of every kind and
    // characters XML does not take.
    const std::string texts[] = {
        "_x0041_",    "a_x005F_b",    "_x00e9__x0041_", "_X0041_",       "_x004_",         "_x12345_",
        "trailing_x", "\x01\x02\x1f", "a\r\nb",         "a\rb",          "tab\there",      "line\nbreak",
        "\x7f",       "\xef\xbf\xbe", "\xef\xbf\xbf",   "发票_x4E2D_号", " leading blank", "_",
    };
    QvXlsxWorkbook book;
    std::string error;
    ASSERT_TRUE(book.Open(path, error)) << error;
    ASSERT_EQ(book.AddSheet("S", error), 0);
    int nRow = 0;
    // Rows are written from zero but read by cell name from one, hence nRow++ here and ++nRow
    // below: the first text goes to row 0 and is read from A1.
    for (const std::string& text : texts)
        book.WriteString(0, nRow++, 0, text, QvXlsxFormat());
    // A merged range takes its text by a separate call, so escaping is checked there as well.
    // After 18 texts nRow is 18, and the range's text is read from A19.
    book.MergeRange(0, nRow, 0, nRow, 2, "_x0042_\r", QvXlsxFormat());
    ASSERT_TRUE(book.Close(error)) << error;

    const XlsxBook back = ReadXlsx(path);
    ASSERT_TRUE(back.ok);
    nRow = 0;
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(nRow);
        EXPECT_EQ(back.sheets[0].Text("A" + std::to_string(++nRow)), text);
    }
    EXPECT_EQ(back.sheets[0].Text("A" + std::to_string(++nRow)), "_x0042_\r");
}

TEST(XlsxWorkbook, TextsBesideEscapesReadBackInOpenpyxl)
{
    QTemporaryDir dir;
    const std::string path = PathIn(dir, "escapes.xlsx");
    using namespace std::string_literals;
    // An escape-like text next to characters the format writes as escapes, or next to an underscore.
    const std::string texts[] = {
        "\0_x0041\x01"s,
        "_x0041\x01",
        "_x0041_",
        "_x0041__",
        "__x0041_",
        "_x00411",
        "_xABCD\x1f",
        "_X0041_",
        "_x004_",
        "a_x005F_b",
        "_x0041\r",
        "\x02_x0041_\x03",
        "发票_x4E2D_号",
        "_x0041\xef\xbf\xbe",
        "_xffff_",
        "x0041_",
        "_",
        "_x",
    };
    // The format writes a control character as _xHHHH_, so "_x0041" followed by \x01 would be
    // stored as "_x0041_x0001_". A reader would take the first seven characters for the letter A
    // unless the leading underscore is escaped as well. An escape can thus arise only once the
    // neighbouring character has been written.
    QvXlsxWorkbook book;
    std::string error;
    ASSERT_TRUE(book.Open(path, error)) << error;
    ASSERT_EQ(book.AddSheet("S", error), 0);
    int nRow = 0;
    for (const std::string& text : texts)
        book.WriteString(0, nRow++, 0, text, QvXlsxFormat());
    book.MergeRange(0, nRow, 0, nRow, 2, "_x0041\x01", QvXlsxFormat());
    ASSERT_TRUE(book.Close(error)) << error;

    const auto rows = openpyxlreadback::ReadTexts(QString::fromStdString(path), 0, &error);
    ASSERT_TRUE(rows) << error;
    // One row for each of the 18 texts and one for the merged range, 19 in all.
    ASSERT_EQ(rows->size(), std::size(texts) + 1);
    for (size_t i = 0; i < std::size(texts); ++i)
    {
        SCOPED_TRACE(i);
        // Stops before the index below would reach into a row without cells.
        ASSERT_FALSE((*rows)[i].empty());
        EXPECT_EQ((*rows)[i][0], texts[i]);
    }
    EXPECT_EQ(rows->back().at(0), "_x0041\x01");
}
