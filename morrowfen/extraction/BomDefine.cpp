/*
 * Holds the settings of one bill-of-materials definition: a filter, a classification, sum
 * expressions, columns and sorting. InitialScript compiles these against the detail table named by
 * the definition and fills two field lists: the bill prototype, with the table's fields plus the
 * system fields referred to, and the summary prototype, with one field per column. The summary
 * prototype takes its types from the bill prototype, so it is rebuilt whenever the columns are
 * loaded and again once the bill prototype is complete. SaveToXML and LoadFromXML carry the
 * settings but neither prototype, and Compare reports differences as a bit mask.
 */
#include "morrowfen/extraction/BomDefine.h"

#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/objectmodel/QvNumber.h"

QV_IMPLEMENT_DYNCREATE(CBomDefine, CInforObject)

namespace
{
// An item of TableFields split into its label and source; an item without '/', or whose first '/' is its
// first character, is all source.
void SplitColumn(const QString& strItem, QString& strLabel, QString& strSource)
{
    // Only the first slash splits, and blanks are kept: "a/b/c" gives the label "a" and the source
    // "b/c", while "/x" has its slash at 0 and stays whole as the source.
    const qsizetype nSlash = strItem.indexOf(QLatin1Char('/'));
    if (nSlash > 0)
    {
        strLabel = strItem.left(nSlash);
        strSource = strItem.mid(nSlash + 1);
    }
    else
    {
        strLabel.clear();
        strSource = strItem;
    }
}

// The bracketed items of TableFields, in order; a '[' without ']' after it ends the scan.
QStringList ColumnItems(const QString& strTableFields)
{
    QStringList items;
    // For "[A],[B]" the first pair is at 0 and 2 and gives "A"; the search goes on from 3, finds 4
    // and 6, and gives "B". Text between the brackets, such as the comma, is ignored, "[]" gives
    // an empty item, and "[a[b]" gives "a[b".
    qsizetype nOpen = strTableFields.indexOf(QLatin1Char('['));
    while (nOpen >= 0)
    {
        const qsizetype nClose = strTableFields.indexOf(QLatin1Char(']'), nOpen + 1);
        if (nClose < 0)
            break;
        items.append(strTableFields.mid(nOpen + 1, nClose - nOpen - 1));
        nOpen = strTableFields.indexOf(QLatin1Char('['), nClose + 1);
    }
    return items;
}

// Serves both the main filter and each user classification. It returns false at the first node
// that cannot be added.
bool WriteConditions(pugi::xml_node parent, const CBOMFilter& filter, int nLevel)
{
    pugi::xml_node states = QvXml::AppendField(parent, "DecisionStates", nLevel);
    if (!states)
        return false;
    for (const CConditionalStatement& c : filter.m_conditions)
    {
        pugi::xml_node state = QvXml::AppendField(states, "DecisionState", nLevel + 1);
        if (!state || !QvXml::AppendTextField(state, "FieldName", c.m_strFieldName, nLevel + 2) ||
            !QvXml::AppendTextField(state, "JudgeType", QString::number(c.m_nJudgeType), nLevel + 2) ||
            !QvXml::AppendTextField(state, "Operand", c.m_strOperand, nLevel + 2) ||
            !QvXml::AppendTextField(state, "JudgeOption", QString::number(c.m_nJudgeOption), nLevel + 2) ||
            !QvXml::CloseElement(state, nLevel + 2))
            return false;
    }
    // "Decision" is a sibling of "DecisionStates", not a child, so the list is closed first.
    // ReadFilter looks for it at that same place.
    return QvXml::CloseElement(states, nLevel + 1) &&
           QvXml::AppendTextField(parent, "Decision", filter.m_strDecision, nLevel);
}

// Conditions are appended, so the caller must pass a filter that is still empty:
// CBomDefine::LoadFromXML clears its own filter and uses a new object for each classification.
void ReadConditions(pugi::xml_node states, CBOMFilter& filter)
{
    for (pugi::xml_node node = states.first_child(); node; node = node.next_sibling())
    {
        if (!QvXml::NameIs(node, "DecisionState"))
            continue;
        CConditionalStatement condition;
        for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling())
        {
            // Children may come in any order, and a missing one leaves the default of
            // CConditionalStatement. JudgeOption is narrowed to 16 bits, so 65538 would become 2.
            if (QvXml::NameIs(item, "FieldName"))
                condition.m_strFieldName = QvXml::Text(item);
            else if (QvXml::NameIs(item, "Operand"))
                condition.m_strOperand = QvXml::Text(item);
            else if (QvXml::NameIs(item, "JudgeType"))
                condition.m_nJudgeType = QvNumber::LeadingInt(QvXml::Text(item));
            else if (QvXml::NameIs(item, "JudgeOption"))
                condition.m_nJudgeOption = static_cast<uint16_t>(QvNumber::LeadingInt(QvXml::Text(item)));
        }
        filter.m_conditions.push_back(condition);
    }
}

