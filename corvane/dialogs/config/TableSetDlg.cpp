/*
 * Edits the layout of one table: its flags, docking, heights and field rows. Create builds the
 * controls and runs LoadConfig, which spreads m_tableConfig over the page; OnOK gathers everything
 * back into it. UpdateData moves values between members and controls in either direction, and
 * SetLayoutMode switches between the property layout (mode 1) and the detail layout (mode 0).
 * Field rows live in three places that share one row number: the list's model, m_fieldMap and
 * m_flagStates. A blank placeholder row always follows them in the list for entering a new field.
 */
#include "corvane/dialogs/config/TableSetDlg.h"

#include "corvane/dialogs/config/ConfigPageOwner.h"
#include "corvane/dialogs/config/CustomTabCtrl.h"
#include "corvane/dialogs/config/EditListCtrl.h"
#include "corvane/dialogs/config/TableConfigRules.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/QvNumber.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>

namespace
{
// Dock positions stored in the configuration, by radio index.
constexpr uint32_t kDockModes[4] = {0, 1, 3, 4};
// Field flag bits by flag column 5 to 8: key, index, hidden, signature.
constexpr uint32_t kFieldFlags[4] = {0x01, 0x04, 0x08, 0x20};
// Widths in units of a 64th of the list's width, rounded down: a list 640 wide has a unit of 10,
// so column 1 becomes 130. Column 0 gets no width and stays out of sight.
constexpr int kColumnUnits[CEditListCtrl::kColumnCount] = {0, 13, 10, 11, 11, 6, 6, 6, 6};

QString ZeroDecimals(double d)
{
    return FormatFixed(d, 0);
}

QString OneDecimal(double d)
{
    return FormatFixed(d, 1);
}

// Enough digits that reading the text back gives the value again.
QString EditText(double d)
{
    return QvNumber::FormatDouble(d);
}

bool ReadDouble(QLineEdit* pEdit, double& dValue)
{
    return QvNumber::WholeDouble(pEdit->text(), dValue);
}

// nId is what checkedId() reports and what UpdateData passes to button(), so it has to agree with
// the values the matching member can take.
QRadioButton* AddRadio(QButtonGroup* pGroup, int nId, const QString& strText, QWidget* pParent)
{
    auto* pRadio = new QRadioButton(strText, pParent);
    pGroup->addButton(pRadio, nId);
    return pRadio;
}
} // namespace

// Leaves the page without controls; Create must run before any method that uses them. NewListCtrl
// is overridden by a derived class, and a call from this constructor would not reach that
// override.
CTableSetDlg::CTableSetDlg(QWidget* pParent) : QWidget(pParent) {}

CEditListCtrl* CTableSetDlg::NewListCtrl()
{
    return new CEditListCtrl(this);
}

CEditListCtrl* CCurTableSetDlg::NewListCtrl()
{
    return new CCurEditListCtrl(this);
}

bool CTableSetDlg::LabelsOwnTab() const
{
    return true;
}

