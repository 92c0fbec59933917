/*
 * Keeps a list of reference-counted bill-of-materials definitions and moves it between memory, a
 * folder with one XML file per definition, and a nested XML element. Load fills the list from the
 * folder and falls back to Initial when there is no folder or no XML file in it; Save sends each
 * definition through its own SaveToXML. On disk a definition is known by its file name, so Load,
 * Save and DeleteBomDefineFile must agree on the rule in BomDefineFilePath. Changes to the list
 * touch no file until Save.
 */
#include "morrowfen/extraction/BomConfig.h"

#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <new>

QV_IMPLEMENT_DYNCREATE(CBOMConfig, CSettingConfig)

namespace
{
constexpr const char* kComment = "BOM Define for Brelmont Pressyard.";

// One row of plain literals; Initial turns it into a CBomDefine.
struct BuiltInDefine
{
    // 0 means there is no resource text to look up, and m_pszName is used as it stands.
    int m_nNameId;
    const char16_t* m_pszName;
    const char16_t* m_pszDeclare;
    const char16_t* m_pszSource;
    const char16_t* m_pszFieldName;
    int m_nJudgeType;
    const char16_t* m_pszOperand;
    const char16_t* m_pszClassifyField;
    // Null means that the definition gets no sum expression at all, not an empty one.
    const char16_t* m_pszSumExp;
    const char16_t* m_pszTableFields;
    int m_nCountForIndividual;
    const char16_t* m_pszDefaultSortField;
    int m_nAscendSort;
};

// The row order becomes the list order. Each sort field repeats the full "[label/source]" text of
// a column, but GetDefaultSortFieldIndex looks only at the part after the slash.
const BuiltInDefine kBuiltIns[] = {
    {157, u"图纸清单", u"列出所有的设计图纸", u"标题栏", u"[-FormSize-]", 0, u"?*", u"[代号],[名称]", nullptr,
     u"[代    号/代号],[名    称/名称],[折A4幅面/-NormalFormSize-],[备 注/]", 0, u"[代    号/代号]", 1},
    {175, u"材料清单", u"统计所有自制件所使用的材料", u"明细表", u"[代号]", 1, u"(.+\\.)+.+", u"[材料]",
     u"[重量]*[数量]", u"[材    料/材料],[总 质 量/-Sum1-],[备  注/]", 0, u"[材    料/材料]", 0},
    {0, u"标准件清单", u"产品应用的标准件清单", u"明细表", u"[代号]", 0, u"GB*", u"[代号],[名称]", u"[数量]",
     u"[代    号/代号],[名    称/名称],[数  量/-Sum1-]", 1, u"[代    号/代号]", 1},
    {0, u"通用件清单", u"产品应用的通用件清单", u"明细表", u"[代号]", 0, u"T*", u"[代号],[名称]", u"[数量]",
     u"[代    号/代号],[名    称/名称],[数  量/-Sum1-]", 1, u"[代    号/代号]", 1},
};

QString BomsFolder(const QString& strSetName, int bCreate)
{
    const QString strProbe = CSettingConfig::SettingsFilePath(strSetName, "BOMs", bCreate);
    // mkpath also makes missing parents and succeeds when the folder is already there, so Save can
    // come through here once per definition.
    if (!strProbe.isEmpty() && bCreate)
        QDir().mkpath(strProbe);
    return strProbe;
}
} // namespace

// The base part starts fresh, because the assignment below copies definitions only.
CBOMConfig::CBOMConfig(const CBOMConfig& other) : CSettingConfig()
{
    *this = other;
}

CBOMConfig& CBOMConfig::operator=(const CBOMConfig& other)
{
    if (this == &other)
        return *this;
    // The copies are built aside and swapped in at the end, so an exception while copying leaves
    // the old list whole. The old references are released when the local vector goes.
    std::vector<QvSmartPtr<CBomDefine>> defines;
    for (const QvSmartPtr<CBomDefine>& define : other.m_defines)
    {
        // Empty entries are left out, so the copy can be shorter than its source.
        if (define)
            defines.emplace_back(new CBomDefine(*define));
    }
    m_defines.swap(defines);
    return *this;
}

void CBOMConfig::Clear()
{
    m_defines.clear();
}

