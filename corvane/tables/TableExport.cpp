/*
 * Lays out tree grids as sheets in memory and writes them to .xlsx workbooks. ExportOneWorkbook
 * and ExportWorkbookPerTable pick a free file name, open the workbook, add sheets and pass each
 * grid they find to WriteTableSheet. That method fills a Sheet through WriteTreeRows, fits its
 * columns, and then writes cells, merged heading rows and widths. Layout rows and columns count
 * from 1 and workbook calls from 0, so 1 is subtracted at the calls. The leaf banding flag is
 * static, so the order in which sheets are written affects their colours.
 */
#include "corvane/tables/TableExport.h"

#include "corvane/dialogs/config/ConfigSetStore.h"
#include "corvane/shell/LanguageResources.h"
#include "corvane/tables/TreeGrid.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "platform/xlsx/XlsxWorkbook.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

// False gives the next leaf row kColourLeaf, true kColourLeafBand. WriteTreeRows flips it after a
// leaf and clears it after a parent row it has laid out.
bool CTableExport::s_bBanding = false;

namespace
{
// Sheet rows counted from 1. Grid row 0 supplies the header texts, so grid row 1 lands on sheet
// row 4, just below kHeaderRow.
constexpr int kTitleRow = 1;
constexpr int kSignatureRow = 2;
constexpr int kHeaderRow = 3;
// Indexes for QvXlsxPaletteColour, not colour values. None may be 0, because m_rowFill uses 0 for
// a row without fill.
constexpr int kColourTitle = 36;
constexpr int kColourHeader = 44;
constexpr int kColourParent = 17;
constexpr int kColourLeaf = 19;
constexpr int kColourLeafBand = 24;

// An empty resource text counts as missing and gives way to the default, so callers get a usable
// message even without a loaded language.
QString ResText(int nId, const char16_t* pszDefault)
{
    const QString strText = LoadResString(nId);
    return strText.isEmpty() ? QString::fromUtf16(pszDefault) : strText;
}

std::string Utf8(const QString& strText)
{
    return strText.toStdString();
}

// Days since 1899-12-30, the spreadsheet's date number (the leap day of 1900 it counts lies before it).
double DateSerial(const QDate& date)
{
    // Example: 2000-01-01 gives 36526.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
}

// True for characters drawn about twice as wide as Latin ones: Hangul, CJK, compatibility and
// full-width forms. Both halves of a surrogate pair count as wide; FitWidth skips the low half, so
// a pair is measured once.
bool IsWide(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
           (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
           (u >= 0xFFE0 && u <= 0xFFE6) || c.isSurrogate();
}
} // namespace

// One sheet as it is laid out before it is written: the text and look of every cell of the table.
struct CTableExport::Sheet
{
    struct Cell
    {
        // Kept for number cells too, because Fit measures this text and not the number.
        QString m_strText;
        // Gives the cell the "@" format. A number format set by SetCellKind takes precedence when
        // the cell is written.
        bool m_bTextFormat = false;
        // Fit ignores a cell that is not written, and such a cell reaches the workbook only when
        // its row has a fill.
        bool m_bWritten = false;
        // A number cell with its number format when the column holds amounts or dates that read.
        bool m_bNumber = false;
        double m_dNumber = 0;
        // Points at a string literal, so nothing is freed. It is set together with m_bNumber and
        // must not be read without it.
        const char* m_pszNumberFormat = nullptr;
    };
    // Amounts and dates become number cells when their text reads; codes stay texts, so that no leading zero
    // is lost. A cell whose text does not read stays the text it shows.
    static void SetCellKind(Cell& cell, CTreeGrid::ColumnKind kind, bool bIndented)
    {
        // Trimmed for reading only; the stored text keeps its spaces. An indented cell stays a
        // text, as a number would lose the indent that shows its level.
        const QString strValue = cell.m_strText.trimmed();
        if (kind == CTreeGrid::eColumnText)
            cell.m_bTextFormat = true;
        else if (bIndented || strValue.isEmpty())
            return;
        else if (kind == CTreeGrid::eColumnAmount)
        {
            bool bOk = false;
            const double d = strValue.toDouble(&bOk);
            if (bOk && std::isfinite(d))
            {
                cell.m_bNumber = true;
                cell.m_dNumber = d;
                cell.m_pszNumberFormat = "0.00";
            }
        }
        else if (kind == CTreeGrid::eColumnDate)
        {
            // Takes ISO dates such as 2000-01-01. Years before 1900 stay texts, as the
            // spreadsheet's calendar does not reach them.
            const QDate date = QDate::fromString(strValue, Qt::ISODate);
            if (date.isValid() && date.year() >= 1900)
            {
                cell.m_bNumber = true;
                cell.m_dNumber = DateSerial(date);
                cell.m_pszNumberFormat = "yyyy-mm-dd";
            }
        }
    }

