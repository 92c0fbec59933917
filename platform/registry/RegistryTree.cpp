/*
 * Resolves backslash-separated paths to nodes in two in-memory trees, edits keys and values there,
 * and turns the whole into XML and back. Lookups and edits reach their node by walking the path
 * one component at a time without regard to case, and real changes raise a flag the owner can ask
 * for. Saving and loading are recursive mirror images over the same nodes. Loading fills separate
 * trees first, so a bad file leaves the current ones as they were.
 */
#include "platform/registry/RegistryTree.h"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>
#include <string>

namespace
{
QStringList Components(const QString& strPath)
{
    // Skipping empty parts makes leading, trailing and doubled separators harmless:
    // "\Software\\App\" gives Software and App. An empty path gives no components, which the
    // callers take as the root itself.
    return strPath.split(u'\\', Qt::SkipEmptyParts);
}

// The result is borrowed: the parent's unique_ptr owns the child, so the pointer is good only
// until that key is deleted. Adding siblings does not move the node.
QvRegistryTree::Node* Child(const QvRegistryTree::Node& node, const QString& strName)
{
    for (const auto& pChild : node.m_children)
    {
        if (pChild->m_strName.compare(strName, Qt::CaseInsensitive) == 0)
            return pChild.get();
    }
    return nullptr;
}

// A missing name yields the end of this same vector, so callers must compare with that before they
// read, assign or erase through the iterator.
auto FindValue(std::vector<std::pair<QString, QvRegValue>>& values, const QString& strName)
{
    auto it = values.begin();
    while (it != values.end() && it->first.compare(strName, Qt::CaseInsensitive) != 0)
        ++it;
    return it;
}

// Names and texts keep every character through the file: '%' and control characters are written as
// %XX of their UTF-8 bytes, since XML can hold neither a NUL nor a bare carriage return.
std::string Escaped(const QString& str)
{
    const QByteArray utf8 = str.toUtf8();
    std::string out;
    out.reserve(static_cast<size_t>(utf8.size()));
    for (char c : utf8)
    {
        // Where plain char is signed, bytes from 0x80 up would be negative, pass the test for
        // control characters and index kHex below its start.
        const auto u = static_cast<unsigned char>(c);
        // "50%" is stored as "50%25" and a line feed as "%0A". Bytes from 0x80 up pass unchanged,
        // so non-ASCII text stays readable in the file.
        if (u < 0x20 || u == 0x7F || c == '%')
        {
            static const char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        }
        else
            out += c;
    }
    return out;
}

QString Unescaped(const char* text)
{
    // The percent forms are undone on the bytes before the UTF-8 is decoded, the reverse of the
    // order in Escaped.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray(text)));
}

// Values and subkeys go out in vector order and ReadNode appends in document order, so the
// creation order that EnumSubKeys reports survives a save and a load.
void WriteNode(const QvRegistryTree::Node& node, pugi::xml_node element)
{
    element.append_attribute("Name") = Escaped(node.m_strName).c_str();
    for (const auto& [strName, value] : node.m_values)
    {
        pugi::xml_node v = element.append_child("Value");
        v.append_attribute("Name") = Escaped(strName).c_str();
        // ReadNode accepts just the type names written here. A new type has to be added in both
        // places, or the reader refuses the whole file.
        switch (value.m_eType)
        {
        case QvRegType::DWord:
            v.append_attribute("Type") = "dword";
            v.text() = std::to_string(value.m_nDWord).c_str();
            break;
        case QvRegType::ExpandString:
            v.append_attribute("Type") = "expand_sz";
            v.text() = Escaped(value.m_strText).c_str();
            break;
        case QvRegType::String:
            v.append_attribute("Type") = "sz";
            v.text() = Escaped(value.m_strText).c_str();
            break;
        }
    }
    for (const auto& pChild : node.m_children)
        WriteNode(*pChild, element.append_child("Key"));
}

// A failure at any level travels up and leaves the node partly filled, so the caller must pass a
// node it can throw away. Elements other than Value and Key are passed over.
bool ReadNode(QvRegistryTree::Node& node, pugi::xml_node element, int nDepth)
{
    // A root has depth 0, so a key 512 levels down is still read and one at 513 fails, the same
    // limit CreateKey applies. Testing before the children are walked bounds the recursion.
    if (nDepth > QvRegistryTree::kMaxKeyDepth)
        return false;
    node.m_strName = Unescaped(element.attribute("Name").value());
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    {
        if (std::strcmp(child.name(), "Value") == 0)
        {
            const std::string strType = child.attribute("Type").value();
            QvRegValue value;
            if (strType == "dword")
            {
                value.m_eType = QvRegType::DWord;
                value.m_nDWord = child.text().as_uint();
            }
            else if (strType == "sz" || strType == "expand_sz")
            {
                value.m_eType = strType == "sz" ? QvRegType::String : QvRegType::ExpandString;
                value.m_strText = Unescaped(child.text().get());
            }
            else
                return false;
            node.m_values.emplace_back(Unescaped(child.attribute("Name").value()), value);
        }
        else if (std::strcmp(child.name(), "Key") == 0)
        {
            auto pChild = std::make_unique<QvRegistryTree::Node>();
            if (!ReadNode(*pChild, child, nDepth + 1))
                return false;
            node.m_children.push_back(std::move(pChild));
        }
    }
    return true;
}
} // namespace

