#pragma once

#include "platform/registry/RegistryStore.h"

#include <QByteArray>

#include <memory>
#include <utility>
#include <vector>

// The store's keys and values in memory, with the operations of QvRegistryStore and the file form they
// are kept in. Not locked: its owner serialises access.
class QvRegistryTree
{
public:
    struct Node
    {
        QString m_strName;
        std::vector<std::pair<QString, QvRegValue>> m_values;
        std::vector<std::unique_ptr<Node>> m_children;
    };

    // Keys below a root, as deep as the system's registry allows; a deeper file is refused whole, since
    // reading and writing it walk the levels recursively.
    static constexpr int kMaxKeyDepth = 512;

    QvRegistryTree();

    long CreateKey(QvRegRoot eRoot, const QString& strPath);
    bool KeyExists(QvRegRoot eRoot, const QString& strPath) const;
    long QueryValue(QvRegRoot eRoot, const QString& strPath, const QString& strName, QvRegValue& value) const;
    long SetValue(QvRegRoot eRoot, const QString& strPath, const QString& strName, const QvRegValue& value);
    long DeleteValue(QvRegRoot eRoot, const QString& strPath, const QString& strName);
    long EnumSubKeys(QvRegRoot eRoot, const QString& strPath, QStringList& names) const;
    long DeleteKey(QvRegRoot eRoot, const QString& strPath);
    long DeleteTree(QvRegRoot eRoot, const QString& strPath);

    // Set by every operation that changed the tree.
    bool IsModified() const { return m_bModified; }

    QByteArray ToXml() const;
    // False (tree unchanged) when the bytes are not a store file.
    bool FromXml(const QByteArray& bytes);

private:
    Node* Find(QvRegRoot eRoot, const QString& strPath) const;
    Node* Parent(QvRegRoot eRoot, const QString& strPath, QString& strLeaf) const;

    Node m_currentUser;
    Node m_classesRoot;
    bool m_bModified = false;
};