    int m_nRows = 0;    // sheet rows 1 .. m_nRows
    int m_nColumns = 0; // sheet columns 1 .. m_nColumns
    // Row after row, m_nRows * m_nColumns cells. WriteTableSheet must set both counts before
    // sizing this, since At computes its index from m_nColumns.
    std::vector<Cell> m_cells;
    // Palette index by sheet row; 0 means no fill.
    std::vector<int> m_rowFill;
    std::vector<double> m_widths; // fitted widths, 0 when not fitted
    bool m_bFitted = false;

    // Both arguments count from 1 and are not checked. With 5 columns, At(4, 2) is element 3 * 5 +
    // 1 = 16.
    Cell& At(int s, int k) { return m_cells[static_cast<size_t>((s - 1) * m_nColumns + (k - 1))]; }
    // Takes the widest written text of each column. The title and signature never enter m_cells,
    // so these long merged lines cannot stretch the first column.
    void Fit()
    {
        // Fitting sees the rows written so far: the header and the data rows.
        m_bFitted = true;
        for (int k = 1; k <= m_nColumns; ++k)
        {
            double dWidth = 0;
            for (int s = kHeaderRow; s <= m_nRows; ++s)
                if (At(s, k).m_bWritten)
                    dWidth = std::max(dWidth, FitWidth(At(s, k).m_strText));
            m_widths[static_cast<size_t>(k - 1)] = dWidth;
        }
    }
};

CTableExport::CTableExport(CTableExportSource& source, CKestrinContex& context)
    : m_source(source), m_context(context)
{
}

// Moves the meter one tick at a time; a count of 0 or a context without a meter does nothing.
void CTableExport::Step(int nCount)
{
    if (!m_context.m_pProgressMeter)
        return;
    for (int i = 0; i < nCount; ++i)
        m_context.m_pProgressMeter->MeterProgress();
}

// Returns false so that a caller can show, record and leave in one statement. The record is not
// flushed here; the caller of the export has to do that.
bool CTableExport::Fail(const QString& strText)
{
    m_source.ShowMessage(strText);
    if (m_context.m_pReport)
        m_context.m_pReport->addRecord(0, strText);
    return false;
}

// Example: two wide characters take 34 pixels, 34 / 7 rounds up to 5, and 2 for padding gives 7.
// The result stops at 255, the widest column the format allows. An empty text gives 0, which
// WriteTableSheet takes as "leave the default width".
double CTableExport::FitWidth(const QString& strText)
{
    // Column widths count the digit width of the default font (7 pixels); the sheet's font at 13 points
    // draws wide characters about 17 pixels and narrow ones about 9 pixels wide.
    double dPixels = 0;
    for (QChar c : strText)
        if (!c.isLowSurrogate())
            dPixels += IsWide(c) ? 17 : 9;
    if (dPixels == 0)
        return 0;
    return std::min(255.0, std::ceil(dPixels / 7.0) + 2);
}

// Pads month, day, hour and minute to two digits: 5 March 2024, 9:07 reads "2024年 03月 05日  09时
// 07分".
QString CTableExport::SignatureLine(const QDateTime& when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    return QStringLiteral("部门：XXX       审核：XXX       负责：XXX                 ") +
           QStringLiteral("日期（时间）：") + QString::asprintf("%4d", date.year()) + QStringLiteral("年 ") +
           QString::asprintf("%.2d", date.month()) + QStringLiteral("月 ") +
           QString::asprintf("%.2d", date.day()) + QStringLiteral("日  ") +
           QString::asprintf("%.2d", time.hour()) + QStringLiteral("时 ") +
           QString::asprintf("%.2d", time.minute()) + QStringLiteral("分");
}

// Replaces control and reserved characters by underscores, so "A/B:1" becomes "A_B_1", and an
// empty name becomes "_". The length is measured in UTF-8 bytes: 100 Chinese characters of 3 bytes
// each are cut to 66, which is 198 bytes.
QString CTableExport::SafeFileName(const QString& strName)
{
    QString strSafe;
    for (QChar c : strName)
        strSafe += (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c)) ? QChar(u'_') : c;
    strSafe = strSafe.trimmed();
    // A name of dots alone would name the folder or its parent.
    if (strSafe.isEmpty() || strSafe.count(u'.') == strSafe.size())
        strSafe = QStringLiteral("_") + strSafe;
    // Room for a number and the extension within the file name limit of 255 bytes.
    while (strSafe.toUtf8().size() > 200)
        strSafe.chop(1);
    return strSafe;
}