int CBOMConfig::Initial(int nKind)
{
    if (nKind != 1)
        return 1;
    Clear();
    for (const BuiltInDefine& b : kBuiltIns)
    {
        QString strName = QString::fromUtf16(b.m_pszName);
        // The look-up gets the literal name as its second argument, and an empty answer is
        // ignored.
        if (b.m_nNameId)
        {
            // A table without the text would leave a definition without a file name.
            const QString strText = CResourceString(b.m_nNameId, strName);
            if (!strText.isEmpty())
                strName = strText;
        }
        QvSmartPtr<CBomDefine> define(new (std::nothrow) CBomDefine(strName));
        if (!define)
            return 0;
        define->m_strDeclare = QString::fromUtf16(b.m_pszDeclare);
        define->m_strDetailSourceName = QString::fromUtf16(b.m_pszSource);
        CConditionalStatement condition;
        condition.m_strFieldName = QString::fromUtf16(b.m_pszFieldName);
        condition.m_nJudgeType = b.m_nJudgeType;
        condition.m_strOperand = QString::fromUtf16(b.m_pszOperand);
        condition.m_nJudgeOption = 2;
        define->m_filter.m_conditions.push_back(condition);
        define->m_filter.m_strDecision = QStringLiteral("条件1");
        define->m_nSubClassifyMode = 0;
        define->m_strClassifyField = QString::fromUtf16(b.m_pszClassifyField);
        if (b.m_pszSumExp)
        {
            CSumExpressionDefine sum;
            sum.m_strExpression = QString::fromUtf16(b.m_pszSumExp);
            define->m_sumExpressionDefines.push_back(sum);
        }
        define->m_strTableFields = QString::fromUtf16(b.m_pszTableFields);
        define->m_nAddNoToAhead = 1;
        define->m_nCountForIndividual = b.m_nCountForIndividual;
        define->m_strDefaultSortField = QString::fromUtf16(b.m_pszDefaultSortField);
        define->m_nAscendSort = b.m_nAscendSort;
        // Must come after m_strTableFields is set, since the summary columns are parsed from it.
        // No detail table has been read yet, so the column types are settled later, in
        // InitialScript.
        define->InitialSummarizePrototype();
        m_defines.push_back(define);
    }
    return 1;
}

// The returned pointer is borrowed: the list keeps its own reference. An empty list gives null
// even for index 0, because 0 >= 0.
CBomDefine* CBOMConfig::GetBomDefineAt(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetBomDefineCount())
        return nullptr;
    return m_defines[static_cast<size_t>(nIndex)];
}

// Names are not kept unique by AppendBomDefine, so a second definition whose name differs only in
// case cannot be reached this way.
CBomDefine* CBOMConfig::GetBomDefineFromName(const QString& strName) const
{
    for (const QvSmartPtr<CBomDefine>& define : m_defines)
    {
        if (define && define->m_strName.compare(strName, Qt::CaseInsensitive) == 0)
            return define;
    }
    return nullptr;
}

void CBOMConfig::AppendBomDefine(CBomDefine* pDefine)
{
    if (pDefine)
        m_defines.emplace_back(pDefine);
}

// Later definitions move down by one, so an index taken earlier may then mean another definition.
// An index out of range changes nothing.
void CBOMConfig::RemoveBomDefineAt(int nIndex)
{
    if (nIndex >= 0 && nIndex < GetBomDefineCount())
        m_defines.erase(m_defines.begin() + nIndex);
}

// Definitions are paired by position, so the same definitions in another order usually compare as
// 2.
unsigned long CBOMConfig::Compare(const CBOMConfig& other) const
{
    if (m_defines.size() != other.m_defines.size())
        return 2;
    unsigned long nResult = 0;
    for (size_t i = 0; i < m_defines.size(); ++i)
    {
        // The result is a bit mask in which 0x1 alone stands for names and descriptions. A mask of
        // 0x201, for example, is above 1 and gives 2 at once, while a plain 1 must wait, as a
        // later pair may still differ more.
        const unsigned long n = m_defines[i]->Compare(*other.m_defines[i]);
        if (n > 1)
            return 2;
        if (n == 1)
            nResult = 1;
    }
    return nResult;
}

void CBOMConfig::AssignHandle(CInforProject* pProject, int bRenew)
{
    CSettingConfig::AssignHandle(pProject, bRenew);
    for (const QvSmartPtr<CBomDefine>& define : m_defines)
        define->AssignHandle(pProject, bRenew);
}

// CloseElement takes the level of an element's content: the list is added at nLevel but closed
// with nLevel + 1. A failure returns at once and leaves the nodes added so far in the element.
int CBOMConfig::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    if (!SaveInforObjectField(element, nLevel, pContext))
        return 0;
    pugi::xml_node list = QvXml::AppendField(element, "BomDefines", nLevel);
    if (!list)
        return 0;
    for (const QvSmartPtr<CBomDefine>& define : m_defines)
    {
        pugi::xml_node node = QvXml::AppendField(list, "BomDefine", nLevel + 1);
        if (!node || !define->SaveToXML(node, nLevel + 2, pContext))
            return 0;
    }
    if (!QvXml::CloseElement(list, nLevel + 1) || !QvXml::CloseElement(element, nLevel))
        return 0;
    return 1;
}

