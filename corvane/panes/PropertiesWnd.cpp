/*
 * Builds a fixed list of drawing and invoice properties in the grid and fills the drop-down
 * choices for scale and output sheet. Construction sets edit permissions and choices and leaves
 * all the properties disabled. The two fill methods replace the choices from application-wide
 * lists, so they can be called again whenever the unit system changes.
 */
#include "corvane/panes/PropertiesWnd.h"

#include "corvane/panes/DrawingPropGridCtrl.h"
#include "corvane/panes/PaneText.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "resources/TextIds.h"

#include <QVBoxLayout>

CPropertiesWnd::CPropertiesWnd(QWidget* pParent) : QWidget(pParent), m_pGrid(new CDrawingPropGridCtrl(this))
{
    m_pGrid->setObjectName(QStringLiteral("DrawingPropGrid"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pGrid);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_pGrid);
    BuildPropertyList();
}

void CPropertiesWnd::focusInEvent(QFocusEvent* pEvent)
{
    QWidget::focusInEvent(pEvent);
    m_pGrid->setFocus();
}

void CPropertiesWnd::BuildPropertyList()
{
    struct Row
    {
        int nName;
        const char16_t* lpszName;
        int nDescription;
        const char16_t* lpszDescription;
    };
    // A row's position is its property id, 0 to 6. A raised kPropertyCount without a matching row
    // would still compile and add a property from a zero-filled row.
    static const Row rows[CDrawingPropGridCtrl::kPropertyCount] = {
        {146, u"文件全名", 147, u"图纸文件的全路径名"},   {148, u"原始幅面", 149, u"图纸的原始图幅大小"},
        {151, u"图框宽度", 153, u"图框的宽度"},           {155, u"图框高度", 182, u"图框的高度"},
        {183, u"绘图比例", 184, u"图纸的原始绘图比例"},   {40719, u"输出幅面", 40720, u"图纸的打印输出幅面"},
        {40721, u"输出比例", 40722, u"图纸缩放打印比例"},
    };
    for (int i = 0; i < CDrawingPropGridCtrl::kPropertyCount; ++i)
        m_pGrid->AddProperty(-1, i, PaneText(rows[i].nName, rows[i].lpszName),
                             PaneText(rows[i].nDescription, rows[i].lpszDescription), QString());
    // The invoice's identity, as the reader found it: shown, never edited.
    static const int s_identityNames[] = {IDS_INVOICE_FIELD_TYPE,      IDS_INVOICE_FIELD_CODE,
                                          IDS_INVOICE_FIELD_NUMBER,    IDS_INVOICE_FIELD_DATE,
                                          IDS_INVOICE_FIELD_AMOUNT,    IDS_INVOICE_FIELD_CHECK,
                                          IDS_INVOICE_FIELD_SELLER,    IDS_INVOICE_FIELD_SELLER_TAX_ID,
                                          IDS_INVOICE_FIELD_CANCELLED, IDS_INVOICE_FIELD_SOURCE};
    // Ids run on from ePropInvoiceType in the order of the names, the tenth getting
    // ePropInvoiceType + 9, so a name inserted in the middle shifts the ids of those behind it.
    int nData = CDrawingPropGridCtrl::ePropInvoiceType;
    for (const int nName : s_identityNames)
    {
        const QString strName = PaneText(nName, ProgramTextBuiltIn(nName));
        m_pGrid->AddProperty(-1, nData, strName, strName, QString());
        m_pGrid->AllowEdit(nData, false);
        m_pGrid->Enable(nData, false);
        ++nData;
    }
    for (int i = 0; i < 4; ++i)
        m_pGrid->Enable(i, false);
    for (int i : {0, 1, 2, 3, 5})
        m_pGrid->AllowEdit(i, false);
    // The output sheet is chosen from its list: its value is no free text, yet the list opens.
    m_pGrid->AllowEdit(CDrawingPropGridCtrl::ePropOutputSheet, true);
    m_pGrid->SetFreeText(CDrawingPropGridCtrl::ePropOutputSheet, false);
    m_pGrid->SetFreeText(CDrawingPropGridCtrl::ePropScale, true);
    // Uses the unit system in force at construction, so the choices do not wait for the first call
    // from outside.
    const int nUnits = CSharedGlobals::GetCurrentUnitsSystem();
    FillScaleOptions(nUnits);
    FillSheetOptions(nUnits);
    for (int i : {4, 5, 6})
        m_pGrid->Enable(i, false);
}

void CPropertiesWnd::FillScaleOptions(int nUnitsSystem)
{
    m_pGrid->RemoveAllOptions(CDrawingPropGridCtrl::ePropScale);
    // Unit system 1 takes names such as 1:50, and 0 takes names with an equals sign; another value
    // leaves the list empty, as the loop then adds nothing.
    const QChar mark = nUnitsSystem == 1 ? u':' : u'=';
    for (const CDrawingProportion& scale : MainUserPreference::m_cProportionList.m_proportions)
    {
        if ((nUnitsSystem == 1 || nUnitsSystem == 0) && scale.m_strName.contains(mark))
            m_pGrid->AddOption(CDrawingPropGridCtrl::ePropScale, scale.m_strName);
    }
}

void CPropertiesWnd::FillSheetOptions(int nUnitsSystem)
{
    m_pGrid->RemoveAllOptions(CDrawingPropGridCtrl::ePropOutputSheet);
    // System and paper unit have to agree, so a form in millimetres is not offered in system 0;
    // for a value other than 0 or 1 the list stays empty.
    for (const CPredefineDrawingForm& form : MainUserPreference::m_cPredefineDrawingFormList.m_forms)
    {
        if ((nUnitsSystem == 1 && form.m_eUnit == eMillimeters) ||
            (nUnitsSystem == 0 && form.m_eUnit == eInches))
            m_pGrid->AddOption(CDrawingPropGridCtrl::ePropOutputSheet, form.m_strName);
    }
}