QvRegistryTree::QvRegistryTree()
{
    // ToXml writes these names on the two top-level Key elements and FromXml compares with the
    // same literals. Changing them on one side alone would make loading skip that tree.
    m_currentUser.m_strName = QStringLiteral("HKEY_CURRENT_USER");
    m_classesRoot.m_strName = QStringLiteral("HKEY_CLASSES_ROOT");
}

QvRegistryTree::Node* QvRegistryTree::Find(QvRegRoot eRoot, const QString& strPath) const
{
    // One lookup serves the const and the changing methods, so const callers must only read
    // through the pointer they get.
    auto* pNode = const_cast<Node*>(eRoot == QvRegRoot::CurrentUser ? &m_currentUser : &m_classesRoot);
    for (const QString& strName : Components(strPath))
    {
        pNode = Child(*pNode, strName);
        if (!pNode)
            return nullptr;
    }
    return pNode;
}

// A null result has two meanings, told apart by strLeaf, which must come in empty: still empty
// means the path names a root, filled means a key above the leaf is missing. For "A\B\C" the leaf
// is "C" and the node is that of "A\B".
QvRegistryTree::Node* QvRegistryTree::Parent(QvRegRoot eRoot, const QString& strPath, QString& strLeaf) const
{
    QStringList names = Components(strPath);
    if (names.isEmpty())
        return nullptr;
    strLeaf = names.takeLast();
    return Find(eRoot, names.join(u'\\'));
}

long QvRegistryTree::CreateKey(QvRegRoot eRoot, const QString& strPath)
{
    Node* pNode = eRoot == QvRegRoot::CurrentUser ? &m_currentUser : &m_classesRoot;
    const QStringList components = Components(strPath);
    // Checked before anything is added, so a path that is too deep leaves no half-built chain of
    // keys behind.
    if (components.size() > kMaxKeyDepth)
        return kRegInvalidParameter;
    for (const QString& strName : components)
    {
        // An existing key keeps its own spelling: with "Software" present, creating "SOFTWARE\App"
        // adds only App.
        Node* pChild = Child(*pNode, strName);
        if (!pChild)
        {
            pNode->m_children.push_back(std::make_unique<Node>());
            pChild = pNode->m_children.back().get();
            pChild->m_strName = strName;
            m_bModified = true;
        }
        pNode = pChild;
    }
    return kRegOk;
}

bool QvRegistryTree::KeyExists(QvRegRoot eRoot, const QString& strPath) const
{
    return Find(eRoot, strPath) != nullptr;
}

long QvRegistryTree::QueryValue(QvRegRoot eRoot, const QString& strPath, const QString& strName,
                                QvRegValue& value) const
{
    Node* pNode = Find(eRoot, strPath);
    if (!pNode)
        return kRegNotFound;
    auto it = FindValue(pNode->m_values, strName);
    if (it == pNode->m_values.end())
        return kRegNotFound;
    // The output is assigned only when the value was found, so a default the caller put there
    // survives kRegNotFound.
    value = it->second;
    return kRegOk;
}

long QvRegistryTree::SetValue(QvRegRoot eRoot, const QString& strPath, const QString& strName,
                              const QvRegValue& value)
{
    Node* pNode = Find(eRoot, strPath);
    if (!pNode)
        return kRegNotFound;
    // The comparison below covers the type too, so replacing the text "1" by the DWORD 1 counts as
    // a change. An overwritten value keeps its position and the spelling of its name.
    auto it = FindValue(pNode->m_values, strName);
    if (it == pNode->m_values.end())
        pNode->m_values.emplace_back(strName, value);
    else if (it->second == value)
        return kRegOk; // the program sets some values at every start: nothing to write then
    else
        it->second = value;
    m_bModified = true;
    return kRegOk;
}

