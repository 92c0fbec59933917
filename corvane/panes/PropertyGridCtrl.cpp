/*
 * Keeps properties in a two-column item model shown as a tree: the name item in column 0 carries
 * the id, flags and choices, and its sibling in column 1 carries the value. Public methods find
 * the row by id through NameItem and ValueItem and do nothing, or return an empty or false result,
 * for an unknown id. A user's edit passes from the delegate into the model, then through
 * OnItemChanged to OnPropertyChanged. Changes the code makes itself are wrapped in m_nUpdating,
 * which stops that path; EditValue leaves it open.
 */
#include "corvane/panes/PropertyGridCtrl.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{

// RoleOriginal is stored on the value item, the other roles on the name item. Reading one from the
// wrong column gives an invalid variant, which converts to false, 0 or an empty text without an
// error.
enum Roles
{
    RoleData = Qt::UserRole + 1,
    RoleDescription,
    RoleEnabled,
    RoleEditAllowed,
    RoleOptions,
    RoleFreeText,
    RoleOriginal,
    RoleGroup,
};

// The editors of the value column: a drop-down for properties with choices (editable with free text),
// a line edit otherwise.
class CPropertyValueDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* pParent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        const QModelIndex name = index.siblingAtColumn(0);
        const QStringList options = name.data(RoleOptions).toStringList();
        // An empty list means no drop-down, so a property whose choices were removed gets a line
        // edit at the next opening.
        if (options.isEmpty())
            return QStyledItemDelegate::createEditor(pParent, option, index);
        auto* pCombo = new QComboBox(pParent);
        pCombo->setEditable(name.data(RoleFreeText).toBool());
        pCombo->addItems(options);
        // activated comes from the user's choice and not from setCurrentIndex, so loading the
        // editor commits nothing. The commit has to precede the close, since the text is read from
        // the combo.
        connect(pCombo, &QComboBox::activated, this,
                [this, pCombo]
                {
                    auto* pSelf = const_cast<CPropertyValueDelegate*>(this);
                    Q_EMIT pSelf->commitData(pCombo);
                    Q_EMIT pSelf->closeEditor(pCombo);
                });
        return pCombo;
    }

    void setEditorData(QWidget* pEditor, const QModelIndex& index) const override
    {
        if (auto* pCombo = qobject_cast<QComboBox*>(pEditor))
        {
            const QString strValue = index.data(Qt::DisplayRole).toString();
            const int nIndex = pCombo->findText(strValue);
            if (nIndex >= 0)
                pCombo->setCurrentIndex(nIndex);
            // Comes after setCurrentIndex, which overwrites the edit text. With the choices 1:50
            // and 1:100 and the value 1:75, the index stays as it was and the field shows 1:75.
            if (pCombo->isEditable())
                pCombo->setEditText(strValue);
            return;
        }
        QStyledItemDelegate::setEditorData(pEditor, index);
    }

    void setModelData(QWidget* pEditor, QAbstractItemModel* pModel, const QModelIndex& index) const override
    {
        if (auto* pCombo = qobject_cast<QComboBox*>(pEditor))
        {
            if (pCombo->currentText() != index.data(Qt::DisplayRole).toString())
                pModel->setData(index, pCombo->currentText(), Qt::EditRole);
            return;
        }
        if (auto* pEdit = qobject_cast<QLineEdit*>(pEditor))
        {
            if (pEdit->text() != index.data(Qt::DisplayRole).toString())
                pModel->setData(index, pEdit->text(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(pEditor, pModel, index);
    }
};

} // namespace

CPropertyGridCtrl::CPropertyGridCtrl(QWidget* pParent)
    : QWidget(pParent), m_pTree(new QTreeView(this)), m_pModel(new QStandardItemModel(0, 2, this)),
      m_pDescription(new QLabel(this))
{
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(2);
    pLayout->addWidget(m_pTree, 1);
    pLayout->addWidget(m_pDescription);
    m_pTree->setModel(m_pModel);
    m_pTree->setItemDelegateForColumn(1, new CPropertyValueDelegate(m_pTree));
    m_pTree->setHeaderHidden(true);
    m_pTree->setAlternatingRowColors(true);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::CurrentChanged);
    m_pTree->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    m_pTree->header()->setStretchLastSection(true);
    m_pTree->setColumnWidth(0, 110);
    m_pDescription->setWordWrap(true);
    m_pDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pDescription->setFrameShape(QFrame::StyledPanel);
    SetDescriptionRows(3);
    connect(m_pModel, &QStandardItemModel::itemChanged, this, &CPropertyGridCtrl::OnItemChanged);
    // The selection model is created by setModel, so this connection has to follow it, and a new
    // model would need it again.
    connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CPropertyGridCtrl::OnCurrentChanged);
}

