#pragma once

#include "morrowfen/objectmodel/ResourceString.h"
#include "resources/TextIds.h"

#include <QHash>
#include <QLibrary>
#include <QString>

#include <memory>

// The string table of the language resource library, read once when the library loads; the library is
// released with the object. Made by the application's start-up on the user-interface thread and then only
// read, from any thread.
class CLanguageResources : public QvStringTable
{
public:
    CLanguageResources() = default;
    CLanguageResources(const CLanguageResources&) = delete;
    CLanguageResources& operator=(const CLanguageResources&) = delete;
    ~CLanguageResources() override;

    // The program folder + "/Language/" + the library's file name.
    static QString LibraryPath(const QString& strProgramFolder);
    // False, with nothing loaded, when the file is missing, is no library, lacks the table or has a table
    // of another layout or none at all.
    bool Load(const QString& strPath);
    void Unload();
    bool IsLoaded() const { return !m_strings.isEmpty(); }
    int Count() const { return static_cast<int>(m_strings.size()); }

    // The library's text, else the built-in one.
    bool LoadString(int nId, QString& strText) const override;

private:
    std::unique_ptr<QLibrary> m_pLibrary;
    QHash<int, QString> m_strings;
};

// The program's own string table (the same texts as the library's), for when the library cannot be loaded
// and for ids the library lacks. Other parts of the program add their texts to it at start-up.
QvHashStringTable& BuiltInStringTable();

// A text of the current string table, else of the built-in one, else empty.
QString LoadResString(int nId);
