#pragma once

#include "corvane/tables/TableViewBase.h"
#include "corvane/views/PressyardView.h"
#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/extraction/InforTable.h"

#include <QStringList>

class CBOMTable;
class CSubtotal;

// One user-defined bill of materials as a tab of its task: a row per subtotal with its total values,
// sorted by any column (by the definition's keyword dictionary in its default sort column), summed
// again on request, and the detail records of the selected subtotal for the information-table pane. The
// definition is borrowed from the task's configuration, the table belongs to the task's project.
class CUserBomView : public CTableViewBase, public CBomTabView
{
    Q_OBJECT
public:
    enum
    {
        kGridId = 101,
        ID_SORT_COLUMN_BASE = 20055,
        ID_SORT_ASCENDING = 426,
        ID_SORT_DESCENDING = 427,
        ID_ADD_ITEM = 436,
        ID_SELECT_ALL = 428,
        ID_DESELECT_ALL = 429,
        ID_DELETE = 430,
        ID_TABLE_OUTPUT = 431,
        ID_RESUMMARISE = 437,
        ID_MODIFY_CONFIG = 368,
    };

    CUserBomView(CPressyardDoc* pDocument, CTableViewHost* pHost = nullptr, QWidget* pParent = nullptr);

    void SetBomDefine(CBomDefine* pDefine);
    CBomDefine* GetBomDefine() const { return m_pDefine.Get(); }
    // Takes the definition of the same name from the task's configuration as it is now (a settings change
    // replaces the definitions); false, keeping the one it had, when the configuration has none.
    bool RebindBomDefine();
    void SetBomTable(CBOMTable* pTable) override;
    CBOMTable* GetBomTable() const { return m_pTable; }
    // Sums the table again from the definition; non-zero on success.
    int Recalculate() override;
    void ShowRowInfo(int nRow) override;
    void OnUpdate() override;
    bool OnCommand(int nId) override;
    void BuildContextMenu(QMenu& menu) override;
    const SharedCommands& Commands() const override;
    // The view is activated (shows the focus row) or left.
    void OnActivateView(bool bActivate);

    const CInforTable& DetailTable() const { return m_detailTable; }
    const CSubtotal* LastShownSubtotal() const { return m_pLastShown; }

    // The keyword-dictionary comparison of the default sort column.
    static int CompareByDictionary(const QString& strFirst, const QString& strSecond,
                                   const QStringList& dictionary, bool bAscending);

protected:
    CTreeGrid::CompareTexts Comparison() const override;
    bool& RenumberBand() const override;

private:
    void ResetDetailFields();
    void FillDetailRecords(const CSubtotal* pSubtotal);
    // The shown fields of the summary list: their indexes in the list.
    std::vector<int> ShownFields() const;

    // Held, so that a configuration replaced under the view does not take it away.
    QvSmartPtr<CBomDefine> m_pDefine;
    CBOMTable* m_pTable = nullptr;
    CInforTable m_detailTable;
    const CSubtotal* m_pLastShown = nullptr;
};
