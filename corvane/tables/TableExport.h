#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CKestrinContex;
class CTreeGrid;
class CTreeNode;
class QvXlsxWorkbook;
struct QvXlsxFormat;

// What a table export needs of its task: the title, the grids of the tables shown as tabs, and where the
// written files and messages go. The table output dialog answers it for the active task.
class CTableExportSource
{
public:
    virtual ~CTableExportSource() = default;
    virtual QString TaskTitle() const = 0;
    // The grid of the table tab of that name (without regard to case); null when none.
    virtual const CTreeGrid* FindTableGrid(const QString& strTableName) const = 0;
    // A written workbook, for the task's list of exported table files.
    virtual void AddExportedFile(const QString& strPath) = 0;
    // A message box.
    virtual void ShowMessage(const QString& strText) = 0;
};

// Writes bill-of-materials tables, as their tree grids show them, into .xlsx workbooks: one workbook for
// all tables or one per table, under free names in a folder, each sheet with its title, signature line,
// header and tree rows in colour bands. Runs on the user-interface thread with the caller's context,
// whose report and meter receive the run's records and steps.
class CTableExport
{
public:
    CTableExport(CTableExportSource& source, CKestrinContex& context);

    // Both take the folder (ending in "/") and the table names, the lowest ticked table first. False when
    // the run stopped on an error, which has been shown; workbooks written before stay.
    bool ExportOneWorkbook(const QString& strFolder, const QStringList& tableNames);
    bool ExportWorkbookPerTable(const QString& strFolder, const QStringList& tableNames);

    // Writes one table's sheet. The sheet rows and columns of the layout count from 1.
    void WriteTableSheet(const CTreeGrid& grid, QvXlsxWorkbook& workbook, int nSheet, const QString& strTitle,
                         int nUnit, bool bPerTable);

    // folder + a name not yet used by an entry of the folder (".xlsx" aside, case aside) + ".xlsx".
    static QString FreeName(const QString& strFolder, const QString& strBase);
    // A base name without the characters that files may not carry.
    static QString SafeFileName(const QString& strName);
    // A sheet name the format accepts and not yet in used (compared without case); added to used.
    static QString SafeSheetName(const QString& strName, QStringList& used);
    // The signature-and-date line of a sheet's second row.
    static QString SignatureLine(const QDateTime& when);
    // The width that fits a text in the sheet's font.
    static double FitWidth(const QString& strText);

    // The colour banding of leaf rows: one flag for the program, carried from sheet to sheet and run to run.
    static bool s_bBanding;
    // The clock of the date line; tests fix it.
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };

private:
    struct Sheet;
    void WriteTreeRows(const CTreeGrid& grid, const CTreeNode* pNode, int nLevel, Sheet& sheet);
    void Step(int nCount);
    bool Fail(const QString& strText);

    CTableExportSource& m_source;
    CKestrinContex& m_context;
};