void CTableSetDlg::BuildControls()
{
    auto* pGrid = new QGridLayout(this);
    auto* pFlags = new QHBoxLayout;
    m_pCheck1409 = new QCheckBox(QStringLiteral("活动"), this);
    m_pCheck1402 = new QCheckBox(QStringLiteral("属性表"), this);
    m_pCheck1403 = new QCheckBox(QStringLiteral("标题栏"), this);
    m_pCheck1404 = new QCheckBox(QStringLiteral("签字"), this);
    m_pCheck1405 = new QCheckBox(QStringLiteral("倒排"), this);
    m_pCheck1406 = new QCheckBox(QStringLiteral("允许分段"), this);
    for (QCheckBox* pCheck :
         {m_pCheck1409, m_pCheck1402, m_pCheck1403, m_pCheck1404, m_pCheck1405, m_pCheck1406})
        pFlags->addWidget(pCheck);
    pFlags->addStretch();
    pGrid->addLayout(pFlags, 0, 0, 1, 2);

    auto* pKinds = new QHBoxLayout;
    m_pKindGroup = new QButtonGroup(this);
    // The ids are the values of m_nKind: OnOK stores 0 as bit 0x08, 1 as bit 0x10 and 2 as
    // neither.
    pKinds->addWidget(AddRadio(m_pKindGroup, 0, QStringLiteral("明细表"), this));
    pKinds->addWidget(AddRadio(m_pKindGroup, 1, QStringLiteral("签字表"), this));
    pKinds->addWidget(AddRadio(m_pKindGroup, 2, QStringLiteral("其它"), this));
    pKinds->addSpacing(24);
    m_pOrientationGroup = new QButtonGroup(this);
    pKinds->addWidget(AddRadio(m_pOrientationGroup, 0, QStringLiteral("横放"), this));
    pKinds->addWidget(AddRadio(m_pOrientationGroup, 1, QStringLiteral("竖放"), this));
    pKinds->addStretch();
    pGrid->addLayout(pKinds, 1, 0, 1, 2);

    auto* pDock = new QHBoxLayout;
    m_pDockGroup = new QButtonGroup(this);
    // The ids index kDockModes, so the order of these buttons and of that table must change
    // together. Id 2, for example, is stored as 3.
    pDock->addWidget(AddRadio(m_pDockGroup, 0, QStringLiteral("右下"), this));
    pDock->addWidget(AddRadio(m_pDockGroup, 1, QStringLiteral("右上"), this));
    pDock->addWidget(AddRadio(m_pDockGroup, 2, QStringLiteral("左上"), this));
    pDock->addWidget(AddRadio(m_pDockGroup, 3, QStringLiteral("左下"), this));
    pDock->addSpacing(24);
    m_pEdit1418 = new QLineEdit(this);
    m_pEdit1419 = new QLineEdit(this);
    pDock->addWidget(new QLabel(QStringLiteral("X:"), this));
    pDock->addWidget(m_pEdit1418);
    pDock->addWidget(new QLabel(QStringLiteral("Y:"), this));
    pDock->addWidget(m_pEdit1419);
    pGrid->addLayout(pDock, 2, 0, 1, 2);

    auto* pRows = new QHBoxLayout;
    m_pLabel1420 = new QLabel(QStringLiteral("表头高:"), this);
    m_pEdit1421 = new QLineEdit(this);
    m_pLabel1422 = new QLabel(QStringLiteral("行  高:"), this);
    m_pEdit1423 = new QLineEdit(this);
    m_pLabel1447 = new QLabel(QStringLiteral("段行数"), this);
    m_pEdit1448 = new QLineEdit(this);
    for (QWidget* pWidget : std::initializer_list<QWidget*>{m_pLabel1420, m_pEdit1421, m_pLabel1422,
                                                            m_pEdit1423, m_pLabel1447, m_pEdit1448})
        pRows->addWidget(pWidget);
    pRows->addStretch();
    pGrid->addLayout(pRows, 3, 0, 1, 2);

    m_pList = NewListCtrl();
    // Lets eventFilter refit the column widths whenever the list is resized.
    m_pList->installEventFilter(this);
    pGrid->addWidget(m_pList, 4, 0, 1, 2);
    pGrid->setRowStretch(4, 1);

    // The chooser lives over the list's cells and is shown only while a name is chosen.
    m_pFieldNameCombo = new QComboBox(m_pList->viewport());
    // Must come before lineEdit() is used below, because a combo box has a line edit only while it
    // is editable.
    m_pFieldNameCombo->setEditable(true);
    // Enter would otherwise add the typed text to the entries; a name that is not listed is taken
    // over as text by CommitFieldNameCombo.
    m_pFieldNameCombo->setInsertPolicy(QComboBox::NoInsert);
    m_pFieldNameCombo->hide();
    // In an editable combo the keyboard focus sits in the line edit, so both objects are watched
    // for Enter and for loss of focus.
    m_pFieldNameCombo->lineEdit()->installEventFilter(this);
    m_pFieldNameCombo->installEventFilter(this);

    for (QLineEdit* pEdit : {m_pEdit1418, m_pEdit1419, m_pEdit1421, m_pEdit1423, m_pEdit1448})
        pEdit->setMaximumWidth(90);
    pDock->addStretch();

    // clicked, unlike toggled, is not raised by the setChecked() calls in UpdateData, so writing
    // to the controls does not start these handlers.
    connect(m_pCheck1402, &QCheckBox::clicked, this, &CTableSetDlg::OnPropertyTableClicked);
    connect(m_pCheck1406, &QCheckBox::clicked, this, &CTableSetDlg::OnSegmentClicked);
}

