/*
 * Keeps a registry tree in one flat map, where each node holds its values and the names of its
 * direct subkeys. Id turns a root and a path into the map key, and look-ups go through it, so
 * letter case and surplus backslashes in a path make no difference. CreateKey and DeleteTree have
 * to keep the map and the parents' child lists in step, since EnumSubKeys and DeleteKey rely on
 * those lists alone.
 */
#pragma once

#include "platform/registry/RegistryStore.h"

#include <QMap>

#include <map>
#include <utility>

// An in-memory registry store for unit tests: keys by their lower-cased full path, with a switch that
// makes every change fail and a count of the changes made.
class FakeRegistryStore : public QvRegistryStore
{
public:
    long CreateKey(QvRegRoot eRoot, const QString& strPath) override
    {
        if (m_bFailWrites)
            return kRegIoFailed;
        QString strSoFar;
        for (const QString& strName : strPath.split(u'\\', Qt::SkipEmptyParts))
        {
            const QString strChild = strSoFar.isEmpty() ? strName : strSoFar + u'\\' + strName;
            // Only missing levels are added and counted: for A\B with A present the count rises by
            // one, with neither present by two. Going from the top down means the parent node
            // exists when the child's name, in the case given, is added to its list.
            if (!Find(eRoot, strChild))
            {
                m_keys[Id(eRoot, strChild)];
                Key(eRoot, strSoFar).m_children.append(strName);
                ++m_nChanges;
            }
            strSoFar = strChild;
        }
        return kRegOk;
    }
    bool KeyExists(QvRegRoot eRoot, const QString& strPath) override
    {
        return Find(eRoot, strPath) != nullptr;
    }
    long QueryValue(QvRegRoot eRoot, const QString& strPath, const QString& strName,
                    QvRegValue& value) override
    {
        const Node* pNode = Find(eRoot, strPath);
        // The caller's value is left untouched when the key or the name is missing.
        if (!pNode || !pNode->m_values.contains(strName.toLower()))
            return kRegNotFound;
        value = pNode->m_values.value(strName.toLower());
        return kRegOk;
    }
    long SetValue(QvRegRoot eRoot, const QString& strPath, const QString& strName,
                  const QvRegValue& value) override
    {
        Node* pNode = Find(eRoot, strPath);
        // A missing key is reported before the write switch is looked at, so a test sees not found
        // even while writes fail.
        if (!pNode)
            return kRegNotFound;
        if (m_bFailWrites)
            return kRegIoFailed;
        pNode->m_values.insert(strName.toLower(), value);
        ++m_nChanges;
        return kRegOk;
    }
    long DeleteValue(QvRegRoot eRoot, const QString& strPath, const QString& strName) override
    {
        Node* pNode = Find(eRoot, strPath);
        if (!pNode || !pNode->m_values.contains(strName.toLower()))
            return kRegNotFound;
        if (m_bFailWrites)
            return kRegIoFailed;
        pNode->m_values.remove(strName.toLower());
        ++m_nChanges;
        return kRegOk;
    }
    long EnumSubKeys(QvRegRoot eRoot, const QString& strPath, QStringList& names) override
    {
        const Node* pNode = Find(eRoot, strPath);
        names = pNode ? pNode->m_children : QStringList();
        return pNode ? kRegOk : kRegNotFound;
    }
    long DeleteKey(QvRegRoot eRoot, const QString& strPath) override
    {
        const Node* pNode = Find(eRoot, strPath);
        if (!pNode)
            return kRegNotFound;
        // A key with subkeys is refused, as is the root, recognised by having the same id as an
        // empty path.
        if (!pNode->m_children.isEmpty() || Id(eRoot, strPath) == Id(eRoot, QString()))
            return kRegAccessDenied;
        return DeleteTree(eRoot, strPath);
    }
    long DeleteTree(QvRegRoot eRoot, const QString& strPath) override
    {
        const QStringList names = strPath.split(u'\\', Qt::SkipEmptyParts);
        if (names.isEmpty())
            return kRegAccessDenied;
        if (!Find(eRoot, strPath))
            return kRegNotFound;
        if (m_bFailWrites)
            return kRegIoFailed;
        const QString strId = Id(eRoot, strPath);
        // The backslash in the prefix keeps neighbours apart: deleting A removes hkcu\a and
        // hkcu\a\b but not hkcu\ab.
        for (auto it = m_keys.begin(); it != m_keys.end();)
            it = it->first == strId || it->first.startsWith(strId + u'\\') ? m_keys.erase(it) : std::next(it);
        // The parent still lists the key in the case it was created with, so the name is compared
        // without case.
        QStringList& siblings = Key(eRoot, names.mid(0, names.size() - 1).join(u'\\')).m_children;
        for (qsizetype i = 0; i < siblings.size(); ++i)
        {
            if (siblings[i].compare(names.last(), Qt::CaseInsensitive) == 0)
                siblings.removeAt(i);
        }
        // One change for the whole tree, however many keys went.
        ++m_nChanges;
        return kRegOk;
    }

    bool m_bFailWrites = false;
    int m_nChanges = 0;

private:
    struct Node
    {
        QStringList m_children;
        // Keyed by lower-cased name; the name's original case is not kept.
        QMap<QString, QvRegValue> m_values;
    };
    static QString Id(QvRegRoot eRoot, const QString& strPath)
    {
        QString strId = eRoot == QvRegRoot::CurrentUser ? QStringLiteral("hkcu") : QStringLiteral("hkcr");
        for (const QString& strName : strPath.split(u'\\', Qt::SkipEmptyParts))
            strId += u'\\' + strName.toLower();
        return strId;
    }
    Node* Find(QvRegRoot eRoot, const QString& strPath)
    {
        const QString strId = Id(eRoot, strPath);
        // Both root prefixes are four characters long, so this length means the path had no names.
        // A root therefore always exists, its node being made on first use.
        if (strId.size() == 4)
            return &m_keys[strId];
        auto it = m_keys.find(strId);
        return it == m_keys.end() ? nullptr : &it->second;
    }
    // Creates the node if it is absent, so callers use it for parents known to exist.
    Node& Key(QvRegRoot eRoot, const QString& strPath) { return m_keys[Id(eRoot, strPath)]; }

    // A std::map keeps references to nodes valid while others are inserted or erased.
    std::map<QString, Node> m_keys;
};