CPropertyGridCtrl::~CPropertyGridCtrl() = default;

void CPropertyGridCtrl::SetDescriptionRows(int nRows)
{
    m_pDescription->setVisible(nRows > 0);
    // One line more than asked for, since OnCurrentChanged puts the name above the description: 3
    // rows at a line spacing of 16 give 64 pixels.
    m_pDescription->setFixedHeight(fontMetrics().lineSpacing() * (nRows + 1));
}

// Searches column 0 at all levels and stops at the first hit. Groups and properties share one
// range of ids, and the Add methods keep them unique; with a repeated id the later row could not
// be reached.
QStandardItem* CPropertyGridCtrl::NameItem(int nData) const
{
    const QModelIndexList found =
        m_pModel->match(m_pModel->index(0, 0), RoleData, nData, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : m_pModel->itemFromIndex(found.first());
}

QStandardItem* CPropertyGridCtrl::ValueItem(int nData) const
{
    QStandardItem* pName = NameItem(nData);
    if (!pName || pName->data(RoleGroup).toBool())
        return nullptr;
    // Qt reports no parent for a top-level item, so the invisible root stands in for it.
    QStandardItem* pParent = pName->parent() ? pName->parent() : m_pModel->invisibleRootItem();
    return pParent->child(pName->row(), 1);
}

bool CPropertyGridCtrl::AddGroup(int nData, const QString& strName)
{
    if (NameItem(nData))
        return false;
    auto* pName = new QStandardItem(strName);
    pName->setData(nData, RoleData);
    pName->setData(true, RoleGroup);
    pName->setEditable(false);
    QFont font = pName->font();
    font.setBold(true);
    pName->setFont(font);
    auto* pValue = new QStandardItem;
    pValue->setEditable(false);
    m_pModel->appendRow({pName, pValue});
    m_pTree->expand(pName->index());
    return true;
}

// A negative group puts the property at the top level; otherwise the group has to exist already
// and be marked as one. Nothing is created before these checks, so a false return leaves the grid
// unchanged.
bool CPropertyGridCtrl::AddProperty(int nGroup, int nData, const QString& strName,
                                    const QString& strDescription, const QString& strValue)
{
    if (NameItem(nData))
        return false;
    QStandardItem* pParent = m_pModel->invisibleRootItem();
    if (nGroup >= 0)
    {
        pParent = NameItem(nGroup);
        if (!pParent || !pParent->data(RoleGroup).toBool())
            return false;
    }
    auto* pName = new QStandardItem(strName);
    pName->setData(nData, RoleData);
    pName->setData(strDescription, RoleDescription);
    pName->setData(true, RoleEnabled);
    pName->setData(true, RoleEditAllowed);
    pName->setData(true, RoleFreeText);
    pName->setEditable(false);
    pName->setToolTip(strDescription);
    auto* pValue = new QStandardItem(strValue);
    // The reference for IsModified. SetValue does not move it, so a property added empty and
    // filled later counts as modified and is drawn bold.
    pValue->setData(strValue, RoleOriginal);
    ++m_nUpdating;
    pParent->appendRow({pName, pValue});
    --m_nUpdating;
    UpdateFlags(nData);
    if (pParent != m_pModel->invisibleRootItem())
        m_pTree->expand(pParent->index());
    return true;
}

bool CPropertyGridCtrl::RemoveProperty(int nData)
{
    QStandardItem* pName = NameItem(nData);
    if (!pName)
        return false;
    QStandardItem* pParent = pName->parent() ? pName->parent() : m_pModel->invisibleRootItem();
    ++m_nUpdating;
    pParent->removeRow(pName->row());
    --m_nUpdating;
    return true;
}

bool CPropertyGridCtrl::HasProperty(int nData) const
{
    return NameItem(nData) != nullptr;
}

QList<int> CPropertyGridCtrl::Children(int nGroup) const
{
    QList<int> ids;
    const QStandardItem* pParent = nGroup < 0 ? m_pModel->invisibleRootItem() : NameItem(nGroup);
    if (!pParent)
        return ids;
    for (int i = 0; i < pParent->rowCount(); ++i)
        ids << pParent->child(i, 0)->data(RoleData).toInt();
    return ids;
}

int CPropertyGridCtrl::PropertyCount() const
{
    // Counts top-level rows: a group is one, and its properties are not included.
    return m_pModel->rowCount();
}

QString CPropertyGridCtrl::Name(int nData) const
{
    const QStandardItem* pName = NameItem(nData);
    return pName ? pName->text() : QString();
}

QString CPropertyGridCtrl::Description(int nData) const
{
    const QStandardItem* pName = NameItem(nData);
    return pName ? pName->data(RoleDescription).toString() : QString();
}

QString CPropertyGridCtrl::Value(int nData) const
{
    const QStandardItem* pValue = ValueItem(nData);
    return pValue ? pValue->text() : QString();
}

bool CPropertyGridCtrl::IsModified(int nData) const
{
    const QStandardItem* pValue = ValueItem(nData);
    return pValue && pValue->text() != pValue->data(RoleOriginal).toString();
}

void CPropertyGridCtrl::SetValue(int nData, const QString& strValue)
{
    QStandardItem* pValue = ValueItem(nData);
    if (!pValue)
        return;
    // Keeps OnItemChanged out, so a value set by code is not reported as an edit; the bold state
    // it would have set is therefore updated here.
    ++m_nUpdating;
    pValue->setText(strValue);
    QFont font = pValue->font();
    font.setBold(IsModified(nData));
    pValue->setFont(font);
    --m_nUpdating;
}

void CPropertyGridCtrl::UpdateFlags(int nData)
{
    QStandardItem* pName = NameItem(nData);
    QStandardItem* pValue = ValueItem(nData);
    if (!pName || !pValue)
        return;
    const bool bEnabled = pName->data(RoleEnabled).toBool();
    // Both flags are needed, and they are stored apart: disabling an entry that allows editing
    // locks it, and enabling it again restores the editing without another AllowEdit.
    const bool bEditable = bEnabled && pName->data(RoleEditAllowed).toBool();
    ++m_nUpdating;
    pName->setEnabled(bEnabled);
    pValue->setEnabled(bEnabled);
    pValue->setEditable(bEditable);
    --m_nUpdating;
}

void CPropertyGridCtrl::Enable(int nData, bool bEnable)
{
    if (QStandardItem* pName = NameItem(nData))
    {
        ++m_nUpdating;
        pName->setData(bEnable, RoleEnabled);
        --m_nUpdating;
        UpdateFlags(nData);
    }
}

bool CPropertyGridCtrl::IsEnabled(int nData) const
{
    const QStandardItem* pName = NameItem(nData);
    return pName && pName->data(RoleEnabled).toBool();
}

void CPropertyGridCtrl::AllowEdit(int nData, bool bAllow)
{
    if (QStandardItem* pName = NameItem(nData))
    {
        ++m_nUpdating;
        pName->setData(bAllow, RoleEditAllowed);
        --m_nUpdating;
        UpdateFlags(nData);
    }
}

bool CPropertyGridCtrl::IsEditAllowed(int nData) const
{
    const QStandardItem* pName = NameItem(nData);
    return pName && pName->data(RoleEditAllowed).toBool();
}

void CPropertyGridCtrl::RemoveAllOptions(int nData)
{
    if (QStandardItem* pName = NameItem(nData))
    {
        ++m_nUpdating;
        pName->setData(QStringList(), RoleOptions);
        --m_nUpdating;
    }
}

void CPropertyGridCtrl::AddOption(int nData, const QString& strOption)
{
    if (QStandardItem* pName = NameItem(nData))
    {
        ++m_nUpdating;
        // The stored list is replaced as a whole, since the variant hands out a copy. Duplicates
        // are kept, and an open editor keeps the choices it was created with.
        pName->setData(pName->data(RoleOptions).toStringList() << strOption, RoleOptions);
        --m_nUpdating;
    }
}

QStringList CPropertyGridCtrl::Options(int nData) const
{
    const QStandardItem* pName = NameItem(nData);
    return pName ? pName->data(RoleOptions).toStringList() : QStringList();
}

void CPropertyGridCtrl::SetFreeText(int nData, bool bFree)
{
    if (QStandardItem* pName = NameItem(nData))
    {
        ++m_nUpdating;
        pName->setData(bFree, RoleFreeText);
        --m_nUpdating;
    }
}

bool CPropertyGridCtrl::IsFreeText(int nData) const
{
    const QStandardItem* pName = NameItem(nData);
    return pName && pName->data(RoleFreeText).toBool();
}

bool CPropertyGridCtrl::EditValue(int nData, const QString& strValue)
{
    QStandardItem* pValue = ValueItem(nData);
    if (!pValue || !pValue->isEditable() || !pValue->isEnabled())
        return false;
    // Without free text the value has to equal one of the choices, case included, so an entry that
    // has none accepts nothing.
    if (!IsFreeText(nData) && !Options(nData).contains(strValue))
        return false;
    // Runs without the guard, so the change is reported through OnItemChanged like one typed by
    // the user. An equal text gives no signal, yet the result is still true.
    pValue->setText(strValue);
    return true;
}

void CPropertyGridCtrl::OnItemChanged(QStandardItem* pItem)
{
    // Options and flags live in column 0, and a change there is no change of value.
    if (m_nUpdating || !pItem || pItem->column() != 1)
        return;
    QStandardItem* pParent = pItem->parent() ? pItem->parent() : m_pModel->invisibleRootItem();
    const QStandardItem* pName = pParent->child(pItem->row(), 0);
    if (!pName)
        return;
    const int nData = pName->data(RoleData).toInt();
    // Setting the font raises itemChanged for the same item; without the guard that would enter
    // this method again and report the edit twice.
    ++m_nUpdating;
    QFont font = pItem->font();
    font.setBold(IsModified(nData));
    pItem->setFont(font);
    --m_nUpdating;
    // Called with the guard lowered, so an EditValue made in response is reported in turn, while a
    // SetValue is not.
    OnPropertyChanged(nData);
}

void CPropertyGridCtrl::OnCurrentChanged()
{
    const QModelIndex current = m_pTree->currentIndex();
    if (!current.isValid())
    {
        m_pDescription->clear();
        return;
    }
    const QModelIndex name = current.siblingAtColumn(0);
    const QString strDescription = name.data(RoleDescription).toString();
    // The label shows rich text, so both texts are escaped. The two-argument arg replaces both
    // places in one pass, so a %2 inside a name stays as it is.
    m_pDescription->setText(
        QStringLiteral("<b>%1</b><br>%2")
            .arg(name.data(Qt::DisplayRole).toString().toHtmlEscaped(), strDescription.toHtmlEscaped()));
}

void CPropertyGridCtrl::OnPropertyChanged(int /*nData*/) {}
