/*
 * Keeps an ordered list of table layouts and moves it between memory and a settings file, with a
 * built-in title block and parts list to fall back on. Load finds the path, parses the document
 * and hands its root to LoadFromXML, which lets each table read its own element; SaveToXML walks
 * the same nesting the other way, so the element names must agree on both sides. Comparison also
 * descends from configuration to table to field, each level folding the result below into its own
 * bits. Load sets the unreadable mark, and Save consults it before writing.
 */
#include "morrowfen/extraction/InforKestrinConfig.h"

#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/Variant.h"
#include "morrowfen/objectmodel/QvNumber.h"

#include <QFileInfo>

#include <cmath>
#include <stdexcept>

QV_IMPLEMENT_DYNCREATE(CInforKestrinConfig, CSettingConfig)

const char* const CInforKestrinConfig::kFileName = "InforKestrinConfig.xml";

namespace
{
// Load searches the document for this name; a file without such an element changes nothing in
// memory.
constexpr const char* kRootName = "InforTableConfigs";
constexpr const char* kComment = "Drawing information kestrin config for information kestrin.";

// Reals are written in the text form of QvVariant and read back by QvNumber::LeadingDouble, so the
// two must agree on the notation.
QString RealText(double d)
{
    QString str;
    QvVariant(d).ToText(str);
    return str;
}

// Strictly greater: a difference equal to the tolerance still counts as equal, whereas
// CInforField::Compare already reports a cell side that is 1e-10 away.
bool DiffersBy(double a, double b, double dTolerance)
{
    return std::fabs(a - b) > dTolerance;
}

// An aggregate, so the tables below depend on the member order: name, flag, then the cell sides in
// the order in which AppendFields hands them to DwRect.
struct BuiltInField
{
    const char16_t* m_pszName;
    int m_nFlag;
    double m_dLeft, m_dTop, m_dRight, m_dBottom;
};

// The x values are zero or negative because the block extends to the left of its base point, and
// top is greater than bottom because y grows upward. The cell -50, 18, 0, 0 is thus 50 mm wide and
// 18 mm high with its lower right corner on the base point. The highest cell ends at 56, a height
// on which the parts list offset in Initial depends.
const BuiltInField kTitleFields[] = {
    {u"代号", 5, -50, 18, 0, 0},     {u"名称", 2, -50, 38, 0, 18},   {u"材料", 0, -100, 56, -50, 28},
    {u"重量", 0, -74, 18, -62, 9},   {u"比例", 0, -62, 18, -50, 9},  {u"设计", 0, -168, 28, -156, 21},
    {u"审核", 0, -168, 14, -156, 7}, {u"工艺", 0, -168, 7, -156, 0}, {u"标准化", 0, -128, 28, -116, 21},
    {u"批准", 0, -128, 7, -116, 0},
};

// The columns join without gaps from -180 to 0: each right side is the left side of the next
// column, so changing one width means moving its neighbours. Their common height of 14 matches the
// title height set in Initial.
const BuiltInField kListFields[] = {
    {u"序号", 4, -180, 14, -172, 0}, {u"代号", 1, -172, 14, -132, 0}, {u"名称", 2, -132, 14, -88, 0},
    {u"数量", 0, -88, 14, -80, 0},   {u"材料", 0, -80, 14, -42, 0},   {u"重量", 0, -42, 14, -32, 0},
    {u"总重", 0, -32, 14, -20, 0},   {u"备注", 0, -20, 14, 0, 0},
};

// The array is taken by reference so that its length N is deduced; a row added to a table above
// needs no count to be updated.
template <size_t N> void AppendFields(CInforTableConfig& table, const BuiltInField (&fields)[N])
{
    for (const BuiltInField& f : fields)
    {
        table.m_fields.emplace_back(QString::fromUtf16(f.m_pszName), QString(), VT_BSTR, f.m_nFlag,
                                    DwRect(f.m_dLeft, f.m_dTop, f.m_dRight, f.m_dBottom));
    }
}
} // namespace

// ---- CInforField