// Reads the "Declare" or "Name", "DecisionStates" and "Decision" children of a filter or classification.
void ReadFilter(pugi::xml_node element, const char* lpszTextName, CBOMFilter& filter)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        // The text has another element name in each use, "Declare" for the filter and "Name" for a
        // classification, but it lands in the same member. SaveToXML must write the same names.
        if (QvXml::NameIs(child, lpszTextName))
            filter.m_strText = QvXml::Text(child);
        else if (QvXml::NameIs(child, "DecisionStates"))
            ReadConditions(child, filter);
        else if (QvXml::NameIs(child, "Decision"))
            filter.m_strDecision = QvXml::Text(child);
    }
}
} // namespace

// This name survives LoadFromXML when the element has no "Name" child, because Clear leaves the
// name alone.
CBomDefine::CBomDefine() : m_strName(QStringLiteral("汇总表")) {}

CBomDefine::CBomDefine(const QString& strName) : m_strName(strName) {}

// The base part is default-constructed; the assignment copies only this class's own members.
CBomDefine::CBomDefine(const CBomDefine& other) : CInforObject()
{
    *this = other;
}

// Every member is copied by hand, so a new setting must be added here as well as in Compare,
// Clear, SaveToXML and LoadFromXML.
CBomDefine& CBomDefine::operator=(const CBomDefine& other)
{
    if (this == &other)
        return *this;
    // The compiled flag goes along with the prototypes and expressions it speaks for, so
    // InitialScript returns at once on a copy of a compiled definition.
    m_bCompiled = other.m_bCompiled;
    m_billPrototype = other.m_billPrototype;
    m_summarizePrototype = other.m_summarizePrototype;
    m_strName = other.m_strName;
    m_strDeclare = other.m_strDeclare;
    m_strDetailSourceName = other.m_strDetailSourceName;
    m_filter = other.m_filter;
    m_nSubClassifyMode = other.m_nSubClassifyMode;
    m_strClassifyField = other.m_strClassifyField;
    m_userClassifyDefines = other.m_userClassifyDefines;
    m_sumExpressionDefines = other.m_sumExpressionDefines;
    m_strTableFields = other.m_strTableFields;
    m_strSumTableMergeSeparator = other.m_strSumTableMergeSeparator;
    m_nAddNoToAhead = other.m_nAddNoToAhead;
    m_nCountForIndividual = other.m_nCountForIndividual;
    m_strDefaultSortField = other.m_strDefaultSortField;
    m_nAscendSort = other.m_nAscendSort;
    m_sortDict = other.m_sortDict;
    return *this;
}