// Callers pass the same list for all sheets of one workbook, since uniqueness is checked against
// that list alone.
QString CTableExport::SafeSheetName(const QString& strName, QStringList& used)
{
    QString strSafe;
    for (QChar c : strName)
        strSafe += (c.unicode() < 0x20 || QStringLiteral("[]:*?/\\").contains(c)) ? QChar(u'_') : c;
    // The format refuses an apostrophe at either end of a sheet name, though it accepts one
    // inside.
    while (strSafe.startsWith(u'\''))
        strSafe.replace(0, 1, u'_');
    while (strSafe.endsWith(u'\''))
        strSafe.replace(strSafe.size() - 1, 1, u'_');
    if (strSafe.trimmed().isEmpty())
        strSafe = QStringLiteral("Sheet");
    // 31 characters is the format's limit. The cut comes before the duplicate test because two
    // long names may become equal only once shortened.
    strSafe = strSafe.left(31);
    auto taken = [&used](const QString& s)
    {
        return std::any_of(used.begin(), used.end(),
                           [&s](const QString& u) { return u.compare(s, Qt::CaseInsensitive) == 0; });
    };
    // Repeats because the incremented name may be taken as well.
    while (taken(strSafe))
    {
        QString strNext = IncrementNameSuffix(strSafe);
        // Keep within 31 characters: shorten the stem in front of the number.
        while (strNext.size() > 31)
        {
            // The suffix is built again from the shortened stem; cutting strNext itself would
            // remove the number that makes it unique.
            strSafe.chop(1);
            strNext = IncrementNameSuffix(strSafe);
        }
        strSafe = strNext;
    }
    used.append(strSafe);
    return strSafe;
}