CInforField::CInforField(const QString& strName, const QString& strLabel, VARENUM vt, int nFlag,
                         const DwRect& rect)
    : m_rect(rect)
{
    // No system-field lookup here: the label stays as given.
    m_strName = strName;
    m_strLabel = strLabel;
    m_nType = vt;
    m_nFlag = nFlag;
}

// The cell bit is added to whatever the inherited comparison found, so a result of exactly 1 tells
// the table comparison that the cell is unchanged.
uint32_t CInforField::Compare(const CInforField& other) const
{
    uint32_t nMask = CDrawingInfoField::Compare(other);
    if (std::fabs(m_rect.left() - other.m_rect.left()) >= 1e-10 ||
        std::fabs(m_rect.top() - other.m_rect.top()) >= 1e-10 ||
        std::fabs(m_rect.right() - other.m_rect.right()) >= 1e-10 ||
        std::fabs(m_rect.bottom() - other.m_rect.bottom()) >= 1e-10)
        nMask |= 16;
    return nMask;
}

// ---- CInforTableConfig

uint32_t CInforTableConfig::Compare(const CInforTableConfig& other) const
{
    // The bits are gathered independently, so one result can report several differences: a new
    // name and a new flag give 2 | 4 = 6.
    uint32_t nMask = 0;
    if (m_strName != other.m_strName)
        nMask |= 2;
    if (m_nFlag != other.m_nFlag)
        nMask |= 4;
    if (m_nAlignMode != other.m_nAlignMode || m_nRotateAngle != other.m_nRotateAngle ||
        DiffersBy(m_dXOffset, other.m_dXOffset, 1e-10) || DiffersBy(m_dYOffset, other.m_dYOffset, 1e-10))
        nMask |= 8;
    // Unlike the offsets above, the heights are compared exactly, without a tolerance.
    if (m_dTitleHeight != other.m_dTitleHeight || m_dItemHeight != other.m_dItemHeight ||
        m_nFixItemNum != other.m_nFixItemNum)
        nMask |= 16;
    // Fields are paired by position, which makes sense only for equal counts; with bit 32 set,
    // bits 1 and 64 therefore stay clear.
    if (m_fields.size() != other.m_fields.size())
    {
        nMask |= 32;
    }
    else
    {
        for (size_t i = 0; i < m_fields.size(); ++i)
        {
            // A label-only difference lets the loop go on, since a later field may differ more;
            // any higher result settles the matter and ends it. If the first field differs in its
            // label and the second in its cell, the results 1 and 16 become 1 | 64 = 65.
            const uint32_t n = m_fields[i].Compare(other.m_fields[i]);
            if (n == 1)
                nMask |= 1;
            else if (n > 1)
            {
                nMask |= 64;
                break;
            }
        }
    }
    if (m_strMergeSeparator != other.m_strMergeSeparator)
        nMask |= 128;
    return nMask;
}

// The cast copies just the CDrawingInfoField part, which drops the cell. The prototype is emptied
// first, so fields it held before do not remain in front of the new ones.
void CInforTableConfig::GetTablePrototype(CTablePrototype& prototype) const
{
    prototype.RemoveAll();
    for (const CInforField& field : m_fields)
        prototype.m_fields.push_back(static_cast<const CDrawingInfoField&>(field));
}