// Bit 0x1 collects differences in names, descriptions and settings that the current classification
// mode does not use; every other bit is a real difference. CBOMConfig::Compare relies on this by
// testing for a value above 1, so a new bit for a real difference must not reuse 0x1. The
// prototypes and the compiled flag are derived from the settings and are not compared.
unsigned long CBomDefine::Compare(const CBomDefine& other) const
{
    unsigned long nMask = 0;
    if (m_strName != other.m_strName || m_strDeclare != other.m_strDeclare)
        nMask |= 0x1;
    if (m_strDetailSourceName != other.m_strDetailSourceName)
        nMask |= 0x2;
    // The filter has its own bits: 1 goes to the harmless 0x1, and 2, 4 and 8 are folded into 0x4.
    // A filter result of 5 thus gives 0x1 and 0x4 together.
    const unsigned long nFilter = m_filter.Compare(other.m_filter);
    if (nFilter & 1)
        nMask |= 0x1;
    if (nFilter & (2 | 4 | 8))
        nMask |= 0x4;
    if (m_nSubClassifyMode != other.m_nSubClassifyMode)
        nMask |= 0x8;
    // The field matters only in mode 0; in the other mode a difference counts as harmless. When
    // the two modes differ, 0x8 is already set, so looking at this side's mode alone is enough.
    if (m_strClassifyField != other.m_strClassifyField)
        nMask |= m_nSubClassifyMode == 0 ? 0x10 : 0x1;

    const bool bByClasses = m_nSubClassifyMode == 1;
    // The sizes must match before the classifications are compared by index, or the loop would
    // read past the shorter list.
    if (m_userClassifyDefines.size() != other.m_userClassifyDefines.size())
    {
        nMask |= bByClasses ? 0x20 : 0x1;
    }
    else
    {
        for (size_t i = 0; i < m_userClassifyDefines.size(); ++i)
        {
            const unsigned long n = m_userClassifyDefines[i].Compare(other.m_userClassifyDefines[i]);
            if (n == 1)
            {
                nMask |= 0x1;
            }
            else if (n > 1)
            {
                // With classifications not in use, even a real difference counts only as 0x1, and
                // the loop goes on.
                if (!bByClasses)
                {
                    nMask |= 0x1;
                    continue;
                }
                // The result is now above 1 whatever follows, so the remaining classifications are
                // not looked at.
                nMask |= 0x40;
                break;
            }
        }
    }

    // A different number of sums gives 0x80; the same number with some expression changed gives
    // 0x100, so the two bits never come together.
    if (m_sumExpressionDefines.size() != other.m_sumExpressionDefines.size())
    {
        nMask |= 0x80;
    }
    else
    {
        for (size_t i = 0; i < m_sumExpressionDefines.size(); ++i)
        {
            if (m_sumExpressionDefines[i].Compare(other.m_sumExpressionDefines[i]) != 0)
                nMask |= 0x100;
        }
    }
    if (m_strTableFields != other.m_strTableFields)
        nMask |= 0x200;
    if (m_nAddNoToAhead != other.m_nAddNoToAhead)
        nMask |= 0x400;
    if (m_nCountForIndividual != other.m_nCountForIndividual)
        nMask |= 0x800;
    if (m_strDefaultSortField != other.m_strDefaultSortField)
        nMask |= 0x1000;
    if (m_nAscendSort != other.m_nAscendSort)
        nMask |= 0x2000;
    if (m_sortDict != other.m_sortDict)
        nMask |= 0x4000;
    if (m_strSumTableMergeSeparator != other.m_strSumTableMergeSeparator)
        nMask |= 0x8000;
    return nMask;
}

// Resets the settings but not m_strName, so a definition loaded without a "Name" child keeps the
// name it was created with.
void CBomDefine::Clear()
{
    m_strDeclare.clear();
    m_strDetailSourceName.clear();
    m_strClassifyField.clear();
    m_strTableFields.clear();
    m_strDefaultSortField.clear();
    m_filter.Clear();
    m_nSubClassifyMode = 0;
    m_nAddNoToAhead = 0;
    m_nCountForIndividual = 0;
    m_nAscendSort = 0;
    m_userClassifyDefines.clear();
    m_sumExpressionDefines.clear();
    m_sortDict.clear();
    // The default is one blank, not an empty text, and it stays when a loaded element has no
    // separator.
    m_strSumTableMergeSeparator = QStringLiteral(" ");
}

