#pragma once

#include <QString>

#include <pugixml.hpp>

#include <cstdint>

// The XML helper behind every persistent class and settings file. Writers add the indentation as text
// nodes themselves (a line feed and tabs before each field, and before a closing tag), so documents are
// saved raw, byte for byte as built. Numbers are written and read in the C locale whatever the user's
// locale is. Documents are read without resolving any entity or external reference.
class QvXml
{
public:
    // Appends a text node of a line feed and nTabs tabs. False when the node could not be added.
    static bool AppendIndent(pugi::xml_node parent, int nTabs);
    // Appends the indentation of a field at nLevel + 1 and an empty element named lpszName.
    static pugi::xml_node AppendField(pugi::xml_node parent, const char* lpszName, int nLevel);
    // The same, holding strText as its text (no text node when strText is empty).
    static pugi::xml_node AppendTextField(pugi::xml_node parent, const char* lpszName, const QString& strText,
                                          int nLevel);
    static pugi::xml_node AppendTextField(pugi::xml_node parent, const char* lpszName, const char* lpszUtf8,
                                          int nLevel);
    // Appends the line feed and nLevel tabs that line up a closing tag with its start tag.
    static bool CloseElement(pugi::xml_node element, int nLevel) { return AppendIndent(element, nLevel); }

    static bool NameIs(pugi::xml_node node, const char* lpszName);
    static QString Text(pugi::xml_node node);
    static QString Name(pugi::xml_node node);
    static QByteArray ToUtf8(const QString& str) { return str.toUtf8(); }

    // Doubles as the C conversion %.15G gives them ("1", "25.4", "1E+20"), always with '.'.
    static QString FormatDouble(double dValue);
    static QString FormatInt(int64_t nValue);
    // Leading and trailing blanks are ignored; false (value untouched) for anything else than a number.
    static bool ParseDouble(const QString& strText, double& dValue);
    static bool ParseInt(const QString& strText, int64_t& nValue);
    static bool ParseInt(const QString& strText, int& nValue);

    static bool LoadFile(pugi::xml_document& doc, const QString& strPath);
    static bool LoadString(pugi::xml_document& doc, const QByteArray& utf8);
    // The same, keeping the text of an element whose only content is blanks (the separators written with
    // xml:space="preserve"); indentation between elements is still dropped.
    static bool LoadFileKeepingBlanks(pugi::xml_document& doc, const QString& strPath);
    static bool LoadStringKeepingBlanks(pugi::xml_document& doc, const QByteArray& utf8);
    // Written to a temporary file and renamed over the target, so a failed save leaves the old file.
    static bool SaveFile(const pugi::xml_document& doc, const QString& strPath);
    static QByteArray SaveString(const pugi::xml_node& node);
};