// The first step that fails ends the chain and returns 0, leaving the element partly filled, so
// the caller must discard the document. The level grows by one with each nesting, and CloseElement
// gets the level of the content rather than that of the element itself.
int CInforTableConfig::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex*) const
{
    const int n = nLevel;
    if (!QvXml::AppendTextField(element, "Name", m_strName, n) ||
        !QvXml::AppendTextField(element, "Flag", QString::number(m_nFlag), n) ||
        !QvXml::AppendTextField(element, "AlignMode", QString::number(m_nAlignMode), n) ||
        !QvXml::AppendTextField(element, "RotateAngle", QString::number(m_nRotateAngle), n) ||
        !QvXml::AppendTextField(element, "XOffset", RealText(m_dXOffset), n) ||
        !QvXml::AppendTextField(element, "YOffset", RealText(m_dYOffset), n) ||
        !QvXml::AppendTextField(element, "TitleHeight", RealText(m_dTitleHeight), n) ||
        !QvXml::AppendTextField(element, "ItemHeight", RealText(m_dItemHeight), n) ||
        !QvXml::AppendTextField(element, "FixItemNum", QString::number(m_nFixItemNum), n))
        return 0;
    // The separator is a single blank by default, and XML readers may drop text made only of
    // blanks. The attribute asks them to keep it, and Load uses the blank-keeping reader for the
    // same reason.
    pugi::xml_node separator = QvXml::AppendTextField(element, "MergeSeparator", m_strMergeSeparator, n);
    if (!separator || !separator.append_attribute("xml:space").set_value("preserve"))
        return 0;
    // LoadFromXML looks for this exact spelling, as do files already saved, so it cannot be
    // changed on one side alone.
    pugi::xml_node fields = QvXml::AppendField(element, "Fieldes", n);
    if (!fields)
        return 0;
    for (const CInforField& f : m_fields)
    {
        pugi::xml_node node = QvXml::AppendField(fields, "Field", n + 1);
        if (!node || !QvXml::AppendTextField(node, "Name", f.m_strName, n + 2) ||
            !QvXml::AppendTextField(node, "Label", f.m_strLabel, n + 2) ||
            !QvXml::AppendTextField(node, "Type", QString::number(f.m_nType), n + 2) ||
            !QvXml::AppendTextField(node, "Flag", QString::number(f.m_nFlag), n + 2) ||
            !QvXml::AppendTextField(node, "Left", RealText(f.m_rect.left()), n + 2) ||
            !QvXml::AppendTextField(node, "Top", RealText(f.m_rect.top()), n + 2) ||
            !QvXml::AppendTextField(node, "Right", RealText(f.m_rect.right()), n + 2) ||
            !QvXml::AppendTextField(node, "Bottom", RealText(f.m_rect.bottom()), n + 2) ||
            !QvXml::CloseElement(node, n + 2))
            return 0;
    }
    if (!QvXml::CloseElement(fields, n + 1) || !QvXml::CloseElement(element, n))
        return 0;
    return 1;
}

// Only the fields are cleared. A value whose element is absent keeps what the object held, which
// for a new table is the default from the class, such as 7 for the item height. Unknown elements
// are skipped and the result is 1 in either case.
int CInforTableConfig::LoadFromXML(pugi::xml_node element)
{
    m_fields.clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "Name"))
            m_strName = QvXml::Text(child);
        else if (QvXml::NameIs(child, "MergeSeparator"))
            m_strMergeSeparator = QvXml::Text(child);
        else if (QvXml::NameIs(child, "Flag"))
            m_nFlag = static_cast<uint32_t>(QvNumber::LeadingInt(QvXml::Text(child)));
        else if (QvXml::NameIs(child, "AlignMode"))
            m_nAlignMode = static_cast<uint32_t>(QvNumber::LeadingInt(QvXml::Text(child)));
        else if (QvXml::NameIs(child, "FixItemNum"))
            m_nFixItemNum = QvNumber::LeadingInt(QvXml::Text(child));
        else if (QvXml::NameIs(child, "RotateAngle"))
            m_nRotateAngle = static_cast<uint16_t>(QvNumber::LeadingInt(QvXml::Text(child)));
        else if (QvXml::NameIs(child, "XOffset"))
            m_dXOffset = QvNumber::LeadingDouble(QvXml::Text(child));
        else if (QvXml::NameIs(child, "YOffset"))
            m_dYOffset = QvNumber::LeadingDouble(QvXml::Text(child));
        else if (QvXml::NameIs(child, "TitleHeight"))
            m_dTitleHeight = QvNumber::LeadingDouble(QvXml::Text(child));
        else if (QvXml::NameIs(child, "ItemHeight"))
            m_dItemHeight = QvNumber::LeadingDouble(QvXml::Text(child));
        else if (QvXml::NameIs(child, "Fieldes"))
        {
            for (pugi::xml_node node = child.first_child(); node; node = node.next_sibling())
            {
                // Every element of the list is a field, whatever its name.
                if (node.type() != pugi::node_element)
                    continue;
                // A fresh field for each node, so a value missing from one node is not inherited
                // from the node before it.
                CInforField field;
                for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling())
                {
                    const QString strText = QvXml::Text(item);
                    if (QvXml::NameIs(item, "Name"))
                        field.m_strName = strText;
                    else if (QvXml::NameIs(item, "Label"))
                        field.m_strLabel = strText;
                    else if (QvXml::NameIs(item, "Type"))
                        field.m_nType = QvNumber::LeadingInt(strText);
                    else if (QvXml::NameIs(item, "Flag"))
                        field.m_nFlag = QvNumber::LeadingInt(strText);
                    else if (QvXml::NameIs(item, "Left"))
                        field.m_rect.left() = QvNumber::LeadingDouble(strText);
                    else if (QvXml::NameIs(item, "Top"))
                        field.m_rect.top() = QvNumber::LeadingDouble(strText);
                    else if (QvXml::NameIs(item, "Right"))
                        field.m_rect.right() = QvNumber::LeadingDouble(strText);
                    else if (QvXml::NameIs(item, "Bottom"))
                        field.m_rect.bottom() = QvNumber::LeadingDouble(strText);
                }
                m_fields.push_back(field);
            }
        }
    }
    return 1;
}

