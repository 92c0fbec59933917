#pragma once

#include "corvane/shell/InvoiceTotals.h"
#include "corvane/shell/PrintSummary.h"

#include <QDialog>

#include <functional>

class CPressyardDoc;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// The print statistics dialog: the pages of the active task by sheet form and its files, the print log of a
// time range, with deletion and export to a text file, or the totals of the printed invoices of a range by
// seller and month of issue, exported as a workbook. A thin view over CPrintSummary; the
// questions it asks and the opening of the exported file go through replaceable functions so that tests
// can answer them. Modal, user-interface thread.
class CPrintSumDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CPrintSumDlg(CPressyardDoc* pDocument, QWidget* pParent = nullptr);

    void SetCurrentTaskMode();
    void SetHistoryMode();
    void SetTotalsMode();
    void OnRangeChoice(int nIndex);
    void OnQuery();
    void OnDeleteRecords();
    void OnDeleteAllRecords();
    void OnExport();
    void OnSortColumn(int nColumn);

    // Yes/no question; the default asks with a message box.
    std::function<bool(const QString&)> m_confirm;
    // The export file's path, empty when cancelled; the default is the save dialog with "Plot.log".
    std::function<QString()> m_askExportPath;
    // The totals workbook's path, empty when cancelled; the default is the save dialog for ".xlsx".
    std::function<QString()> m_askTotalsPath;
    // Opens the exported file; the default hands it to the desktop.
    std::function<void(const QString&)> m_openFile;
    // "Now" for the range choices.
    std::function<QDateTime()> m_now;

    QDateTimeEdit* m_pFrom = nullptr;
    QDateTimeEdit* m_pTo = nullptr;
    QComboBox* m_pRange = nullptr;
    QLineEdit* m_pFilter = nullptr;
    QPushButton* m_pQuery = nullptr;
    QRadioButton* m_pCurrentTask = nullptr;
    QRadioButton* m_pHistory = nullptr;
    QRadioButton* m_pTotals = nullptr;
    QComboBox* m_pTotalsGroup = nullptr;
    // What is totalled: the print log's invoices of the range, or the active task's.
    QComboBox* m_pTotalsSource = nullptr;
    QCheckBox* m_pByIssueDate = nullptr;
    QTreeWidget* m_pSummary = nullptr;
    QTreeWidget* m_pRows = nullptr;
    QPushButton* m_pExport = nullptr;
    QPushButton* m_pDelete = nullptr;
    QPushButton* m_pDeleteAll = nullptr;
    CPrintSummary m_summary;
    CInvoiceTotals m_totals;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void ShowSummary();
    void ShowRows();
    void SetRange(const QDateTime& from, const QDateTime& to);
    void ShowTotals();
    CInvoiceTotals::EGroup TotalsGroup() const;

    CPressyardDoc* m_pDocument;
    bool m_bSettingRange = false;
};