// The order matters: the titles need the list, and LoadConfig needs all controls. m_tableConfig
// and m_bNewTable have to be set before this call.
void CTableSetDlg::Create()
{
    BuildControls();
    SetColumnTitles();
    m_bInitialised = 1;
    LoadConfig();
}

// Adds the blank last row. It has no entry in m_fieldMap or m_flagStates until a name is committed
// in it, and CommitFieldNameCombo recognises it by its position alone.
void CTableSetDlg::AppendPlaceholderRow()
{
    const int nRow = m_pList->GetItemCount();
    m_pList->Model()->insertRow(nRow);
    for (int c = 1; c < CEditListCtrl::kColumnCount; ++c)
        m_pList->SetItemText(nRow, c, QString());
}

// Expects an empty list and empty row data, as rows are inserted from 0 and flag states are
// appended.
void CTableSetDlg::LoadConfig()
{
    CInforTableConfig& config = m_tableConfig;
    if (m_bNewTable)
    {
        // In the terms OnOK uses, 0x23 is 0x01 (not active), 0x02 (property layout) and 0x20 (not
        // reversed). Other bits already set are kept.
        config.m_nFlag |= 0x23;
        config.m_nAlignMode = 0;
        config.m_nRotateAngle = 0;
        config.m_dXOffset = config.m_dYOffset = 0;
        config.m_dTitleHeight = config.m_dItemHeight = 0;
        config.m_nFixItemNum = -1;
        m_bActive = 0;
        m_bPropertyTable = 1;
        m_nDock = 0;
        m_nOrientation = 0;
        m_dX = m_dY = 0;
        m_dSegmentRows = -1;
        SetLayoutMode(1);
        AppendPlaceholderRow();
        UpdateData(false);
        return;
    }
    if (LabelsOwnTab())
    {
        // The direct parent is not enough, since a tab widget keeps its pages in an inner stacked
        // widget. The search ends at the nearest tab control, and one of the CCurCustomTabCtrl
        // kind keeps its label.
        for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        {
            auto* pTabs = qobject_cast<CCustomTabCtrl*>(p);
            if (!pTabs)
                continue;
            if (!qobject_cast<CCurCustomTabCtrl*>(pTabs) && pTabs->indexOf(this) >= 0)
                pTabs->setTabText(pTabs->indexOf(this), config.m_strName);
            break;
        }
    }
    // The bit means "not active", so it is inverted here and again in OnOK.
    m_bActive = (config.m_nFlag & 0x01) == 0;
    // Translates the stored dock value to the radio index, for example 3 to 2. A value that is not
    // in the table leaves m_nDock as it was.
    for (int i = 0; i < 4; ++i)
    {
        if (config.m_nAlignMode == kDockModes[i])
            m_nDock = i;
    }
    m_nOrientation = config.m_nRotateAngle == 0 ? 0 : 1;
    m_dX = config.m_dXOffset;
    m_dY = config.m_dYOffset;

    const bool bProperty = (config.m_nFlag & 0x02) != 0;
    int nRow = 0;
    for (const CInforField& field : config.m_fields)
    {
        m_pList->Model()->insertRow(nRow);
        m_pList->SetItemText(nRow, 1, field.m_strName);
        // A field without a label shows its name instead. OnOK reads the label from this cell, so
        // the name is then stored as the label.
        m_pList->SetItemText(nRow, 2, field.m_strLabel.isEmpty() ? field.m_strName : field.m_strLabel);
        const DwRect& rect = field.m_rect;
        // The property layout shows a corner and a size rather than two edges: left 10, right 50,
        // bottom 5, top 12 become 10 and 5 in column 3 and 40 and 7 in column 4. OnOK adds them up
        // again.
        if (bProperty)
        {
            m_pList->SetItemText(
                nRow, 3, FormatTrimmed(rect.left()) + QStringLiteral(", ") + FormatTrimmed(rect.bottom()));
            m_pList->SetItemText(nRow, 4,
                                 FormatTrimmed(rect.right() - rect.left()) + QStringLiteral(", ") +
                                     FormatTrimmed(rect.top() - rect.bottom()));
        }
        else
        {
            m_pList->SetItemText(nRow, 3, OneDecimal(rect.left()));
            m_pList->SetItemText(nRow, 4, OneDecimal(rect.right()));
        }
        // One state per flag column, in the order of kFieldFlags; a field flag of 0x09 gives 1, 0,
        // 1, 0. One entry is appended per field, so the index is the row.
        std::array<uint8_t, 4> states{};
        for (int f = 0; f < 4; ++f)
            states[static_cast<size_t>(f)] = (static_cast<uint32_t>(field.m_nFlag) & kFieldFlags[f]) ? 1 : 0;
        m_flagStates.push_back(states);
        ++nRow;
    }
    AppendPlaceholderRow();
    RefreshFlagImages(0);

    if (bProperty)
    {
        SetLayoutMode(1);
        m_bTitle = (config.m_nFlag & 0x04) ? 1 : 0;
        m_bSignature = (config.m_nFlag & 0x10) ? 1 : 0;
    }
    else
    {
        // Has to run before m_nKind is set, because SetLayoutMode resets it to 0 when no kind
        // radio is checked.
        SetLayoutMode(0);
        m_dTitleHeight = config.m_dTitleHeight;
        m_dItemHeight = config.m_dItemHeight;
        // Bit 0x08 wins over 0x10, and neither means kind 2. Flags of 0x28, for instance, give
        // kind 0 and, by the next line, not reversed.
        m_nKind = (config.m_nFlag & 0x08) ? 0 : (config.m_nFlag & 0x10) ? 1 : 2;
        m_bReversed = (config.m_nFlag & 0x20) ? 0 : 1;
        if (config.m_nFlag & 0x40)
        {
            m_bSegmented = 1;
            m_dSegmentRows = config.m_nFixItemNum;
        }
    }
    // Filled after SetLayoutMode on purpose. SetColumnTitles, called from there, rewrites the
    // position cells from this map without decimals; with the map still empty, the more exact
    // texts set above survive, and OnOK reads those back.
    for (size_t i = 0; i < config.m_fields.size(); ++i)
        m_fieldMap[static_cast<int>(i)] = config.m_fields[i];
    UpdateData(false);
    // SetLayoutMode hid the segment controls before m_bSegmented was loaded, so they are shown
    // here if needed.
    ShowSegmentControls();
}

