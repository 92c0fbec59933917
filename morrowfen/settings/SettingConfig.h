#pragma once

#include "morrowfen/objectmodel/InforObject.h"

#include <QString>
#include <QVariant>

// Base of the settings objects: one group of user settings that a task's project can hold beside the
// application-wide defaults, and that stores itself as one XML file in a configuration-set folder under
// the per-user settings folder. Used on the user-interface thread; an object is not locked.
class CSettingConfig : public CInforObject
{
    QV_DECLARE_DYNCREATE(CSettingConfig)

public:
    // The set in use, loaded at start-up and saved at shut-down; a null set name stands for it.
    static const QString kLastSettings;

    CSettingConfig() = default;
    CSettingConfig(const CSettingConfig&) = default;
    CSettingConfig& operator=(const CSettingConfig&) = default;

    // 0 when equal. Classes add a Compare of their own type; this one answers 0.
    virtual unsigned long Compare(const CSettingConfig& other) const;
    // One setting by name; the base knows none: 0, value untouched.
    virtual int GetPreferenceValue(const QString& strKey, QVariant& value);
    // 1 when read or when there is nothing to read; 0 when the file cannot be parsed or the set name is
    // refused. The base does nothing.
    virtual int Load(const QString& strSetName = QString());
    // 1 when written or when no settings folder is available; 0 when the file cannot be written or the set
    // name is refused. The base does nothing.
    virtual int Save(const QString& strSetName = QString());

    // A set name must name one folder inside the settings folder: not empty, no path separator, not "."
    // or "..", no control character. A null name is the set in use.
    static bool IsSafeSetName(const QString& strSetName);
    // The file of a set ("" when the name is refused or no settings folder is available).
    static QString SettingsFilePath(const QString& strSetName, const char* lpszFileName, int bCreate);

    // The file, root element and comment of a settings class.
    struct FileForm
    {
        const char* m_lpszFileName;
        const char* m_lpszRootName;
        const char* m_lpszComment;
    };

protected:
    struct LoadOutcome
    {
        int m_nResult;
        // No file at the path: list classes then fill their built-in entries.
        bool m_bFileMissing;
    };

    // The shared procedures behind Load and Save: compose the path, read or write the document and hand
    // the root element to LoadFromXML or SaveToXML.
    LoadOutcome LoadSettingsFile(const QString& strSetName, const FileForm& form);
    int SaveSettingsFile(const QString& strSetName, const FileForm& form);
};
