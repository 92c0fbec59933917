/*
 * Looks up interface texts by id and caches each in the object that asked for it.
 */
#include "morrowfen/objectmodel/ResourceString.h"

#include "morrowfen/objectmodel/SharedGlobals.h"

bool QvHashStringTable::LoadString(int nId, QString& strText) const
{
    auto it = m_strings.constFind(nId);
    if (it == m_strings.constEnd())
        return false;
    strText = *it;
    return true;
}

const QString& CResourceString::Text() const
{
    if (!m_bLoaded)
    {
        // Set before the lookup, so a missing table or id is not tried again and the text stays
        // empty.
        m_bLoaded = true;
        const QvStringTable* pTable = CSharedGlobals::GetResourceInstance();
        QString strText;
        if (pTable && pTable->LoadString(m_nId, strText))
            m_strLoaded = strText.left(kMaxLength);
        else
            m_strLoaded = QStringLiteral("");
    }
    return m_strLoaded;
}