// With false, copies the members to the controls and returns true. With true, reads the controls
// into the members and returns false at the first edit that holds no number, after a message and
// with the focus on that edit; values read before it are already stored.
bool CTableSetDlg::UpdateData(bool bSaveAndValidate)
{
    if (!bSaveAndValidate)
    {
        m_pCheck1402->setChecked(m_bPropertyTable);
        m_pCheck1403->setChecked(m_bTitle);
        m_pCheck1404->setChecked(m_bSignature);
        m_pCheck1405->setChecked(m_bReversed);
        m_pCheck1406->setChecked(m_bSegmented);
        m_pCheck1409->setChecked(m_bActive);
        // No button exists for -1, the value m_nKind takes when no kind is checked, so the radios
        // are then left alone.
        if (QAbstractButton* pButton = m_pKindGroup->button(m_nKind))
            pButton->setChecked(true);
        if (QAbstractButton* pButton = m_pOrientationGroup->button(m_nOrientation))
            pButton->setChecked(true);
        if (QAbstractButton* pButton = m_pDockGroup->button(m_nDock))
            pButton->setChecked(true);
        m_pEdit1418->setText(EditText(m_dX));
        m_pEdit1419->setText(EditText(m_dY));
        m_pEdit1421->setText(EditText(m_dTitleHeight));
        m_pEdit1423->setText(EditText(m_dItemHeight));
        m_pEdit1448->setText(EditText(m_dSegmentRows));
        return true;
    }
    m_bPropertyTable = m_pCheck1402->isChecked();
    m_bTitle = m_pCheck1403->isChecked();
    m_bSignature = m_pCheck1404->isChecked();
    m_bReversed = m_pCheck1405->isChecked();
    m_bSegmented = m_pCheck1406->isChecked();
    m_bActive = m_pCheck1409->isChecked();
    // -1 is kept for the kind, while orientation and dock fall back to 0, their first choice.
    m_nKind = m_pKindGroup->checkedId();
    m_nOrientation = std::max(0, m_pOrientationGroup->checkedId());
    m_nDock = std::max(0, m_pDockGroup->checkedId());
    // All five edits are checked, including those the current layout hides, so each must hold a
    // number.
    for (QLineEdit* pEdit : {m_pEdit1418, m_pEdit1419, m_pEdit1421, m_pEdit1423, m_pEdit1448})
    {
        double* pValue = pEdit == m_pEdit1418   ? &m_dX
                         : pEdit == m_pEdit1419 ? &m_dY
                         : pEdit == m_pEdit1421 ? &m_dTitleHeight
                         : pEdit == m_pEdit1423 ? &m_dItemHeight
                                                : &m_dSegmentRows;
        if (!ReadDouble(pEdit, *pValue))
        {
            ShowConfigMessage(this, LoadResString(IDS_ENTER_NUMBER));
            pEdit->setFocus();
            return false;
        }
    }
    return true;
}

