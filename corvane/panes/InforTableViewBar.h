#pragma once

#include "morrowfen/extraction/InforTable.h"

#include <QList>
#include <QWidget>

#include <vector>

class CTableRecord;
class QComboBox;
class QTreeWidget;

// The information table pane ("信息浏览"): the list tables of the page the user points at, one at a time,
// chosen in a combo box; one column per field and one row per record. The tables belong to their callers
// (viewports, the frame) and may go at any time after a call: the pane keeps copies of those last handed
// to ShowRecords for the combo's later choices. Owned by the frame's dock pane 185; user-interface thread.
class CInforTableViewBar : public QWidget
{
    Q_OBJECT
public:
    explicit CInforTableViewBar(QWidget* pParent = nullptr);
    ~CInforTableViewBar() override;

    // The combo and the columns for a set of table structures of one key and kind.
    void SetTables(const void* pKey, int nKind, const QList<CInforTable*>& tables);
    // The records of a set of tables; every call refreshes.
    void ShowRecords(const void* pKey, const QList<CInforTable*>& tables);
    // Empties the pane and lets go of what it shows (a task that closes).
    void Clear();

    QComboBox* Combo() const { return m_pCombo; }
    QTreeWidget* List() const { return m_pList; }
    int SelectedIndex() const { return m_nSelected; }
    // The text of a cell value: strings unchanged, other values converted to text (empty when they have
    // none).
    static QString CellText(const CTableRecord& record, int nIndex);

    // The remembered key and kind, one of each in the program.
    static const void* RememberedKey() { return s_pKey; }
    static int RememberedKind() { return s_nKind; }
    static void ForgetKey();

protected:
    void focusInEvent(QFocusEvent* pEvent) override;

private:
    void OnTableChanged(int nIndex);
    void InsertColumns(const CInforTable& table);
    void InsertRows(const CInforTable& table);
    void DeleteColumns();

    QComboBox* m_pCombo;
    QTreeWidget* m_pList;
    std::vector<QvSmartPtr<CInforTable>> m_tables;
    int m_nSelected = -1;
    int m_nUpdating = 0;
    static inline const void* s_pKey = nullptr;
    static inline int s_nKind = -1;
};
