#pragma once

#include "corvane/shell/KestrinProgressMeter.h"
#include "corvane/tables/TableExport.h"
#include "corvane/tables/TableViewHost.h"
#include "morrowfen/objectmodel/KestrinContex.h"

#include <QDialog>

#include <functional>

class CPressyardDoc;
class QComboBox;
class QRadioButton;
class QTreeWidget;

// The modal dialog "报表输出": ticks the task's bill-of-materials tables, chooses one workbook for all or
// one per table and the output folder, writes them and opens the folder. Runs the export on the
// user-interface thread with its own context, report and meter; a failed run keeps the dialog open.
class CTableOutputDlg : public QDialog, private CTableExportSource
{
    Q_OBJECT
public:
    // Who opened the dialog decides which tables start ticked.
    enum OwnerKind
    {
        eOwnerMainFrame, // every table
        eOwnerTableView, // the active tab's table
        eOwnerOther,     // none
    };
    enum
    {
        IDD = 1473,
        IDC_SELECT_ALL = 1466,
        IDC_DESELECT_ALL = 1467,
        IDC_ONE_FILE = 1468,
        IDC_FILE_PER_TABLE = 1469,
        IDC_LOCATION = 1470,
        IDC_BROWSE = 1471,
        IDC_TABLE_LIST = 1472,
    };

    CTableOutputDlg(CPressyardDoc* pDocument, CTableViewHost* pHost, QWidget* pOwner, OwnerKind owner);

    // The folder browser: the chosen folder, empty when cancelled. Tests replace it.
    std::function<QString(QWidget*, const QString& strTitle, const QString& strInitial)> m_browseFolder;

    void OnSelectAll();
    void OnDeselectAll();
    void OnBrowse();
    // OK: writes the ticked tables; the dialog closes when the run succeeded.
    void OnOK();

    QTreeWidget* TableList() const { return m_pList; }
    QComboBox* LocationBox() const { return m_pLocation; }
    QRadioButton* OneFileButton() const { return m_pOneFile; }
    QRadioButton* PerTableButton() const { return m_pPerTable; }
    const QString& DefaultLocation() const { return m_strDefaultLocation; }
    // The names handed to the last run, lowest ticked table first.
    const QStringList& LastRunNames() const { return m_lastNames; }
    CTableExport& Export() { return m_export; }

private:
    void OnInitDialog();
    // CTableExportSource
    QString TaskTitle() const override;
    const CTreeGrid* FindTableGrid(const QString& strTableName) const override;
    void AddExportedFile(const QString& strPath) override;
    void ShowMessage(const QString& strText) override;

    // The run's report: flushing shows the records in the output pane.
    class DialogReport : public CReport
    {
    public:
        explicit DialogReport(CTableViewHost& host) : m_host(host) {}
        void Flush() override
        {
            m_host.ShowReport(*this);
            Empty();
        }

    private:
        CTableViewHost& m_host;
    };

    CPressyardDoc* m_pDocument;
    CTableViewHost* m_pHost;
    OwnerKind m_owner;
    CKestrinContex m_context;
    DialogReport m_report;
    CKestrinProgressMeter m_meter;
    CTableExport m_export;
    QTreeWidget* m_pList;
    QRadioButton* m_pOneFile;
    QRadioButton* m_pPerTable;
    QComboBox* m_pLocation;
    QString m_strDefaultLocation;
    QString m_strBrowsedLocation;
    QStringList m_lastNames;
};