// Sets titles and widths for the current m_nLayoutMode and rewrites columns 3 and 4 of the rows in
// m_fieldMap, because the two layouts present the same rectangle differently. Call it after the
// mode has changed.
void CTableSetDlg::SetColumnTitles()
{
    const bool bProperty = m_nLayoutMode == 1;
    const QStringList titles = {
        QString(),
        bProperty ? UiText(40734, QStringLiteral("属性名")) : UiText(40742, QStringLiteral("字段名")),
        UiText(40735, QStringLiteral("显示名")),
        bProperty ? UiText(40736, QStringLiteral("左下角位置")) : UiText(40743, QStringLiteral("左边界位置")),
        bProperty ? UiText(40737, QStringLiteral("宽  ,  高 ")) : UiText(40744, QStringLiteral("右边界位置")),
        UiText(40738, QStringLiteral("主键")),
        UiText(40739, QStringLiteral("索引")),
        UiText(40740, QStringLiteral("隐藏")),
        UiText(40741, QStringLiteral("签字")),
    };
    m_pList->Model()->setHorizontalHeaderLabels(titles);
    const int nUnit = m_pList->width() / 64;
    for (int c = 0; c < CEditListCtrl::kColumnCount; ++c)
        m_pList->setColumnWidth(c, kColumnUnits[c] * nUnit);
    for (const auto& [nRow, field] : m_fieldMap)
    {
        const DwRect& rect = field.m_rect;
        if (bProperty)
        {
            m_pList->SetItemText(
                nRow, 3, ZeroDecimals(rect.left()) + QStringLiteral(", ") + ZeroDecimals(rect.bottom()));
            m_pList->SetItemText(nRow, 4,
                                 ZeroDecimals(rect.right() - rect.left()) + QStringLiteral(", ") +
                                     ZeroDecimals(rect.top() - rect.bottom()));
        }
        else
        {
            m_pList->SetItemText(nRow, 3, ZeroDecimals(rect.left()));
            m_pList->SetItemText(nRow, 4, ZeroDecimals(rect.right()));
        }
    }
}

// Anything but 0 selects the property layout. The final UpdateData(false) overwrites the controls
// with the members, so a caller that wants to keep what the user typed must read it first.
void CTableSetDlg::SetLayoutMode(int nMode)
{
    m_nLayoutMode = nMode ? 1 : 0;
    const bool bProperty = m_nLayoutMode == 1;
    m_bPropertyTable = bProperty ? 1 : 0;
    // The detail layout needs a kind; this default reaches the radio through UpdateData(false) at
    // the end.
    if (!bProperty && m_pKindGroup->checkedId() < 0)
        m_nKind = 0;
    for (QWidget* pWidget : std::initializer_list<QWidget*>{
             m_pCheck1405, m_pCheck1406, m_pKindGroup->button(0), m_pKindGroup->button(1),
             m_pKindGroup->button(2), m_pLabel1420, m_pEdit1421, m_pLabel1422, m_pEdit1423})
        pWidget->setVisible(!bProperty);
    m_pCheck1403->setVisible(bProperty);
    m_pCheck1404->setVisible(bProperty);
    // Hidden in either layout here; ShowSegmentControls brings them back when the detail layout is
    // segmented.
    m_pLabel1447->hide();
    m_pEdit1448->hide();
    SetColumnTitles();
    UpdateData(false);
}

void CTableSetDlg::ShowSegmentControls()
{
    const bool bShow = m_bSegmented && m_nLayoutMode == 0;
    m_pLabel1447->setVisible(bShow);
    m_pEdit1448->setVisible(bShow);
}