// ---- CInforKestrinConfig

CInforKestrinConfig::CInforKestrinConfig(const CInforKestrinConfig& other)
    : CSettingConfig(), m_tables(other.m_tables)
{
}

// The base part and the unreadable mark of the target stay as they were; the mark tells about the
// target's own last Load, not about its tables.
CInforKestrinConfig& CInforKestrinConfig::operator=(const CInforKestrinConfig& other)
{
    if (this != &other)
        m_tables = other.m_tables;
    return *this;
}

// The list is emptied before the kind is tested, so a kind other than 1 leaves the configuration
// without tables.
int CInforKestrinConfig::Initial(int nKind)
{
    m_tables.clear();
    if (nKind != 1)
        return 1;

    CInforTableConfig title(QStringLiteral("标题栏"));
    // IsTitle needs both bits. The property bit also makes this table the fallback of
    // GetInforTableConfig.
    title.m_nFlag = CInforTableConfig::eProperty | CInforTableConfig::eTitle;
    // The class default is 7, so the zero has to be set explicitly.
    title.m_dItemHeight = 0;
    AppendFields(title, kTitleFields);
    m_tables.push_back(title);

    CInforTableConfig list(QStringLiteral("明细表"));
    list.m_nFlag = CInforTableConfig::eDetailList | CInforTableConfig::eSegmented;
    // Equals the top of the highest title block cell, so the parts list stands directly on the
    // title block.
    list.m_dYOffset = 56;
    list.m_dTitleHeight = 14;
    list.m_dItemHeight = 7;
    AppendFields(list, kListFields);
    m_tables.push_back(list);
    return 1;
}

// The reference points into the vector and becomes invalid when tables are appended, removed or
// loaded.
CInforTableConfig& CInforKestrinConfig::GetTableConfigAt(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetTableConfigsCount())
        throw std::out_of_range("CInforKestrinConfig::GetTableConfigAt");
    return m_tables[static_cast<size_t>(nIndex)];
}

const CInforTableConfig& CInforKestrinConfig::GetTableConfigAt(int nIndex) const
{
    // Casting the constness away is sound here because the other overload only checks the index
    // and returns a reference.
    return const_cast<CInforKestrinConfig*>(this)->GetTableConfigAt(nIndex);
}

// Two passes are needed so that a matching name late in the list wins over an earlier property
// table. With the built-in tables, an unknown name gives the title block. Inactive tables are
// considered too, and the pointer lasts only while the list is unchanged.
CInforTableConfig* CInforKestrinConfig::GetInforTableConfig(const QString& strName)
{
    for (CInforTableConfig& table : m_tables)
    {
        if (table.m_strName.compare(strName, Qt::CaseInsensitive) == 0)
            return &table;
    }
    for (CInforTableConfig& table : m_tables)
    {
        if (table.m_nFlag & CInforTableConfig::eProperty)
            return &table;
    }
    return nullptr;
}