long QvRegistryTree::DeleteValue(QvRegRoot eRoot, const QString& strPath, const QString& strName)
{
    Node* pNode = Find(eRoot, strPath);
    if (!pNode)
        return kRegNotFound;
    auto it = FindValue(pNode->m_values, strName);
    if (it == pNode->m_values.end())
        return kRegNotFound;
    pNode->m_values.erase(it);
    m_bModified = true;
    return kRegOk;
}

long QvRegistryTree::EnumSubKeys(QvRegRoot eRoot, const QString& strPath, QStringList& names) const
{
    // Cleared before the lookup, so a missing key leaves no names from an earlier call.
    names.clear();
    Node* pNode = Find(eRoot, strPath);
    if (!pNode)
        return kRegNotFound;
    for (const auto& pChild : pNode->m_children)
        names.append(pChild->m_strName);
    return kRegOk;
}

long QvRegistryTree::DeleteKey(QvRegRoot eRoot, const QString& strPath)
{
    QString strLeaf;
    Node* pParent = Parent(eRoot, strPath, strLeaf);
    if (strLeaf.isEmpty())
        return kRegAccessDenied;
    Node* pNode = pParent ? Child(*pParent, strLeaf) : nullptr;
    if (!pNode)
        return kRegNotFound;
    if (!pNode->m_children.empty())
        return kRegAccessDenied;
    // Subkeys were ruled out above, so this removes just the one key and its values. DeleteTree
    // looks the path up again and sets the modified flag.
    return DeleteTree(eRoot, strPath);
}

long QvRegistryTree::DeleteTree(QvRegRoot eRoot, const QString& strPath)
{
    QString strLeaf;
    Node* pParent = Parent(eRoot, strPath, strLeaf);
    if (strLeaf.isEmpty())
        return kRegAccessDenied;
    if (!pParent)
        return kRegNotFound;
    for (auto it = pParent->m_children.begin(); it != pParent->m_children.end(); ++it)
    {
        if ((*it)->m_strName.compare(strLeaf, Qt::CaseInsensitive) == 0)
        {
            // Erasing the owning pointer frees the node with everything below it. It also
            // invalidates the iterator, hence the return straight after.
            pParent->m_children.erase(it);
            m_bModified = true;
            return kRegOk;
        }
    }
    return kRegNotFound;
}

// Both roots are written even when empty. Writing does not reset the modified flag.
QByteArray QvRegistryTree::ToXml() const
{
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("Registry");
    WriteNode(m_currentUser, root.append_child("Key"));
    WriteNode(m_classesRoot, root.append_child("Key"));
    std::ostringstream stream;
    doc.save(stream, "  ", pugi::format_default, pugi::encoding_utf8);
    const std::string text = stream.str();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool QvRegistryTree::FromXml(const QByteArray& bytes)
{
    pugi::xml_document doc;
    // Text is read as written: no entity or DOCTYPE processing beyond the predefined entities, and a value
    // of blanks only stays a value of blanks.
    constexpr unsigned kOptions = (pugi::parse_default | pugi::parse_ws_pcdata_single) &
                                  ~pugi::parse_doctype & ~pugi::parse_wconv_attribute;
    if (!doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), kOptions, pugi::encoding_utf8))
        return false;
    pugi::xml_node root = doc.child("Registry");
    if (!root)
        return false;
    Node currentUser;
    Node classesRoot;
    for (pugi::xml_node key = root.child("Key"); key; key = key.next_sibling("Key"))
    {
        const std::string strName = key.attribute("Name").value();
        // These names are matched exactly, unlike key names in paths. A top-level Key of another
        // name is skipped, and a root absent from the file ends up empty.
        Node* pTarget = strName == "HKEY_CURRENT_USER"   ? &currentUser
                        : strName == "HKEY_CLASSES_ROOT" ? &classesRoot
                                                         : nullptr;
        if (pTarget && !ReadNode(*pTarget, key, 0))
            return false;
    }
    // Only values and children move over, so the root names set by the constructor stay. The
    // modified flag is left alone too: loading does not count as a change.
    m_currentUser.m_values = std::move(currentUser.m_values);
    m_currentUser.m_children = std::move(currentUser.m_children);
    m_classesRoot.m_values = std::move(classesRoot.m_values);
    m_classesRoot.m_children = std::move(classesRoot.m_children);
    return true;
}