void CTableSetDlg::OnPropertyTableClicked()
{
    // Saves the user's input before SetLayoutMode writes the members back. The check boxes are
    // read ahead of the numbers, so m_bPropertyTable is current even when a number is refused.
    UpdateData(true);
    SetLayoutMode(m_bPropertyTable);
    UpdateData(true);
    ShowSegmentControls();
}

void CTableSetDlg::OnSegmentClicked()
{
    UpdateData(true);
    ShowSegmentControls();
}

void CTableSetDlg::ShowFieldNameCombo()
{
    // CommitFieldNameCombo empties the chooser, so the entries are loaded again each time it
    // opens.
    if (m_pFieldNameCombo->count() == 0)
        m_pFieldNameCombo->addItems(SystemFieldEntries());
    const QString strName = m_pList->ItemText(m_pList->m_nCurRow, 1);
    int nFound = -1;
    for (int i = 0; i < m_pFieldNameCombo->count() && nFound < 0; ++i)
    {
        if (m_pFieldNameCombo->itemText(i).startsWith(strName))
            nFound = i;
    }
    if (nFound >= 0)
        m_pFieldNameCombo->setCurrentIndex(nFound);
    else
        m_pFieldNameCombo->setEditText(strName);
    // visualRect() is relative to the viewport, which is also the chooser's parent, so no
    // conversion is needed.
    const QRect rect = m_pList->visualRect(m_pList->Model()->index(m_pList->m_nCurRow, 1));
    m_pFieldNameCombo->setGeometry(rect.x(), rect.y(), rect.width(), m_pFieldNameCombo->sizeHint().height());
    m_pFieldNameCombo->show();
    // Without the focus the chooser would not get the FocusOut on which eventFilter commits it.
    m_pFieldNameCombo->setFocus();
}

void CTableSetDlg::CommitFieldNameCombo()
{
    // Hiding the focused chooser below moves the focus on, and the FocusOut leads back here
    // through eventFilter; this test ends that second call. It also covers OnOK, which calls
    // without knowing whether the chooser is open.
    if (m_pFieldNameCombo->isHidden())
        return;
    const int nRow = m_pList->m_nCurRow;
    // Read before clear(), which empties the edit text too.
    QString strText = m_pFieldNameCombo->currentText();
    m_pFieldNameCombo->clear();
    m_pFieldNameCombo->hide();
    m_pList->m_bEditing = 0;
    if (nRow < 0)
        return;
    // Keeps what follows the last slash: "A/B" gives "B". Without a slash lastIndexOf() returns -1
    // and the whole text is taken. An emptied chooser falls back to the name in the cell.
    if (!strText.isEmpty())
        strText = strText.mid(strText.lastIndexOf(QLatin1Char('/')) + 1);
    else
        strText = m_pList->ItemText(nRow, 1);
    // With two fields the list has three rows, and row 2 is the placeholder. Other rows are just
    // renamed, in the map and in the cell.
    const bool bPlaceholder = nRow + 1 >= m_pList->GetItemCount();
    if (!bPlaceholder)
    {
        auto it = m_fieldMap.find(nRow);
        if (it != m_fieldMap.end())
            it->second.m_strName = strText;
        m_pList->SetItemText(nRow, 1, strText);
        return;
    }
    if (strText.isEmpty())
        return;
    m_pList->SetItemText(nRow, 1, strText);
    // The placeholder itself becomes the field row, so no model row is inserted; a fresh
    // placeholder must follow to allow the next entry.
    InsertFieldRow(nRow, strText);
    AppendPlaceholderRow();
}

// Makes room at nRow in the flag states and in the map; the model row must already exist. Keys
// from nRow up move by one: inserting at 1 turns 0, 1, 2 into 0, 2, 3 and puts the new field at 1.
// nRow must not exceed the number of flag states.
void CTableSetDlg::InsertFieldRow(int nRow, const QString& strName)
{
    m_flagStates.insert(m_flagStates.begin() + nRow, std::array<uint8_t, 4>{});
    CInforField field;
    field.m_strName = strName;
    field.m_strLabel = IsSysField(strName) ? SysFieldLabel(strName) : strName;
    field.m_nType = 8;
    field.m_nFlag = 0;
    field.m_rect = DwRect{};
    std::map<int, CInforField> moved;
    for (auto& [nKey, value] : m_fieldMap)
        moved[nKey >= nRow ? nKey + 1 : nKey] = value;
    moved[nRow] = field;
    m_fieldMap = std::move(moved);
    m_pList->SetItemText(nRow, 1, strName);
    m_pList->SetItemText(nRow, 2, field.m_strLabel);
    // OnOK reads a pair from these cells in the property layout and a single number in the other,
    // so the zero text follows the layout.
    const QString strZero = m_nLayoutMode == 1 ? QStringLiteral("0, 0") : QStringLiteral("0");
    m_pList->SetItemText(nRow, 3, strZero);
    m_pList->SetItemText(nRow, 4, strZero);
    RefreshFlagImages(nRow);
}

