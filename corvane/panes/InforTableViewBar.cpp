/*
 * Shows one table at a time in a tree widget, chosen by a combo box. SetTables prepares the combo
 * and columns from table structures, ShowRecords then supplies rows and keeps copies, and
 * OnTableChanged redraws from those copies when the user picks another entry. m_nUpdating is
 * raised while the code itself changes the combo, so its signals do not start a redraw. The
 * remembered key and kind are static and thus common to all panes; they let SetTables skip a
 * structure that is already set up.
 */
#include "corvane/panes/InforTableViewBar.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

CInforTableViewBar::CInforTableViewBar(QWidget* pParent)
    : QWidget(pParent), m_pCombo(new QComboBox(this)), m_pList(new QTreeWidget(this))
{
    m_pCombo->setObjectName(QStringLiteral("InforTableCombo"));
    m_pList->setObjectName(QStringLiteral("InforTableList"));
    m_pCombo->setEditable(false);
    m_pCombo->setMaxVisibleItems(12);
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setColumnCount(0);
    m_pList->header()->setStretchLastSection(false);
    m_pList->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(m_pCombo);
    pLayout->addWidget(m_pList, 1);
    setFocusProxy(m_pList);
    connect(m_pCombo, &QComboBox::currentIndexChanged, this,
            [this](int nIndex)
            {
                if (!m_nUpdating)
                    OnTableChanged(nIndex);
            });
}

CInforTableViewBar::~CInforTableViewBar() = default;

void CInforTableViewBar::focusInEvent(QFocusEvent* pEvent)
{
    QWidget::focusInEvent(pEvent);
    m_pList->setFocus();
}

void CInforTableViewBar::ForgetKey()
{
    s_pKey = nullptr;
    s_nKind = -1;
}

QString CInforTableViewBar::CellText(const CTableRecord& record, int nIndex)
{
    if (nIndex < 0 || nIndex >= record.GetSize())
        return QString();
    const QvVariant& value = record.GetAt(nIndex);
    if (value.Type() == VT_BSTR)
        return value.StringValue();
    QString strText;
    return value.ToText(strText) ? strText : QString();
}

void CInforTableViewBar::DeleteColumns()
{
    // QTreeWidget::clear removes the rows but keeps the header, so columns and captions are reset
    // separately.
    m_pList->clear();
    m_pList->setColumnCount(0);
    m_pList->setHeaderLabels({});
}

void CInforTableViewBar::InsertColumns(const CInforTable& table)
{
    const int nCount = table.m_prototype.GetSize();
    if (nCount == 0)
        return;
    QStringList captions;
    for (const CDrawingInfoField& field : table.m_prototype.m_fields)
        captions << (field.m_strLabel.isEmpty() ? field.m_strName : field.m_strLabel);
    m_pList->setColumnCount(nCount);
    m_pList->setHeaderLabels(captions);
    const int nWidth = m_pList->frameGeometry().width();
    // The remainder of the division goes to the first columns, one pixel each, so the widths add
    // up to the frame: 500 pixels over 3 columns give 167, 167 and 166.
    for (int i = 0; i < nCount; ++i)
        m_pList->setColumnWidth(i, nWidth / nCount + (i < nWidth % nCount ? 1 : 0));
}

void CInforTableViewBar::InsertRows(const CInforTable& table)
{
    const int nCount = table.m_prototype.GetSize();
    if (nCount == 0)
        return;
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(table.m_records.size()));
    for (const CTableRecord& record : table.m_records)
    {
        auto* pItem = new QTreeWidgetItem;
        // The prototype sets the cell count: a shorter record gets empty cells from CellText, and
        // surplus values are not shown.
        for (int j = 0; j < nCount; ++j)
            pItem->setText(j, CellText(record, j));
        items << pItem;
    }
    m_pList->addTopLevelItems(items);
}

void CInforTableViewBar::SetTables(const void* pKey, int nKind, const QList<CInforTable*>& tables)
{
    if (pKey == s_pKey && nKind == s_nKind)
        return;
    ++m_nUpdating;
    if (tables.isEmpty())
    {
        m_pCombo->clear();
        DeleteColumns();
        // An empty list also drops the remembered key, so the next call with tables rebuilds even
        // for the same key.
        s_pKey = nullptr;
        s_nKind = -1;
        --m_nUpdating;
        return;
    }
    // Keeps the user's position where it fits: -1 becomes 0, and 4 with three tables becomes 2.
    m_nSelected = std::clamp(m_nSelected, 0, static_cast<int>(tables.size()) - 1);
    if (pKey != s_pKey || nKind != s_nKind)
    {
        m_pCombo->clear();
        for (const CInforTable* pTable : tables)
            m_pCombo->addItem(pTable ? pTable->m_strName : QString());
    }
    m_pCombo->setCurrentIndex(m_nSelected);
    DeleteColumns();
    const CInforTable* pTable = tables.at(m_nSelected);
    // A table without fields is not remembered, so the next call with the same key tries again.
    if (pTable && pTable->m_prototype.GetSize() > 0)
    {
        InsertColumns(*pTable);
        s_pKey = pKey;
        s_nKind = nKind;
    }
    --m_nUpdating;
}

void CInforTableViewBar::ShowRecords(const void* /*pKey*/, const QList<CInforTable*>& tables)
{
    ++m_nUpdating;
    m_pList->clear();
    m_tables.clear();
    for (const CInforTable* pTable : tables)
    {
        // Null entries are dropped here, so m_tables holds no null and can be dereferenced below.
        if (pTable)
            m_tables.emplace_back(new CInforTable(*pTable));
    }
    if (m_tables.empty())
    {
        m_nSelected = -1;
        --m_nUpdating;
        return;
    }
    const int nBefore = m_nSelected;
    m_nSelected = std::clamp(m_nSelected, 0, static_cast<int>(m_tables.size()) - 1);
    const CInforTable& table = *m_tables.at(static_cast<size_t>(m_nSelected));
    if (m_pCombo->count() == 0)
    {
        for (const QvSmartPtr<CInforTable>& pTable : m_tables)
            m_pCombo->addItem(pTable->m_strName);
    }
    m_pCombo->setCurrentIndex(m_nSelected);
    // Columns that are already there are reused, which keeps widths the user has dragged; they are
    // rebuilt when there are none or when the clamp moved the selection.
    if (m_pList->columnCount() == 0 || nBefore != m_nSelected)
    {
        DeleteColumns();
        InsertColumns(table);
    }
    InsertRows(table);
    --m_nUpdating;
}

void CInforTableViewBar::Clear()
{
    ++m_nUpdating;
    m_tables.clear();
    m_nSelected = -1;
    m_pCombo->clear();
    DeleteColumns();
    ForgetKey();
    --m_nUpdating;
}

void CInforTableViewBar::OnTableChanged(int nIndex)
{
    if (nIndex == m_nSelected)
        return;
    m_nSelected = nIndex;
    DeleteColumns();
    if (m_tables.empty())
        return;
    // The combo may list more entries than there are copies, so the position is clamped: entry 3
    // with two copies shows the copy at position 1.
    const auto nShown = static_cast<size_t>(std::clamp(nIndex, 0, static_cast<int>(m_tables.size()) - 1));
    InsertColumns(*m_tables.at(nShown));
    InsertRows(*m_tables.at(nShown));
}
