/*
 * Fills one property grid with two groups: five fixed entries for a drawing window, and a title
 * group rebuilt from a project's field list. Construction builds the fixed group; afterwards
 * callers pass scale choices and title fields per project, then values, which are placed by
 * position among a group's entries. The two remembered project pointers are static, so all panes
 * share them, and a repeated call for the same project does nothing. Apart from the scale entry,
 * the entries are disabled and closed to editing.
 */
#include "corvane/panes/InforProperViewBar.h"

#include "corvane/panes/PaneText.h"
#include "corvane/panes/PropertyGridCtrl.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/settings/ProportionList.h"

#include <QVBoxLayout>

namespace
{

constexpr int kHiddenField = 8;

QString TextOf(const QvVariant& value)
{
    QString strText;
    if (value.Type() == VT_BSTR)
        return value.StringValue();
    return value.ToText(strText) ? strText : QString();
}

} // namespace

CInforProperViewBar::CInforProperViewBar(QWidget* pParent)
    : QWidget(pParent), m_pGrid(new CPropertyGridCtrl(this))
{
    m_pGrid->setObjectName(QStringLiteral("InforPropGrid"));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pGrid);
    setFocusProxy(m_pGrid);
    BuildPropertyList();
}

CInforProperViewBar::~CInforProperViewBar() = default;

void CInforProperViewBar::focusInEvent(QFocusEvent* pEvent)
{
    QWidget::focusInEvent(pEvent);
    m_pGrid->setFocus();
}

// The comparison is by address only, so the memory has to be dropped before another project can
// appear at the same address; otherwise its scales and title fields would not be loaded.
void CInforProperViewBar::ForgetProjects()
{
    s_pScaleProject = nullptr;
    s_pTitleProject = nullptr;
}

void CInforProperViewBar::BuildPropertyList()
{
    m_pGrid->AddGroup(eGroupBasic, PaneText(180, u"基本属性"));
    struct Row
    {
        int nName;
        const char16_t* lpszName;
        int nDescription;
        const char16_t* lpszDescription;
    };
    static const Row rows[] = {
        {146, u"文件全名", 147, u"图纸文件的全路径名"}, {148, u"原始幅面", 149, u"图纸的原始图幅大小"},
        {151, u"图框宽度", 153, u"图框的宽度"},         {155, u"图框高度", 182, u"图框的高度"},
        {183, u"绘图比例", 184, u"图纸的原始绘图比例"},
    };
    // Ids follow the order of the rows, 11 to 15, so the fifth row lands on eEntryScale and alone
    // stays editable. A row inserted before it would move the scale texts to 16 and leave the
    // wrong entry open.
    int nData = 11;
    for (const Row& row : rows)
    {
        m_pGrid->AddProperty(eGroupBasic, nData, PaneText(row.nName, row.lpszName),
                             PaneText(row.nDescription, row.lpszDescription));
        if (nData != eEntryScale)
        {
            m_pGrid->AllowEdit(nData, false);
            m_pGrid->Enable(nData, false);
        }
        ++nData;
    }
}

void CInforProperViewBar::SetScaleOptions(const void* pKey, const CProportionList* pList, int nUnitsSystem)
{
    if (!pList)
    {
        s_pScaleProject = nullptr;
        return;
    }
    // Neither the list nor the unit system is compared, so a refill for the same project needs a
    // null list or ForgetProjects first.
    if (pKey == s_pScaleProject)
        return;
    s_pScaleProject = pKey;
    m_pGrid->RemoveAllOptions(eEntryScale);
    const QChar mark = nUnitsSystem != 0 ? u':' : u'=';
    for (const CDrawingProportion& scale : pList->m_proportions)
    {
        if (scale.m_strName.contains(mark))
            m_pGrid->AddOption(eEntryScale, scale.m_strName);
    }
}

void CInforProperViewBar::ShowProject(CInforProject* pProject, const CTablePrototype* pTitleFields)
{
    if (pProject == s_pTitleProject)
        return;
    // Without fields nothing is remembered, so a later call that brings fields for this project
    // builds the group.
    s_pTitleProject = pTitleFields ? pProject : nullptr;
    // The old group goes first, children included, because AddGroup and AddProperty refuse an id
    // that exists.
    m_pGrid->RemoveProperty(eGroupTitle);
    if (!pTitleFields)
        return;
    m_pGrid->AddGroup(eGroupTitle, PaneText(181, u"标题属性"));
    for (int i = 0; i < pTitleFields->GetSize(); ++i)
    {
        const CDrawingInfoField& field = pTitleFields->m_fields[static_cast<size_t>(i)];
        if (field.m_nFlag & kHiddenField)
            continue;
        // Hidden fields leave gaps in the ids: with field 1 hidden, fields 0 and 2 become entries
        // 21 and 23.
        const int nData = eGroupTitle + 1 + i;
        m_pGrid->AddProperty(eGroupTitle, nData,
                             field.m_strLabel.isEmpty() ? field.m_strName : field.m_strLabel, QString());
        m_pGrid->AllowEdit(nData, false);
        m_pGrid->Enable(nData, false);
    }
}

int CInforProperViewBar::SetPropertyValues(const CTableRecord* pValues)
{
    if (!m_pGrid->HasProperty(eGroupBasic))
        return 0;
    const QList<int> entries = m_pGrid->Children(eGroupBasic);
    const int nValues = pValues ? pValues->GetSize() : 0;
    if (nValues == 0)
    {
        for (int nData : entries)
            m_pGrid->SetValue(nData, QString());
        return 1;
    }
    for (int i = 0; i < nValues && i < entries.size(); ++i)
        m_pGrid->SetValue(entries[i], TextOf(pValues->GetAt(i)));
    return 1;
}

int CInforProperViewBar::TitleTableIndex(const CInforKestrinConfig& config)
{
    // The flag is the outer loop, so a later table with eTitle wins over an earlier one that has
    // just eProperty.
    for (uint32_t nBit : {uint32_t(CInforTableConfig::eTitle), uint32_t(CInforTableConfig::eProperty)})
    {
        for (int i = 0; i < config.GetTableConfigsCount(); ++i)
        {
            const CInforTableConfig& table = config.GetTableConfigAt(i);
            if (table.IsActive() && (table.m_nFlag & nBit))
                return i;
        }
    }
    return -1;
}

void CInforProperViewBar::SetTableProperties(const CTableRecord* pValues)
{
    const QList<int> entries = m_pGrid->Children(eGroupTitle);
    const int nValues = pValues ? pValues->GetSize() : 0;
    if (nValues == 0)
    {
        for (int nData : entries)
            m_pGrid->SetValue(nData, QString());
        return;
    }
    const int nTable = m_pConfig ? TitleTableIndex(*m_pConfig) : -1;
    if (nTable < 0)
        return;
    CTablePrototype prototype;
    m_pConfig->GetTableConfigAt(nTable).GetTablePrototype(prototype);
    // Values count hidden fields while the grid's entries do not, hence two counters: with field 1
    // hidden, value 2 goes to the second entry.
    int nEntry = 0;
    for (int i = 0; i < prototype.GetSize() && i < nValues; ++i)
    {
        if (prototype.m_fields[static_cast<size_t>(i)].m_nFlag & kHiddenField)
            continue;
        if (nEntry >= entries.size())
            break;
        m_pGrid->SetValue(entries[nEntry++], TextOf(pValues->GetAt(i)));
    }
}