// Removes the row from the flag states and the map, not from the model. Later keys move down by
// one, so deleting 1 from 0, 1, 2 leaves 0, 1. OnOK needs the keys without gaps, as it stops at
// the first one missing.
void CTableSetDlg::DeleteFieldRow(int nRow)
{
    if (nRow >= 0 && static_cast<size_t>(nRow) < m_flagStates.size())
        m_flagStates.erase(m_flagStates.begin() + nRow);
    RefreshFlagImages(nRow);
    std::map<int, CInforField> moved;
    for (auto& [nKey, value] : m_fieldMap)
    {
        if (nKey != nRow)
            moved[nKey > nRow ? nKey - 1 : nKey] = value;
    }
    m_fieldMap = std::move(moved);
}

void CTableSetDlg::ToggleFieldFlag(int nRow, int nColumn)
{
    // The placeholder has no flag states, so a click there is ignored. Columns 5 to 8 map to
    // indexes 0 to 3.
    if (nRow < 0 || static_cast<size_t>(nRow) >= m_flagStates.size() || nColumn < 5 || nColumn > 8)
        return;
    uint8_t& nState = m_flagStates[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn - 5)];
    nState = nState ? 0 : 1;
    RefreshFlagImages(nRow);
}

void CTableSetDlg::RefreshFlagImages(int nFromRow)
{
    // Repainting is held back so that setting many images leads to a single redraw.
    m_pList->setUpdatesEnabled(false);
    for (size_t r = static_cast<size_t>(std::max(0, nFromRow)); r < m_flagStates.size(); ++r)
    {
        for (int c = 0; c < 4; ++c)
            m_pList->SetItemImage(static_cast<int>(r), c + 5,
                                  m_flagStates[r][static_cast<size_t>(c)] ? CEditListCtrl::kImageSet
                                                                          : CEditListCtrl::kImageCleared);
    }
    m_pList->setUpdatesEnabled(true);
    m_pList->viewport()->update();
}