// Gets the detail table from the project, collects the fields, then compiles the sums, the filter
// and the classifications. Any failure returns 0 with the compiled flag still unset, so the next
// call starts again from the beginning.
int CBomDefine::InitialScript(CKestrinContex* pContext)
{
    if (m_bCompiled)
        return 1;
    // The table configuration is reached through the project, so without one nothing can be
    // compiled.
    if (!pContext || !pContext->m_pProject)
        return 0;
    CSharedGlobals::GetScriptObject();
    const QvSmartPtr<CInforObject> pObject =
        pContext->m_pProject->InforKestrinConfig().SafeOpenObject(QvDw::eRead);
    if (!pObject)
        return 0;
    // pObject and pConfig hold their references until the method returns, while pTable below is a
    // plain pointer obtained from the configuration.
    const QvSmartPtr<CInforKestrinConfig> pConfig(pObject);
    CInforTableConfig* pTable = pConfig->GetInforTableConfig(m_strDetailSourceName);
    // The look-up falls back to a property table; a detail source must name its table.
    if (!pTable || pTable->m_strName.compare(m_strDetailSourceName, Qt::CaseInsensitive) != 0)
        return 0;
    // An earlier attempt that failed further down may have left fields here.
    m_billPrototype.RemoveAll();
    pTable->GetTablePrototype(m_billPrototype);
    // The system fields must be added before the sums are compiled, since each sum is given this
    // prototype to work with.
    GetReferedSysFields(m_billPrototype.m_fields);
    for (CSumExpressionDefine& sum : m_sumExpressionDefines)
    {
        if (!sum.InitialScript(&m_billPrototype))
            return 0;
    }
    if (!m_filter.InitialScript())
        return 0;
    // Classifications that mode 0 does not use are left uncompiled, so an error in one of them
    // cannot make the definition fail.
    if (m_nSubClassifyMode == 1)
    {
        for (CUserClassifyDefine& group : m_userClassifyDefines)
        {
            if (!group.InitialScript())
                return 0;
        }
    }
    // The columns built at load time had no detail table to take their types from, so they are
    // built again now.
    InitialSummarizePrototype();
    // Set last, after every step has succeeded.
    m_bCompiled = 1;
    return 1;
}

// Adds to the caller's list and keeps what is there. The sums and the filter always contribute,
// then either the classifications or the single classify field, depending on the mode, and last
// the columns.
void CBomDefine::GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const
{
    for (const CSumExpressionDefine& sum : m_sumExpressionDefines)
        sum.GetReferedSysFields(fields);
    m_filter.GetReferedSysFields(fields);
    if (m_nSubClassifyMode != 0)
    {
        for (const CUserClassifyDefine& group : m_userClassifyDefines)
            group.GetReferedSysFields(fields);
    }
    else
    {
        AppendReferedSysFields(m_strClassifyField, fields);
    }
    for (const QString& strItem : ColumnItems(m_strTableFields))
    {
        QString strLabel, strSource;
        SplitColumn(strItem, strLabel, strSource);
        // One column may name several sources: "[Total/A,B]" is looked at as "A" and "B", and each
        // system field among them gets the label "Total".
        for (const QString& strPiece : strSource.split(QLatin1Char(',')))
        {
            const QString strName = strPiece.trimmed();
            if (!IsSysField(strName))
                continue;
            bool bPresent = false;
            // The whole list is searched, including the table's own fields, so no name is added
            // here twice. When two columns use the same system field, the label of the first one
            // stays.
            for (const CDrawingInfoField& field : fields)
                bPresent = bPresent || field.m_strName == strName;
            if (!bPresent)
                fields.emplace_back(strName, strLabel, VT_BSTR, CDrawingInfoField::eSystem);
        }
    }
}

// Makes one field per column in the order of m_strTableFields, so a field's index is also its
// column position. Repeated and empty items are kept for that reason.
void CBomDefine::InitialSummarizePrototype()
{
    m_summarizePrototype.RemoveAll();
    for (const QString& strItem : ColumnItems(m_strTableFields))
    {
        QString strLabel, strSource;
        SplitColumn(strItem, strLabel, strSource);
        CDrawingInfoField field;
        // The source is taken whole, so "A,B" is one field of that name here, though
        // GetReferedSysFields splits it.
        field.m_strName = strSource;
        field.m_strLabel = strLabel;
        // Only these two exact names get the flag; "-Sum1-", for example, does not.
        if (strSource == u"-Type-" || strSource == u"-Sum-")
            field.m_nFlag = CDrawingInfoField::eSystem;
        // The first bill field of the same name gives the type. A column without a match keeps the
        // default type of CDrawingInfoField.
        for (const CDrawingInfoField& bill : m_billPrototype.m_fields)
        {
            if (bill.m_strName == strSource)
            {
                field.m_nType = bill.m_nType;
                break;
            }
        }
        m_summarizePrototype.m_fields.push_back(field);
    }
}

