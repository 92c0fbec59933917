// Exports a 10,000-row bill of materials (100 assemblies of 99 parts, 8 columns) from its tree grid to
// .xlsx, in the one-workbook and the per-table layout, and writes the same cell texts with the spreadsheet
// library alone as the floor to compare with. Best of 3 runs each; wall-clock and processor time, and the
// peak memory of the process.

#include "bench/BenchSupport.h"
#include "corvane/tables/TableExport.h"
#include "corvane/tables/TreeGrid.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "platform/xlsx/XlsxWorkbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

namespace
{
using bench::BestOf;
using bench::PeakKiB;

// Feeds the exporter from one grid: any table name gets the same grid, and messages go to stderr.
// The path of the latest exported file is kept so that main can look up its size. The grid is held
// by reference and must outlive this object.
class Source : public CTableExportSource
{
public:
    explicit Source(const CTreeGrid& grid) : m_grid(grid) {}
    QString TaskTitle() const override { return QStringLiteral("基准任务"); }
    const CTreeGrid* FindTableGrid(const QString&) const override { return &m_grid; }
    void AddExportedFile(const QString& strPath) override { m_strLast = strPath; }
    void ShowMessage(const QString& strText) override { std::fprintf(stderr, "%s\n", qPrintable(strText)); }
    const CTreeGrid& m_grid;
    QString m_strLast;
};

// Builds the whole grid from nothing, clearing it first because the timed runs repeat on the same
// grid. Row 0 holds the headers and column 0 a running number.
void Fill(CTreeGrid& grid, int nAssemblies, int nParts)
{
    grid.DeleteAllTreeItems();
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    grid.SetColumnCount(8);
    const char16_t* headers[] = {u"代号", u"名称", u"数量", u"材料", u"重量", u"备注", u"时间"};
    // Column 0 gets no header, so the seven texts are shifted by one against the columns.
    for (int c = 1; c < 8; ++c)
        grid.SetItemText(0, c, QString::fromUtf16(headers[c - 1]));
    // One number runs through assemblies and parts alike: with 99 parts each, the second assembly
    // is number 101.
    int nNumber = 0;
    for (int a = 0; a < nAssemblies; ++a)
    {
        int nRow = -1;
        // The insertion reports the new item's row in nRow, which the cell texts below are
        // addressed by.
        CTreeNode* pAssembly = grid.InsertTreeItem(CTreeGrid::kRootParent, CTreeGrid::kInsertLast, &nRow);
        grid.SetItemText(nRow, 0, QString::number(++nNumber));
        grid.SetItemText(nRow, 1, QStringLiteral("QV-%1").arg(a, 4, 10, QChar(u'0')));
        grid.SetItemText(nRow, 2, QStringLiteral("减速器"));
        for (int p = 0; p < nParts; ++p)
        {
            grid.InsertTreeItem(pAssembly, CTreeGrid::kInsertLast, &nRow);
            grid.SetItemText(nRow, 0, QString::number(++nNumber));
            // Apart from the running number, a part's texts depend only on p, so every assembly
            // repeats the same set of strings.
            grid.SetItemText(nRow, 1, QStringLiteral("GB/T %1").arg(5780 + p));
            grid.SetItemText(nRow, 2, p % 2 ? QStringLiteral("螺栓") : QStringLiteral("垫圈"));
            grid.SetItemText(nRow, 3, QString::number(p % 7 + 1));
            grid.SetItemText(nRow, 4, p % 3 ? QStringLiteral("Q235") : QStringLiteral("45"));
            grid.SetItemText(nRow, 5, QStringLiteral("0.%1").arg(p % 9 + 1));
            grid.SetItemText(nRow, 6, QStringLiteral("备注文字%1").arg(p));
            grid.SetItemText(nRow, 7, QStringLiteral("12:%1").arg(p % 60, 2, 10, QChar(u'0')));
        }
    }
}

// The floor: the same texts written with one format per cell, no layout.
void WritePlain(const CTreeGrid& grid, const QString& strPath)
{
    QvXlsxWorkbook book;
    std::string strError;
    book.Open(strPath.toStdString(), strError);
    const int nSheet = book.AddSheet("plain", strError);
    QvXlsxFormat format;
    // Covers the header row and the number column too, and writes numbers as text, so the cell
    // count matches the grid's.
    for (int r = 0; r < grid.GetRowCount(); ++r)
        for (int c = 0; c < grid.GetColumnCount(); ++c)
            book.WriteString(nSheet, r, c, grid.GetItemText(r, c).toStdString(), format);
    book.Close(strError);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least 100 rows, whatever the argument says.
    const int nRows = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;
    const int nAssemblies = std::max(1, nRows / 100);
    // Each assembly takes a row itself, hence the minus one: 10,000 rows give 100 assemblies of 99
    // parts. Rounding can lose a few rows: 350 gives 3 assemblies of 115 parts, 348 rows.
    const int nParts = nRows / nAssemblies - 1;
    // The folder and the workbooks in it are removed when main returns.
    QTemporaryDir dir;
    const QString strFolder = dir.path() + u'/';

    CTreeGrid grid;
    // The last of the three fills leaves the grid that all the exports below read.
    const bench::Timing fill = BestOf(3, [&] { Fill(grid, nAssemblies, nParts); });
    std::printf("rows %d (%d assemblies of %d parts), 8 columns\n", grid.GetRowCount() - 1, nAssemblies,
                nParts);
    std::printf("%-34s %10s %10s %12s\n", "step", "wall s", "cpu s", "size KiB");
    std::printf("%-34s %10.3f %10.3f %12s\n", "fill the tree grid", fill.dWall, fill.dCpu, "-");

    Source source(grid);
    CKestrinContex context;
    CTableExport exporter(source, context);
    auto sizeKiB = [](const QString& strPath) { return QFileInfo(strPath).size() / 1024; };
    const bench::Timing one =
        BestOf(3, [&] { exporter.ExportOneWorkbook(strFolder, {QStringLiteral("材料汇总")}); });
    // Has to be read before the next export, which replaces the remembered path.
    const qint64 nOneSize = sizeKiB(source.m_strLast);
    const bench::Timing per =
        BestOf(3, [&] { exporter.ExportWorkbookPerTable(strFolder, {QStringLiteral("材料汇总")}); });
    const qint64 nPerSize = sizeKiB(source.m_strLast);
    const QString strPlain = strFolder + QStringLiteral("plain.xlsx");
    const bench::Timing plain = BestOf(3, [&] { WritePlain(grid, strPlain); });
    std::printf("%-34s %10.3f %10.3f %12lld\n", "export, one workbook", one.dWall, one.dCpu, nOneSize);
    std::printf("%-34s %10.3f %10.3f %12lld\n", "export, workbook per table", per.dWall, per.dCpu, nPerSize);
    std::printf("%-34s %10.3f %10.3f %12lld\n", "floor: texts only, libxlsxwriter", plain.dWall, plain.dCpu,
                sizeKiB(strPlain));
    // The lower bound guards the division against a zero time.
    std::printf("ratio export / floor (wall): %.2f\n", one.dWall / std::max(plain.dWall, 1e-9));
    // This is the high-water mark of the whole process, filling, both exports and the floor
    // together, so it cannot be put down to one step.
    std::printf("peak memory: %ld KiB\n", PeakKiB());
    return 0;
}
