/*
 * Locates, reads and writes the one XML file in which a settings group is stored. LoadSettingsFile
 * and SaveSettingsFile check the set name, have SettingsFilePath compose the path and then pass
 * the root element to the virtual LoadFromXML or SaveToXML, so a derived class supplies its file
 * form and its fields. Load, Save, Compare and GetPreferenceValue give neutral answers here and
 * touch no file.
 */
#include "morrowfen/settings/SettingConfig.h"

#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

QV_IMPLEMENT_DYNCREATE(CSettingConfig, CInforObject)

namespace
{
// A well-formed file without any element (a comment only) is a file without settings, not a broken one,
// so it is parsed here rather than through the helper, which refuses it. Entities and the DOCTYPE are
// treated as the helper treats them. A text made of blanks only is a value and is kept.
bool LoadDocument(pugi::xml_document& doc, const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // The parser reports a blank file with the same status as a file holding only a comment, which
    // is accepted below, so blank files must be turned away first.
    if (bytes.trimmed().isEmpty())
        return false;
    const pugi::xml_parse_result result = doc.load_buffer(
        bytes.constData(), static_cast<size_t>(bytes.size()),
        (pugi::parse_default & ~pugi::parse_doctype) | pugi::parse_ws_pcdata_single, pugi::encoding_auto);
    return result || result.status == pugi::status_no_document_element;
}
} // namespace

// The leading blank belongs to the name: "LastSettings" without it is a different set with its own
// folder.
const QString CSettingConfig::kLastSettings = QStringLiteral(" LastSettings");

unsigned long CSettingConfig::Compare(const CSettingConfig&) const
{
    return 0;
}

int CSettingConfig::GetPreferenceValue(const QString&, QVariant&)
{
    return 0;
}

int CSettingConfig::Load(const QString&)
{
    return 1;
}

int CSettingConfig::Save(const QString&)
{
    return 1;
}

bool CSettingConfig::IsSafeSetName(const QString& strSetName)
{
    // Null has to be tested first, because isEmpty is also true for a null string: null means the
    // set in use, while "" is refused.
    if (strSetName.isNull())
        return true;
    if (strSetName.isEmpty() || strSetName == u"." || strSetName == u"..")
        return false;
    for (QChar c : strSetName)
    {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString CSettingConfig::SettingsFilePath(const QString& strSetName, const char* lpszFileName, int bCreate)
{
    if (!IsSafeSetName(strSetName))
        return QString();
    QString strFolder;
    if (!CSharedGlobals::GetPersonalWorkFoldPath(eSettingsFolder, strFolder, bCreate) || strFolder.isEmpty())
        return QString();
    // The set in use is taken in any letter case; it must also be written to its one folder.
    const bool bInUse = strSetName.isNull() || strSetName.compare(kLastSettings, Qt::CaseInsensitive) == 0;
    const QString strSetFolder = QDir(strFolder).filePath(bInUse ? kLastSettings : strSetName);
    // Loading passes 0, so looking for a set does not make its folder.
    if (bCreate)
        QDir().mkpath(strSetFolder);
    return QDir(strSetFolder).filePath(QString::fromLatin1(lpszFileName));
}

CSettingConfig::LoadOutcome CSettingConfig::LoadSettingsFile(const QString& strSetName, const FileForm& form)
{
    // An empty path can mean a refused name or no settings folder; testing the name here keeps
    // them apart, as the first gives 0 and the second 1.
    if (!IsSafeSetName(strSetName))
        return {0, false};
    const QString strPath = SettingsFilePath(strSetName, form.m_lpszFileName, 0);
    if (strPath.isEmpty())
        return {1, false};
    // Of all the exits this one alone sets m_bFileMissing; a file that exists but lacks the root
    // element also gives 1, with the flag false.
    if (!QFileInfo::exists(strPath))
        return {1, true};

    pugi::xml_document doc;
    if (!LoadDocument(doc, strPath))
        return {0, false};
    const char* lpszRoot = form.m_lpszRootName;
    // The search covers the whole tree depth first, so the root element may sit at any depth and
    // the first match is taken.
    pugi::xml_node root =
        doc.find_node([lpszRoot](pugi::xml_node node) { return QvXml::NameIs(node, lpszRoot); });
    if (root)
        LoadFromXML(root, nullptr, nullptr);
    return {1, false};
}

int CSettingConfig::SaveSettingsFile(const QString& strSetName, const FileForm& form)
{
    if (!IsSafeSetName(strSetName))
        return 0;
    const QString strPath = SettingsFilePath(strSetName, form.m_lpszFileName, 1);
    if (strPath.isEmpty())
        return 1;

    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    doc.append_child(pugi::node_pcdata).set_value("\n");
    doc.append_child(pugi::node_comment).set_value(form.m_lpszComment);
    doc.append_child(pugi::node_pcdata).set_value("\n");
    pugi::xml_node root = doc.append_child(form.m_lpszRootName);
    // The document is complete in memory before SaveFile is called, so a failure in SaveToXML
    // leaves an existing file as it was.
    if (!root || !SaveToXML(root, 0, nullptr) || !QvXml::AppendIndent(root, 0))
        return 0;
    doc.append_child(pugi::node_pcdata).set_value("\n");
    return QvXml::SaveFile(doc, strPath) ? 1 : 0;
}