// The index refers to the summary prototype, so InitialSummarizePrototype must have run first.
int CBomDefine::GetDefaultSortFieldIndex() const
{
    if (m_strDefaultSortField.isEmpty())
        return -1;
    QString strItem = m_strDefaultSortField;
    const qsizetype nOpen = strItem.indexOf(QLatin1Char('['));
    // "[代    号/代号]" is cut to "代    号/代号", and the source "代号" is then looked up. A text without a
    // complete pair of brackets is used as it stands, and "[]" becomes empty and gives -1.
    const qsizetype nClose = nOpen >= 0 ? strItem.indexOf(QLatin1Char(']'), nOpen + 1) : -1;
    if (nClose >= 0)
        strItem = strItem.mid(nOpen + 1, nClose - nOpen - 1);
    if (strItem.isEmpty())
        return -1;
    QString strLabel, strSource;
    SplitColumn(strItem, strLabel, strSource);
    return m_summarizePrototype.GetFieldIndex(strSource);
}

// Stops at the first node that cannot be added and returns 0 with the element partly filled;
// CBOMConfig::Save then skips writing that file.
int CBomDefine::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    const int n = nLevel;
    if (!SaveInforObjectField(element, n, pContext) ||
        !QvXml::AppendTextField(element, "Name", m_strName, n) ||
        !QvXml::AppendTextField(element, "Declare", m_strDeclare, n) ||
        !QvXml::AppendTextField(element, "DetailSourceName", m_strDetailSourceName, n))
        return 0;

    // This "Declare" sits inside "Filter" and is separate from the definition's own "Declare"
    // written above.
    pugi::xml_node filter = QvXml::AppendField(element, "Filter", n);
    if (!filter || !QvXml::AppendTextField(filter, "Declare", m_filter.m_strText, n + 1) ||
        !WriteConditions(filter, m_filter, n + 1) || !QvXml::CloseElement(filter, n + 1))
        return 0;

    if (!QvXml::AppendTextField(element, "SubClassifyMode", QString::number(m_nSubClassifyMode), n) ||
        !QvXml::AppendTextField(element, "ClassifyField", m_strClassifyField, n))
        return 0;

    // The classifications are written in mode 0 too, so switching the mode and saving does not
    // lose them. An empty list still gets its element.
    pugi::xml_node groups = QvXml::AppendField(element, "UserClassifyDefines", n);
    if (!groups)
        return 0;
    for (const CUserClassifyDefine& group : m_userClassifyDefines)
    {
        pugi::xml_node node = QvXml::AppendField(groups, "UserClassifyDefine", n + 1);
        if (!node || !QvXml::AppendTextField(node, "Name", group.m_strText, n + 2) ||
            !WriteConditions(node, group, n + 2) || !QvXml::CloseElement(node, n + 2))
            return 0;
    }
    if (!QvXml::CloseElement(groups, n + 1))
        return 0;

    pugi::xml_node sums = QvXml::AppendField(element, "SumExpressionDefines", n);
    if (!sums)
        return 0;
    for (const CSumExpressionDefine& sum : m_sumExpressionDefines)
    {
        pugi::xml_node node = QvXml::AppendField(sums, "SumExpressionDefine", n + 1);
        if (!node || !QvXml::AppendTextField(node, "SumExp", sum.m_strExpression, n + 2) ||
            !QvXml::CloseElement(node, n + 2))
            return 0;
    }
    if (!QvXml::CloseElement(sums, n + 1))
        return 0;

    if (!QvXml::AppendTextField(element, "TableFields", m_strTableFields, n))
        return 0;
    // xml:space="preserve" is the standard XML mark for white space that matters. The separator is
    // often a single blank, which a reader could otherwise drop as layout.
    pugi::xml_node separator =
        QvXml::AppendTextField(element, "SumTableMergeSeparator", m_strSumTableMergeSeparator, n);
    if (!separator || !separator.append_attribute("xml:space").set_value("preserve"))
        return 0;
    if (!QvXml::AppendTextField(element, "AddNoToAhead", QString::number(m_nAddNoToAhead), n) ||
        !QvXml::AppendTextField(element, "CountForIndividual", QString::number(m_nCountForIndividual), n) ||
        !QvXml::AppendTextField(element, "DefaultSortField", m_strDefaultSortField, n) ||
        !QvXml::AppendTextField(element, "AscendSort", QString::number(m_nAscendSort), n))
        return 0;

    pugi::xml_node dict = QvXml::AppendField(element, "SortDict", n);
    if (!dict)
        return 0;
    for (const QString& strWord : m_sortDict)
    {
        if (!QvXml::AppendTextField(dict, "SortDictRec", strWord, n + 1))
            return 0;
    }
    if (!QvXml::CloseElement(dict, n + 1))
        return 0;
    return QvXml::CloseElement(element, n) ? 1 : 0;
}

