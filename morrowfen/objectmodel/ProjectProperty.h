#pragma once

#include "morrowfen/objectmodel/InforObject.h"

#include <QString>

#include <vector>

struct _tarUserProperty
{
    QString m_strName;
    QString m_strValue;
};

// Descriptive texts of a project and free name/value pairs. Names of user properties are case-sensitive,
// may repeat in a loaded file, and every lookup takes the first entry of a name. Owned by the project's
// handle table; nothing in the library interprets the values.
class CProjectProperty : public CInforObject
{
    QV_DECLARE_DYNCREATE(CProjectProperty)

public:
    // The author starts as the computer's host name (empty when it cannot be read).
    CProjectProperty();
    CProjectProperty(const CProjectProperty&) = delete;
    CProjectProperty& operator=(const CProjectProperty&) = delete;
    ~CProjectProperty() override = default;

    const QString& GetAuthor() const { return m_strAuthor; }
    void SetAuthor(const QString& str) { m_strAuthor = str; }
    const QString& GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& str) { m_strTitle = str; }
    const QString& GetKey() const { return m_strKey; }
    void SetKey(const QString& str) { m_strKey = str; }
    const QString& GetType() const { return m_strType; }
    void SetType(const QString& str) { m_strType = str; }
    const QString& GetState() const { return m_strState; }
    void SetState(const QString& str) { m_strState = str; }

    std::vector<_tarUserProperty>& GetUserProperties() { return m_userProperties; }
    // The value of the first entry of that name, or null.
    const QString* GetUserProperty(const QString& strName) const;
    void SetUserProperty(const QString& strName, const QString& strValue);
    void Clear();

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

private:
    QString m_strAuthor;
    QString m_strTitle;
    QString m_strKey;
    QString m_strType;
    QString m_strState;
    std::vector<_tarUserProperty> m_userProperties;
};
