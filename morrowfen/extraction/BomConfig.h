#pragma once

#include "morrowfen/extraction/BomDefine.h"
#include "morrowfen/settings/SettingConfig.h"

#include <QStringList>

#include <vector>

// The bill-of-materials definitions of a configuration set, one file per definition in the set's "BOMs"
// folder. The configuration holds one reference to each definition; a project that binds the
// configuration holds them too. The application-wide instance lives in the user preferences; every
// project holds its own copy. Used on the user-interface thread.
class CBOMConfig : public CSettingConfig
{
    QV_DECLARE_DYNCREATE(CBOMConfig)

public:
    CBOMConfig() = default;
    // Deep copies: one new definition per definition of the source; the copy is unbound.
    CBOMConfig(const CBOMConfig& other);
    CBOMConfig& operator=(const CBOMConfig& other);
    ~CBOMConfig() override = default;

    void Clear();
    // Kind 1 replaces the list by the four built-in definitions; other kinds change nothing. Returns 1.
    int Initial(int nKind);

    int GetBomDefineCount() const { return static_cast<int>(m_defines.size()); }
    CBomDefine* GetBomDefineAt(int nIndex) const;
    // The first definition of that name, ignoring case; null when none.
    CBomDefine* GetBomDefineFromName(const QString& strName) const;
    // Takes one reference to the definition and appends it.
    void AppendBomDefine(CBomDefine* pDefine);
    // Removes the definition from the list (its file stays until DeleteBomDefineFile).
    void RemoveBomDefineAt(int nIndex);

    // 0 equal; 1 only names and descriptions differ; 2 anything else.
    unsigned long Compare(const CBOMConfig& other) const;
    using CSettingConfig::Compare;

    void AssignHandle(CInforProject* pProject, int bRenew) override;
    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;
    // Reads every "*.xml" of the set's "BOMs" folder (by file name order); no such file gives the built-in
    // definitions. A file that cannot be read is skipped and listed in GetUnreadableFiles, so the other
    // definitions stay and no built-in one takes its place. 0 only for a refused set name.
    int Load(const QString& strSetName = QString()) override;
    // Writes one file per definition; 0 when the set name is refused or some definition could not be
    // written (its name is no file name, or the file could not be saved); the others are still written.
    int Save(const QString& strSetName = QString()) override;

    // The files of the last Load that could not be read as XML.
    const QStringList& GetUnreadableFiles() const { return m_unreadableFiles; }

    // A definition name that names one file inside the "BOMs" folder.
    static bool IsSafeDefineName(const QString& strName);
    // The file of a definition in a set ("" when a name is refused or no settings folder is available).
    static QString BomDefineFilePath(const QString& strSetName, const QString& strDefineName, int bCreate);
    // Deletes exactly the file of that definition; 1 when it is gone (or was never there), 0 when a name
    // is refused or the file cannot be deleted.
    static int DeleteBomDefineFile(const QString& strSetName, const QString& strDefineName);

private:
    std::vector<QvSmartPtr<CBomDefine>> m_defines;
    QStringList m_unreadableFiles;
};