// Tables are paired by position, so the same tables in another order count as different.
uint32_t CInforKestrinConfig::Compare(const CInforKestrinConfig& other) const
{
    if (m_tables.size() != other.m_tables.size())
        return 4;
    uint32_t nMask = 0;
    for (size_t i = 0; i < m_tables.size(); ++i)
    {
        const uint32_t n = m_tables[i].Compare(other.m_tables[i]);
        // Results 1 and 2 are collected and the loop continues; anything higher ends it. Labels
        // differing in the first table and the name in the second give 1 | 2 = 3; a changed flag
        // in a third table then returns 3 | 8 = 11.
        if (n > 2)
            return nMask | 8;
        nMask |= n;
    }
    return nMask;
}

// The inherited object fields go first, then the table list one level down; LoadFromXML tells the
// two apart by element name, not by position.
int CInforKestrinConfig::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext))
        return 0;
    pugi::xml_node list = QvXml::AppendField(element, "InforTableConfigs", nLevel);
    if (!list)
        return 0;
    for (const CInforTableConfig& table : m_tables)
    {
        pugi::xml_node node = QvXml::AppendField(list, "InforTableConfig", nLevel + 1);
        if (!node || !table.SaveToXML(node, nLevel + 2, pContext))
            return 0;
    }
    if (!QvXml::CloseElement(list, nLevel + 1) || !QvXml::CloseElement(element, nLevel))
        return 0;
    return 1;
}

// The old tables go first because the loop below appends. Each element inside the list is read as
// a table whatever its name, while comments and blank text are passed over.
int CInforKestrinConfig::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    m_tables.clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
        {
            CInforObject::LoadFromXML(child, pContext, pData);
        }
        else if (QvXml::NameIs(child, "InforTableConfigs"))
        {
            for (pugi::xml_node node = child.first_child(); node; node = node.next_sibling())
            {
                if (node.type() != pugi::node_element)
                    continue;
                CInforTableConfig table;
                table.LoadFromXML(node);
                m_tables.push_back(table);
            }
        }
    }
    return 1;
}

int CInforKestrinConfig::Load(const QString& strSetName)
{
    if (!IsSafeSetName(strSetName))
        return 0;
    const QString strPath = SettingsFilePath(strSetName, kFileName, 0);
    // Reset before the file is looked for, so a Load that finds no file also lifts the mark left
    // by an earlier one.
    m_bFileUnreadable = false;
    if (!strPath.isEmpty() && QFileInfo::exists(strPath))
    {
        pugi::xml_document doc;
        if (!QvXml::LoadFileKeepingBlanks(doc, strPath))
        {
            // Must be set before returning: the built-in tables now replace those in memory, and
            // Save has to know that they did not come from the file.
            m_bFileUnreadable = true;
            return Initial(1);
        }
        // The root of a saved file bears the name of the inner list too; the first match is the root.
        pugi::xml_node root =
            doc.find_node([](pugi::xml_node node) { return QvXml::NameIs(node, kRootName); });
        if (root)
            LoadFromXML(root, nullptr, nullptr);
    }
    // An empty list is never the outcome of a successful Load: a configuration saved without
    // tables comes back with the built-in ones.
    return m_tables.empty() ? Initial(1) : 1;
}

int CInforKestrinConfig::Save(const QString& strSetName)
{
    // The built-in tables stand in for a file that could not be read; writing them would lose it.
    if (m_bFileUnreadable && IsSafeSetName(strSetName))
    {
        // The file is tried again because it may have changed since Load. Only if it still exists
        // and still cannot be read is the save skipped; otherwise writing goes ahead. The mark
        // itself stays, so the next Save repeats this test.
        const QString strPath = SettingsFilePath(strSetName, kFileName, 0);
        pugi::xml_document doc;
        if (!strPath.isEmpty() && QFileInfo::exists(strPath) && !QvXml::LoadFileKeepingBlanks(doc, strPath))
            return 1;
    }
    return SaveSettingsFile(strSetName, {kFileName, kRootName, kComment});
}