void CTableSetDlg::OnOK()
{
    // An edit still open has its text outside the cells read below, so it is finished first.
    if (m_pList->m_bEditing)
    {
        CommitFieldNameCombo();
        m_pList->EndCellEdit();
    }
    UpdateData(true);
    CInforTableConfig& config = m_tableConfig;
    config.m_strName = m_strTableName;
    if (m_bActive)
        config.m_nFlag &= ~0x01u;
    else
        config.m_nFlag |= 0x01u;
    // Changes a single bit and leaves the others alone. In the property layout the bits 0x08, 0x20
    // and 0x40 therefore keep their stored values.
    auto setBit = [&config](uint32_t nBit, bool bOn)
    {
        if (bOn)
            config.m_nFlag |= nBit;
        else
            config.m_nFlag &= ~nBit;
    };
    if (m_nLayoutMode == 1)
    {
        setBit(0x02, true);
        setBit(0x04, m_bTitle);
        // Bit 0x10 has two uses: the signature box here, and kind 1 in the detail layout. Bit 0x02
        // tells them apart on loading.
        setBit(0x10, m_bSignature);
    }
    else
    {
        setBit(0x02, false);
        setBit(0x08, m_nKind == 0);
        setBit(0x10, m_nKind == 1);
        setBit(0x20, !m_bReversed);
        setBit(0x40, m_bSegmented);
        // The cast drops decimals, so 12.7 rows become 12. Without segments the stored count is
        // left as it is.
        if (m_bSegmented)
            config.m_nFixItemNum = static_cast<int32_t>(m_dSegmentRows);
        config.m_dTitleHeight = m_dTitleHeight;
        config.m_dItemHeight = m_dItemHeight;
    }
    config.m_nAlignMode = kDockModes[std::clamp(m_nDock, 0, 3)];
    config.m_nRotateAngle = static_cast<uint16_t>(m_nOrientation ? 1 : 0);
    config.m_dXOffset = m_dX;
    config.m_dYOffset = m_dY;

    // Rows the user deleted are gone from the configuration too, also when no row is left.
    config.m_fields.clear();
    // Walks the keys from 0 and ends at the first gap, which is why inserting and deleting
    // renumber the map. The placeholder has no key and so is not reached.
    for (int nRow = 0; m_fieldMap.count(nRow) != 0; ++nRow)
    {
        const QString strName = m_pList->ItemText(nRow, 1);
        if (strName.isEmpty())
            continue;
        CInforField field;
        field.m_strName = strName;
        field.m_strLabel = m_pList->ItemText(nRow, 2);
        field.m_nType = 8;
        if (m_nLayoutMode == 1)
        {
            double x = 0, y = 0, w = 0, h = 0;
            SplitPairText(m_pList->ItemText(nRow, 3), x, y);
            SplitPairText(m_pList->ItemText(nRow, 4), w, h);
            field.m_rect.left() = x;
            field.m_rect.bottom() = y;
            // Turns corner and size back into edges: 10, 5 with 40, 7 gives right 50 and top 12.
            field.m_rect.right() = x + w;
            field.m_rect.top() = y + h;
        }
        else
        {
            field.m_rect.left() = ParseCellNumber(m_pList->ItemText(nRow, 3));
            field.m_rect.right() = ParseCellNumber(m_pList->ItemText(nRow, 4));
            // The detail layout gives a field just a left and a right edge, so the vertical ones
            // are zeroed.
            field.m_rect.top() = field.m_rect.bottom() = 0;
        }
        // Rebuilt from the name and the flag columns: a system field marked as key and hidden gets
        // 0x10 + 0x01 + 0x08 = 0x19.
        uint32_t nFlag = IsSysField(strName) ? 0x10u : 0u;
        if (static_cast<size_t>(nRow) < m_flagStates.size())
        {
            for (int f = 0; f < 4; ++f)
            {
                if (m_flagStates[static_cast<size_t>(nRow)][static_cast<size_t>(f)])
                    nFlag |= kFieldFlags[f];
            }
        }
        field.m_nFlag = static_cast<int>(nFlag);
        config.m_fields.push_back(field);
    }
}

bool CTableSetDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pList && pEvent->type() == QEvent::Resize)
    {
        const int nUnit = m_pList->width() / 64;
        for (int c = 0; c < CEditListCtrl::kColumnCount; ++c)
            m_pList->setColumnWidth(c, kColumnUnits[c] * nUnit);
        // Returning false lets the list handle its own resize as well.
        return false;
    }
    if (pEvent->type() == QEvent::KeyPress && pWatched == m_pList->CellEditor())
    {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if ((nKey == Qt::Key_Return || nKey == Qt::Key_Enter) && m_pList->m_bEditing)
        {
            m_pList->EndCellEdit();
            m_pList->m_bEditing = 0;
            // The key is consumed, so Enter ends the cell edit and does not travel on to a
            // dialog's default button.
            return true;
        }
    }
    const bool bChooser = pWatched == m_pFieldNameCombo || pWatched == m_pFieldNameCombo->lineEdit();
    if (bChooser && pEvent->type() == QEvent::FocusOut)
    {
        auto* pFocus = static_cast<QFocusEvent*>(pEvent);
        // Opening the drop-down list moves the focus into the chooser's own popup.
        if (pFocus->reason() != Qt::PopupFocusReason && !m_pFieldNameCombo->isAncestorOf(focusWidget()))
            CommitFieldNameCombo();
        return false;
    }
    if (bChooser && pEvent->type() == QEvent::KeyPress)
    {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if ((nKey == Qt::Key_Return || nKey == Qt::Key_Enter) && m_pList->m_bEditing)
        {
            // The chosen name is committed first, since CommitFieldNameCombo relies on the list's
            // current row; the cell edit is closed after that.
            CommitFieldNameCombo();
            m_pList->EndCellEdit();
            m_pList->m_bEditing = 0;
            return true;
        }
    }
    return QWidget::eventFilter(pWatched, pEvent);
}