// Matches children by name in any order, ignores unknown ones and always returns 1. A missing
// setting therefore shows only as the default left by Clear.
int CBomDefine::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    Clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        const QString strText = QvXml::Text(child);
        // When a simple child is repeated, the last one wins. SubClassifyMode accepts only 1, and
        // any other number, such as 2, becomes 0, so the rest of the class meets just two modes
        // after a load.
        if (QvXml::NameIs(child, "CInforObject"))
            CInforObject::LoadFromXML(child, pContext, pData);
        else if (QvXml::NameIs(child, "Name"))
            m_strName = strText;
        else if (QvXml::NameIs(child, "Declare"))
            m_strDeclare = strText;
        else if (QvXml::NameIs(child, "DetailSourceName"))
            m_strDetailSourceName = strText;
        else if (QvXml::NameIs(child, "ClassifyField"))
            m_strClassifyField = strText;
        else if (QvXml::NameIs(child, "TableFields"))
            m_strTableFields = strText;
        else if (QvXml::NameIs(child, "SumTableMergeSeparator"))
            m_strSumTableMergeSeparator = strText;
        else if (QvXml::NameIs(child, "DefaultSortField"))
            m_strDefaultSortField = strText;
        else if (QvXml::NameIs(child, "SubClassifyMode"))
            m_nSubClassifyMode = QvNumber::LeadingInt(strText) == 1 ? 1 : 0;
        else if (QvXml::NameIs(child, "AddNoToAhead"))
            m_nAddNoToAhead = QvNumber::LeadingInt(strText);
        else if (QvXml::NameIs(child, "CountForIndividual"))
            m_nCountForIndividual = QvNumber::LeadingInt(strText);
        else if (QvXml::NameIs(child, "AscendSort"))
            m_nAscendSort = QvNumber::LeadingInt(strText);
        else if (QvXml::NameIs(child, "Filter"))
            ReadFilter(child, "Declare", m_filter);
        else if (QvXml::NameIs(child, "UserClassifyDefines"))
        {
            for (pugi::xml_node node = child.first_child(); node; node = node.next_sibling())
            {
                // Files are read with their blanks kept, so text nodes between the elements turn
                // up here and must be passed over.
                if (!QvXml::NameIs(node, "UserClassifyDefine"))
                    continue;
                // A new object for each node, since ReadFilter appends conditions and would
                // otherwise run those of several classifications together.
                CUserClassifyDefine group;
                ReadFilter(node, "Name", group);
                m_userClassifyDefines.push_back(group);
            }
        }
        else if (QvXml::NameIs(child, "SumExpressionDefines"))
        {
            for (pugi::xml_node node = child.first_child(); node; node = node.next_sibling())
            {
                if (!QvXml::NameIs(node, "SumExpressionDefine"))
                    continue;
                CSumExpressionDefine sum;
                for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling())
                {
                    if (QvXml::NameIs(item, "SumExp"))
                        sum.m_strExpression = QvXml::Text(item);
                }
                // Added even when no "SumExp" child was found, so the number and positions of the
                // sums stay as in the file.
                m_sumExpressionDefines.push_back(sum);
            }
        }
        else if (QvXml::NameIs(child, "SortDict"))
        {
            for (pugi::xml_node node = child.first_child(); node; node = node.next_sibling())
            {
                if (QvXml::NameIs(node, "SortDictRec"))
                    m_sortDict.append(QvXml::Text(node));
            }
        }
    }
    // Done after the loop because "TableFields" may stand anywhere among the children.
    InitialSummarizePrototype();
    return 1;
}
