/*
 * Finds the text for an id, first in a language library loaded at run time and then in the table
 * built into the program. Load copies the library's texts into a hash, so look-ups do not touch
 * the library again; LoadString falls back to the built-in table id by id. LoadResString asks the
 * table set in CSharedGlobals before the built-in one, and so works also when none is set.
 */
#include "corvane/shell/LanguageResources.h"

#include "morrowfen/objectmodel/SharedGlobals.h"
#include "resources/LanguageLibrary.h"

#include <QFileInfo>

namespace
{
#define QV_STRING(id, text) {id, text},
const QvLanguageString g_builtInStrings[] = {
#include "resources/StringTable.inc"
};
#undef QV_STRING
} // namespace

CLanguageResources::~CLanguageResources()
{
    Unload();
}

QString CLanguageResources::LibraryPath(const QString& strProgramFolder)
{
    return strProgramFolder + QStringLiteral("/Language/CorvaneRes.so");
}

bool CLanguageResources::Load(const QString& strPath)
{
    Unload();
    if (!QFileInfo(strPath).isFile())
        return false;
    auto pLibrary = std::make_unique<QLibrary>(strPath);
    if (!pLibrary->load())
        return false;
    const auto pfnVersion = reinterpret_cast<PFNQvLanguageVersion>(pLibrary->resolve("QvLanguageVersion"));
    const auto pfnStrings = reinterpret_cast<PFNQvLanguageStrings>(pLibrary->resolve("QvLanguageStrings"));
    int nCount = 0;
    const QvLanguageString* pStrings = nullptr;
    // The table function is called only once the version matches, because the entries are read by
    // the layout of QvLanguageString, which a library of another version may not share.
    if (pfnVersion && pfnStrings && pfnVersion() == kQvLanguageVersion)
        pStrings = pfnStrings(&nCount);
    // A null table or a count of zero or less fails the load, and the library is let go again.
    if (!pStrings || nCount <= 0)
    {
        pLibrary->unload();
        return false;
    }
    for (int i = 0; i < nCount; ++i)
    {
        if (pStrings[i].lpszText)
            m_strings.insert(pStrings[i].nId, QString::fromUtf16(pStrings[i].lpszText));
    }
    m_pLibrary = std::move(pLibrary);
    return !m_strings.isEmpty();
}

void CLanguageResources::Unload()
{
    m_strings.clear();
    if (m_pLibrary)
        m_pLibrary->unload();
    m_pLibrary.reset();
}

bool CLanguageResources::LoadString(int nId, QString& strText) const
{
    const auto it = m_strings.constFind(nId);
    if (it == m_strings.constEnd())
        return BuiltInStringTable().LoadString(nId, strText);
    strText = it.value();
    return true;
}

QvHashStringTable& BuiltInStringTable()
{
    static QvHashStringTable table = []
    {
        QvHashStringTable built;
        for (const QvLanguageString& entry : g_builtInStrings)
            built.Insert(entry.nId, QString::fromUtf16(entry.lpszText));
        return built;
    }();
    return table;
}

QString LoadResString(int nId)
{
    QString strText;
    const QvStringTable* pTable = CSharedGlobals::GetResourceInstance();
    if (pTable && pTable->LoadString(nId, strText))
        return strText;
    if (BuiltInStringTable().LoadString(nId, strText))
        return strText;
    return QString();
}