int CBOMConfig::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    Clear();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (QvXml::NameIs(child, "CInforObject"))
        {
            CInforObject::LoadFromXML(child, pContext, pData);
        }
        else if (QvXml::NameIs(child, "BomDefines"))
        {
            for (pugi::xml_node node = child.first_child(); node; node = node.next_sibling())
            {
                // Skips the text and comments between elements. Any element counts as a
                // definition, whatever its name, and it takes its own name from its "Name" child,
                // unlike in Load.
                if (node.type() != pugi::node_element)
                    continue;
                QvSmartPtr<CBomDefine> define(new (std::nothrow) CBomDefine);
                if (!define)
                {
                    CSharedGlobals::SetLastErrorCode(eMemoryAllocError);
                    return 0;
                }
                if (define->LoadFromXML(node, pContext, nullptr))
                    m_defines.push_back(define);
            }
        }
    }
    return 1;
}

bool CBOMConfig::IsSafeDefineName(const QString& strName)
{
    // The same rule as for set names, and never the name of the set in use.
    return !strName.isNull() && CSettingConfig::IsSafeSetName(strName);
}

QString CBOMConfig::BomDefineFilePath(const QString& strSetName, const QString& strDefineName, int bCreate)
{
    if (!IsSafeDefineName(strDefineName))
        return QString();
    const QString strFolder = BomsFolder(strSetName, bCreate);
    if (strFolder.isEmpty())
        return QString();
    // Load cuts the same four characters off again to get the name back.
    return QDir(strFolder).filePath(strDefineName + QStringLiteral(".xml"));
}

int CBOMConfig::DeleteBomDefineFile(const QString& strSetName, const QString& strDefineName)
{
    // Both names are tested first because an empty path counts as "already gone" below; without
    // this test a refused name would be reported as deleted.
    if (!IsSafeSetName(strSetName) || !IsSafeDefineName(strDefineName))
        return 0;
    const QString strPath = BomDefineFilePath(strSetName, strDefineName, 0);
    if (strPath.isEmpty() || !QFileInfo::exists(strPath))
        return 1;
    return QFile::remove(strPath) ? 1 : 0;
}

int CBOMConfig::Load(const QString& strSetName)
{
    m_unreadableFiles.clear();
    // A refused name returns before Clear, so the current list stays.
    if (!IsSafeSetName(strSetName))
        return 0;
    const QString strFolder = BomsFolder(strSetName, 0);
    if (strFolder.isEmpty())
        return Initial(1);
    // Hidden files are listed too; otherwise a set with only hidden files would look empty and get
    // the built-in definitions.
    const QFileInfoList files =
        QDir(strFolder).entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Name);
    if (files.isEmpty())
        return Initial(1);

    Clear();
    for (const QFileInfo& info : files)
    {
        pugi::xml_document doc;
        if (!QvXml::LoadFileKeepingBlanks(doc, info.filePath()))
        {
            m_unreadableFiles.append(info.fileName());
            continue;
        }
        // Cuts only the extension: "Parts.v2.xml" gives "Parts.v2".
        const QString strName = info.fileName().chopped(4);
        pugi::xml_node root =
            doc.find_node([](pugi::xml_node node) { return QvXml::NameIs(node, "BomDefine"); });
        // Well-formed XML without a "BomDefine" element is passed over and not listed as
        // unreadable.
        if (!root)
            continue;
        QvSmartPtr<CBomDefine> define(new (std::nothrow) CBomDefine(strName));
        if (!define)
            return 0;
        define->LoadFromXML(root, nullptr, nullptr);
        // Must follow LoadFromXML, which may set the name from the "Name" child. The file name
        // wins, so after a file is renamed by hand the next Save writes to that same file.
        define->m_strName = strName;
        m_defines.push_back(define);
    }
    return 1;
}

int CBOMConfig::Save(const QString& strSetName)
{
    if (!IsSafeSetName(strSetName))
        return 0;
    // Having no settings folder is not counted as a failure.
    if (BomsFolder(strSetName, 1).isEmpty())
        return 1;
    int nResult = 1;
    for (const QvSmartPtr<CBomDefine>& define : m_defines)
    {
        const QString strPath = BomDefineFilePath(strSetName, define->m_strName, 1);
        if (strPath.isEmpty())
        {
            nResult = 0;
            continue;
        }
        pugi::xml_document doc;
        pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        // The line breaks around the comment and the root are text nodes of the document itself.
        doc.append_child(pugi::node_pcdata).set_value("\n");
        doc.append_child(pugi::node_comment).set_value(kComment);
        doc.append_child(pugi::node_pcdata).set_value("\n");
        pugi::xml_node root = doc.append_child("BomDefine");
        if (!root || !define->SaveToXML(root, 0, nullptr))
        {
            nResult = 0;
            continue;
        }
        doc.append_child(pugi::node_pcdata).set_value("\n");
        if (!QvXml::SaveFile(doc, strPath))
            nResult = 0;
    }
    return nResult;
}