// The name is simply appended to strFolder, so that must end in a slash. Nothing is reserved: the
// folder is listed anew at each call, which lets a per-table run see the workbooks it has already
// finished.
QString CTableExport::FreeName(const QString& strFolder, const QString& strBase)
{
    const QStringList entries =
        QDir(strFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    auto matches = [&entries](const QString& strCandidate)
    {
        for (QString strEntry : entries)
        {
            // Works on a copy of the entry. With the extension gone, a file "Report.XLSX" and a
            // folder "report" both block the name "Report".
            if (strEntry.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
                strEntry.chop(5);
            if (strEntry.compare(strCandidate, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    QString strCandidate = strBase;
    while (matches(strCandidate))
        strCandidate = IncrementNameSuffix(strCandidate);
    return strFolder + strCandidate + QStringLiteral(".xlsx");
}

// Walks a sibling chain in a loop and goes down into children by recursion, so rows are visited
// top to bottom as the banding needs. The sheet must already be sized. pNode may be null, which
// does nothing.
void CTableExport::WriteTreeRows(const CTreeGrid& grid, const CTreeNode* pNode, int nLevel, Sheet& sheet)
{
    const int nColumns = grid.GetColumnCount();
    for (; pNode; pNode = pNode->m_pNextSibling)
    {
        const int r = grid.GetNodeRow(pNode);
        const int s = r + 3;
        const bool bParent = !pNode->m_children.empty();
        // Keeps At within the layout. A node outside it gets no cells, but its children are still
        // visited and a leaf still flips the banding.
        if (s > kHeaderRow && s <= sheet.m_nRows)
        {
            for (int c = 0; c < nColumns; ++c)
            {
                QString t = grid.GetItemText(r, c);
                if (bParent)
                {
                    // Parents lose the leading spaces of the grid's text, so their only indent is
                    // the one added below for the level. Leaves keep theirs.
                    qsizetype n = 0;
                    while (n < t.size() && t[n] == u' ')
                        ++n;
                    t.remove(0, n);
                }
                Sheet::Cell& cell = sheet.At(s, c + 1);
                // Keeps a value such as 1:50 from being taken for a time when the cell is edited
                // in the spreadsheet.
                if (t.contains(u':'))
                    cell.m_bTextFormat = true;
                // The first column shows the grid row number in place of the grid's own text,
                // under the fixed header "序号".
                if (c == 0)
                    cell.m_strText = QString::number(r);
                else if (c == 1)
                {
                    // Two spaces per level: a node at level 2 starts with four.
                    const QString strIndent = QStringLiteral("  ").repeated(nLevel);
                    cell.m_strText = strIndent + t;
                    if (!strIndent.isEmpty())
                        cell.m_bTextFormat = true;
                }
                else
                    cell.m_strText = t;
                // The row number is left out and stays a string. Column 1 below the top level is
                // passed as indented, so its text is not turned into a number.
                if (c >= 1)
                    Sheet::SetCellKind(cell, grid.GetColumnKind(c), c == 1 && nLevel > 0);
                cell.m_bWritten = true;
            }
            // Example, starting from false: two leaves, then a parent with two leaves, are
            // coloured 19, 24, 17, 19, 24. The parent clears the flag, so its first leaf begins
            // with kColourLeaf again.
            sheet.m_rowFill[static_cast<size_t>(s - 1)] =
                bParent ? kColourParent : (s_bBanding ? kColourLeafBand : kColourLeaf);
            if (bParent)
                s_bBanding = false;
        }
        if (bParent)
            WriteTreeRows(grid, pNode->m_children.front(), nLevel + 1, sheet);
        else
            s_bBanding = !s_bBanding;
    }
}

// Lays the whole table out before writing, because the widths depend on all its rows. The meter
// moves by 6 * nUnit, or 7 * nUnit with bPerTable. The caller opens the workbook, adds the sheet
// beforehand and closes the workbook afterwards.
void CTableExport::WriteTableSheet(const CTreeGrid& grid, QvXlsxWorkbook& workbook, int nSheet,
                                   const QString& strTitle, int nUnit, bool bPerTable)
{
    const int R = grid.GetRowCount();
    const int C = std::max(1, grid.GetColumnCount());
    Sheet sheet;
    // Grid row R - 1, the last one, lands on sheet row R + 2. The minimum keeps the header row
    // present for an empty grid.
    sheet.m_nRows = std::max(kHeaderRow, R + 2);
    sheet.m_nColumns = C;
    sheet.m_cells.resize(static_cast<size_t>(sheet.m_nRows * C));
    sheet.m_rowFill.assign(static_cast<size_t>(sheet.m_nRows), 0);
    sheet.m_widths.assign(static_cast<size_t>(C), 0);

    sheet.At(kHeaderRow, 1).m_strText = QStringLiteral("序号");
    sheet.At(kHeaderRow, 1).m_bWritten = true;
    for (int c = 1; c < C; ++c)
    {
        sheet.At(kHeaderRow, c + 1).m_strText = grid.GetItemText(0, c);
        sheet.At(kHeaderRow, c + 1).m_bWritten = true;
    }
    Step(nUnit);
    // The cast only gives access to Root(); the tree is read and not changed.
    CTreeNode* pRoot = const_cast<CTreeGrid&>(grid).Root();
    // A table without data rows is not fitted, so m_bFitted stays false and the fitted widths are
    // not used.
    if (!pRoot->m_children.empty())
    {
        WriteTreeRows(grid, pRoot->m_children.front(), 0, sheet);
        // The columns are fitted to the header and the data rows once they are all written.
        sheet.Fit();
    }
    Step(5 * nUnit);

    // Copied for each cell, so that one cell's changes do not carry over to the next. The 13
    // points must agree with the pixel widths FitWidth assumes.
    QvXlsxFormat base;
    base.strFontName = Utf8(QStringLiteral("宋体"));
    base.dFontSize = 13;
    base.nFontColour = QvXlsxPaletteColour(1);
    base.nHorizontal = QvXlsxFormat::eCentre;
    base.bVerticalCentre = true;

    for (int s = kHeaderRow; s <= sheet.m_nRows; ++s)
    {
        for (int k = 1; k <= C; ++k)
        {
            const Sheet::Cell& cell = sheet.At(s, k);
            QvXlsxFormat format = base;
            if (s == kHeaderRow)
            {
                format.bBold = true;
                format.nFontColour = QvXlsxPaletteColour(23);
                format.nFillColour = QvXlsxPaletteColour(kColourHeader);
            }
            else
            {
                // Data is left-aligned from column 2 on, numbers included; the row number stays
                // centred.
                if (k >= 2)
                    format.nHorizontal = QvXlsxFormat::eLeft;
                if (const int nFill = sheet.m_rowFill[static_cast<size_t>(s - 1)])
                    format.nFillColour = QvXlsxPaletteColour(nFill);
            }
            if (cell.m_bTextFormat)
                format.strNumberFormat.assign(1, '@');
            // Comes after the "@" format and replaces it, so an amount or date keeps its number
            // format. Otherwise a string is written, also for an empty cell in a filled row, so
            // that the colour runs across the full table.
            if (cell.m_bNumber)
            {
                format.strNumberFormat = cell.m_pszNumberFormat;
                workbook.WriteNumber(nSheet, s - 1, k - 1, cell.m_dNumber, format);
            }
            else if (cell.m_bWritten || format.nFillColour != QvXlsxFormat::kNoColour)
                workbook.WriteString(nSheet, s - 1, k - 1, Utf8(cell.m_strText), format);
        }
    }

    // The clock is read for each sheet, so sheets of a long run can show different minutes.
    QvXlsxFormat signature = base;
    signature.nFillColour = QvXlsxPaletteColour(kColourTitle);
    workbook.MergeRange(nSheet, kSignatureRow - 1, 0, kSignatureRow - 1, C - 1,
                        Utf8(SignatureLine(m_clock())), signature);
    // Starts from the signature's format and so shares its fill and centring.
    QvXlsxFormat title = signature;
    title.bBold = true;
    title.dFontSize = 18;
    title.nFontColour = QvXlsxPaletteColour(11);
    workbook.MergeRange(nSheet, kTitleRow - 1, 0, kTitleRow - 1, C - 1, Utf8(strTitle), title);
    workbook.SetRowHeight(nSheet, kTitleRow - 1, 24);

    if (bPerTable)
        Step(nUnit);
    for (int k = 1; k <= C; ++k)
    {
        // A per-table workbook uses a fixed 20 from column 2 on and fits just the first. A width
        // of 0 leaves the workbook's default in place.
        double dWidth = sheet.m_bFitted ? sheet.m_widths[static_cast<size_t>(k - 1)] : 0;
        if (bPerTable && k >= 2)
            dWidth = 20;
        if (dWidth > 0)
            workbook.SetColumnWidth(nSheet, k - 1, k - 1, dWidth);
    }
}

// The workbook is named after the task and is listed as exported only once Close has succeeded.
bool CTableExport::ExportOneWorkbook(const QString& strFolder, const QStringList& tableNames)
{
    const QString strPath = FreeName(strFolder, SafeFileName(m_source.TaskTitle()));
    QvXlsxWorkbook workbook;
    std::string strError;
    if (!workbook.Open(Utf8(QDir::toNativeSeparators(strPath)), strError))
        return Fail(QStringLiteral("Couldn't create the file!\n%1\n%2")
                        .arg(strPath, QString::fromStdString(strError)));
    Step(100);
    // The sheets stand in the dialog's order, top to bottom: the list starts with the lowest table.
    QStringList used;
    // Pairs the sheet number with the original table name. The sheet's own name may have been
    // altered by SafeSheetName and could not be used to find the grid.
    std::vector<std::pair<int, QString>> sheets;
    for (qsizetype i = tableNames.size() - 1; i >= 0; --i)
    {
        const int nSheet = workbook.AddSheet(Utf8(SafeSheetName(tableNames[i], used)), strError);
        if (nSheet < 0)
            return Fail(QString::fromStdString(strError));
        sheets.emplace_back(nSheet, tableNames[i]);
    }
    Step(100);
    if (!sheets.empty())
        workbook.SetDefaultRowHeight(sheets.front().first, 19);
    // Runs after all sheets are added. A table without a grid keeps its empty sheet here, whereas
    // the per-table run skips it.
    for (const auto& [nSheet, strName] : sheets)
    {
        const CTreeGrid* pGrid = m_source.FindTableGrid(strName);
        if (pGrid && pGrid->GetColumnCount() >= 1)
            WriteTableSheet(*pGrid, workbook, nSheet, strName, 100, false);
    }
    Step(100);
    if (!workbook.Close(strError))
        return Fail(QStringLiteral("Couldn't create the file!\n%1\n%2")
                        .arg(strPath, QString::fromStdString(strError)));
    m_source.AddExportedFile(strPath);
    Step(100);
    if (m_context.m_pReport)
    {
        m_context.m_pReport->addRecord(QvCode::Message, ResText(40714, u"输出报表完成"));
        m_context.m_pReport->Flush();
    }
    return true;
}

// Stops at the first error. The completion record is written even if no table had a grid, and that
// still counts as success.
bool CTableExport::ExportWorkbookPerTable(const QString& strFolder, const QStringList& tableNames)
{
    // A finished table uses 2 + 7 + 1 = 10 units. Three tables give a unit of 33 and 990 ticks in
    // all. The test for an empty list prevents a division by zero.
    const int nUnit = tableNames.isEmpty() ? 0 : 100 / static_cast<int>(tableNames.size());
    for (const QString& strName : tableNames)
    {
        const CTreeGrid* pGrid = m_source.FindTableGrid(strName);
        // A table without a grid to write gets no workbook.
        if (!pGrid || pGrid->GetColumnCount() < 1)
            continue;
        const QString strPath = FreeName(strFolder, SafeFileName(m_source.TaskTitle() + QStringLiteral("(") +
                                                                 strName + QStringLiteral(")")));
        QvXlsxWorkbook workbook;
        std::string strError;
        if (!workbook.Open(Utf8(QDir::toNativeSeparators(strPath)), strError))
            return Fail(QStringLiteral("Couldn't create the file!\n%1\n%2")
                            .arg(strPath, QString::fromStdString(strError)));
        Step(2 * nUnit);
        // Starts empty for each table, as sheet names need to differ only within one workbook.
        QStringList used;
        const int nSheet = workbook.AddSheet(Utf8(SafeSheetName(strName, used)), strError);
        if (nSheet < 0)
            return Fail(QString::fromStdString(strError));
        workbook.SetDefaultRowHeight(nSheet, 19);
        WriteTableSheet(*pGrid, workbook, nSheet, strName, nUnit, true);
        if (!workbook.Close(strError))
            return Fail(QStringLiteral("Couldn't create the file!\n%1\n%2")
                            .arg(strPath, QString::fromStdString(strError)));
        m_source.AddExportedFile(strPath);
        Step(nUnit);
    }
    if (m_context.m_pReport)
    {
        m_context.m_pReport->addRecord(QvCode::Message, ResText(40714, u"输出报表完成"));
        m_context.m_pReport->Flush();
    }
    return true;
}
