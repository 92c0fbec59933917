#pragma once

#include "morrowfen/extraction/DrawingInfoField.h"
#include "morrowfen/objectmodel/DwRect.h"
#include "morrowfen/settings/SettingConfig.h"

#include <QString>

#include <cstdint>
#include <vector>

class CTablePrototype;

// A configured field: the members of a table field and its cell in millimetres at paper scale, relative
// to the table's base point with y growing upward.
class CInforField : public CDrawingInfoField
{
public:
    CInforField() = default;
    CInforField(const QString& strName, const QString& strLabel, VARENUM vt, int nFlag, const DwRect& rect);

    // The field mask plus 16 when a side of the cell differs by 1e-10 or more.
    uint32_t Compare(const CInforField& other) const;

    DwRect m_rect;
};

// One table that the extraction engine looks for on a page: where its base point lies, how its rows run
// and its fields. Owned by value by its extraction configuration.
class CInforTableConfig
{
public:
    enum Flags : uint32_t
    {
        eInactive = 1,
        eProperty = 2,
        eTitle = 4,
        eDetailList = 8,
        eSignatures = 16,
        eRowsDownward = 32,
        eSegmented = 64,
        eNoSeparator = 128,
    };

    CInforTableConfig() = default;
    explicit CInforTableConfig(const QString& strName) : m_strName(strName) {}
    CInforTableConfig(const CInforTableConfig&) = default;
    CInforTableConfig& operator=(const CInforTableConfig&) = default;
    virtual ~CInforTableConfig() = default;

    int IsActive() const { return (m_nFlag & eInactive) == 0; }
    int IsTitle() const { return (m_nFlag & (eProperty | eTitle)) == (eProperty | eTitle); }
    int IsDetailList() const { return (m_nFlag & eDetailList) != 0; }
    int IsPropertyTable() const { return (m_nFlag & eProperty) != 0; }

    // Difference bits: 2 name, 4 flag, 8 placement, 16 heights or row count, 32 field count, 1 field labels
    // only, 64 other field content, 128 separator; 0 when equal.
    uint32_t Compare(const CInforTableConfig& other) const;
    // The fields without their cells, system bits copied as they are.
    void GetTablePrototype(CTablePrototype& prototype) const;

    virtual int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) const;
    virtual int LoadFromXML(pugi::xml_node element);

    QString m_strName = QStringLiteral("New");
    uint32_t m_nFlag = 0;
    uint32_t m_nAlignMode = 0;
    uint16_t m_nRotateAngle = 0;
    double m_dXOffset = 0;
    double m_dYOffset = 0;
    double m_dTitleHeight = 0;
    double m_dItemHeight = 7.0;
    int32_t m_nFixItemNum = -1;
    QString m_strMergeSeparator = QStringLiteral(" ");
    std::vector<CInforField> m_fields;
};

// The extraction configuration of a configuration set ("InforKestrinConfig.xml"): the ordered table
// configurations. The application-wide instance lives in the user preferences; every project holds its
// own copy. Used on the user-interface thread.
class CInforKestrinConfig : public CSettingConfig
{
    QV_DECLARE_DYNCREATE(CInforKestrinConfig)

public:
    CInforKestrinConfig() = default;
    // Copies carry only the tables: no handle, project or stub, and a fresh count.
    CInforKestrinConfig(const CInforKestrinConfig& other);
    CInforKestrinConfig& operator=(const CInforKestrinConfig& other);
    ~CInforKestrinConfig() override = default;

    // Kind 1: the built-in title block and parts list; any other kind: no tables. Returns 1.
    int Initial(int nKind);

    int GetTableConfigsCount() const { return static_cast<int>(m_tables.size()); }
    // Throws std::out_of_range outside the list.
    CInforTableConfig& GetTableConfigAt(int nIndex);
    const CInforTableConfig& GetTableConfigAt(int nIndex) const;
    void AppendTableConfig(const CInforTableConfig& table) { m_tables.push_back(table); }
    void RemoveAllTableConfigs() { m_tables.clear(); }
    // The first table of that name (ignoring case); else the first property table; else null.
    CInforTableConfig* GetInforTableConfig(const QString& strName);

    // 0 when equal; 4 table counts differ; 1 and 2 accumulate label-only and name-only differences; 8 any
    // other difference.
    uint32_t Compare(const CInforKestrinConfig& other) const;
    using CSettingConfig::Compare;

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;
    // A missing file keeps the tables in memory; a broken file or an empty list gives the built-in
    // tables. 0 only for a refused set name. A file that cannot be read is marked unreadable.
    int Load(const QString& strSetName = QString()) override;
    // 1 when written or when no settings folder is available; 0 when the set name is refused or the file
    // cannot be written. While the last Load found the file unreadable, an unreadable file is left as it
    // is (the user's tables are in it) and the answer is 1.
    int Save(const QString& strSetName = QString()) override;
    bool IsFileUnreadable() const { return m_bFileUnreadable; }

    static const char* const kFileName;

private:
    std::vector<CInforTableConfig> m_tables;
    bool m_bFileUnreadable = false;
};
