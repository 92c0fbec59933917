#pragma once

#include "morrowfen/extraction/InforKestrinConfig.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

class CEditListCtrl;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The table layout page: edits one table configuration, its kind and flags, dock position, row geometry
// and the field rows of its list control, in the property-table layout (cells with a corner and a size)
// or the list layout (columns between two boundaries). Owned by the tab control that shows it; the owner
// assigns the configuration before Create, sets the table name and calls OnOK, then copies the
// configuration back.
class CTableSetDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CTableSetDlg(QWidget* pParent = nullptr);

    // Builds the controls and loads the configuration (sets the initialised flag).
    void Create();
    // Writes the page into its configuration; closes nothing.
    void OnOK();

    // Reads the controls into the member values (false when a number does not parse; that value stays)
    // or shows the member values.
    bool UpdateData(bool bSaveAndValidate);

    void SetLayoutMode(int nMode);
    void OnPropertyTableClicked();
    void OnSegmentClicked();

    void ShowFieldNameCombo();
    void CommitFieldNameCombo();
    void InsertFieldRow(int nRow, const QString& strName);
    void DeleteFieldRow(int nRow);
    void ToggleFieldFlag(int nRow, int nColumn);
    void RefreshFlagImages(int nFromRow);

    CEditListCtrl* ListCtrl() const { return m_pList; }
    QComboBox* FieldNameCombo() const { return m_pFieldNameCombo; }
    const std::map<int, CInforField>& FieldMap() const { return m_fieldMap; }

    CInforTableConfig m_tableConfig;
    QString m_strTableName;
    int m_bNewTable = 0;
    int m_bInitialised = 0;
    uint8_t m_nLayoutMode = 1;

    // Values exchanged with the controls.
    int m_bPropertyTable = 1;
    int m_bTitle = 0;
    int m_bSignature = 0;
    int m_bReversed = 0;
    int m_bSegmented = 0;
    int m_bActive = 0;
    int m_nKind = 0;
    int m_nOrientation = 0;
    int m_nDock = 0;
    double m_dX = 0;
    double m_dY = 0;
    double m_dTitleHeight = 0;
    double m_dItemHeight = 0;
    double m_dSegmentRows = -1;

    // Controls, named by their ids.
    QCheckBox* m_pCheck1402 = nullptr;
    QCheckBox* m_pCheck1403 = nullptr;
    QCheckBox* m_pCheck1404 = nullptr;
    QCheckBox* m_pCheck1405 = nullptr;
    QCheckBox* m_pCheck1406 = nullptr;
    QCheckBox* m_pCheck1409 = nullptr;
    QButtonGroup* m_pKindGroup = nullptr;
    QButtonGroup* m_pOrientationGroup = nullptr;
    QButtonGroup* m_pDockGroup = nullptr;
    QLineEdit* m_pEdit1418 = nullptr;
    QLineEdit* m_pEdit1419 = nullptr;
    QLabel* m_pLabel1420 = nullptr;
    QLineEdit* m_pEdit1421 = nullptr;
    QLabel* m_pLabel1422 = nullptr;
    QLineEdit* m_pEdit1423 = nullptr;
    QLabel* m_pLabel1447 = nullptr;
    QLineEdit* m_pEdit1448 = nullptr;

protected:
    virtual CEditListCtrl* NewListCtrl();
    // The current-task page never labels its tab.
    virtual bool LabelsOwnTab() const;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void BuildControls();
    void LoadConfig();
    void SetColumnTitles();
    void ShowSegmentControls();
    void AppendPlaceholderRow();

    CEditListCtrl* m_pList = nullptr;
    QComboBox* m_pFieldNameCombo = nullptr;
    std::map<int, CInforField> m_fieldMap;
    std::vector<std::array<uint8_t, 4>> m_flagStates;
};

// The same page for the current-task form of the table-configuration dialog.
class CCurTableSetDlg : public CTableSetDlg
{
    Q_OBJECT
public:
    using CTableSetDlg::CTableSetDlg;

protected:
    CEditListCtrl* NewListCtrl() override;
    bool LabelsOwnTab() const override { return false; }
};
