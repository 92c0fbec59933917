#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

// A property grid on Qt's item views: named properties with a text value, grouped or at the top level,
// identified by their item data; a property may be disabled, read-only, offer a list of choices and take
// free text or not. A description area under the tree shows the description of the current property. A
// value that differs from the one the property was made with is drawn bold. A user's edit calls
// OnPropertyChanged; values set by the program do not. User-interface thread.
class CPropertyGridCtrl : public QWidget
{
    Q_OBJECT
public:
    explicit CPropertyGridCtrl(QWidget* pParent = nullptr);
    ~CPropertyGridCtrl() override;

    // A group (no value) at the top level; returns false when the id is taken.
    bool AddGroup(int nData, const QString& strName);
    // A property in the group nGroup (-1: top level); false when the id is taken or the group is missing.
    bool AddProperty(int nGroup, int nData, const QString& strName, const QString& strDescription,
                     const QString& strValue = QString());
    // Removes a group or property with everything below it; false when there is none.
    bool RemoveProperty(int nData);
    bool HasProperty(int nData) const;
    // The ids of the entries of a group (-1: the top level), in order.
    QList<int> Children(int nGroup) const;
    int PropertyCount() const;

    QString Name(int nData) const;
    QString Description(int nData) const;
    QString Value(int nData) const;
    void SetValue(int nData, const QString& strValue);
    bool IsModified(int nData) const;

    void Enable(int nData, bool bEnable);
    bool IsEnabled(int nData) const;
    void AllowEdit(int nData, bool bAllow);
    bool IsEditAllowed(int nData) const;
    // Choices offered in a drop-down; with free text off the value can only be one of them.
    void RemoveAllOptions(int nData);
    void AddOption(int nData, const QString& strOption);
    QStringList Options(int nData) const;
    void SetFreeText(int nData, bool bFree);
    bool IsFreeText(int nData) const;

    void SetDescriptionRows(int nRows);
    QTreeView* TreeView() const { return m_pTree; }
    QStandardItemModel* Model() const { return m_pModel; }
    // The value column's item of a property (for tests and delegates), or null.
    QStandardItem* ValueItem(int nData) const;
    // Sets the value as the user's edit does: the handler runs. Ignored for disabled or read-only
    // properties, as the grid ignores typing there.
    bool EditValue(int nData, const QString& strValue);

protected:
    // A user's edit of a value; the default does nothing.
    virtual void OnPropertyChanged(int nData);

private:
    QStandardItem* NameItem(int nData) const;
    void UpdateFlags(int nData);
    void OnItemChanged(QStandardItem* pItem);
    void OnCurrentChanged();

    QTreeView* m_pTree;
    QStandardItemModel* m_pModel;
    QLabel* m_pDescription;
    int m_nUpdating = 0;
};
