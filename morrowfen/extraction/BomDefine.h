#pragma once

#include "morrowfen/extraction/ConditionalStatement.h"
#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/objectmodel/InforObject.h"

#include <QString>
#include <QStringList>

#include <vector>

// One kind of summary table: the information table that supplies the details, the filter, the grouping,
// the sum expressions, the columns ("[label/source],...") and the first sort. Held by its
// bill-of-materials configuration (and by the project when the configuration is bound to one), stored
// as one "BomDefine" element. Used on one thread at a time.
class CBomDefine : public CInforObject
{
    QV_DECLARE_DYNCREATE(CBomDefine)

public:
    CBomDefine();
    explicit CBomDefine(const QString& strName);
    // Copies every member, the compiled state and both prototypes included; the copy is unbound.
    CBomDefine(const CBomDefine& other);
    CBomDefine& operator=(const CBomDefine& other);
    ~CBomDefine() override = default;

    CTablePrototype* GetBillPrototype() { return &m_billPrototype; }
    CTablePrototype* GetSummarizePrototype() { return &m_summarizePrototype; }

    // 0 when equal, else the difference bits of the definition (0x1 names and descriptions only).
    unsigned long Compare(const CBomDefine& other) const;
    // Empties the content; the name, the filter's description and the compiled state stay.
    void Clear();
    // Appends the system fields that the parts of the definition refer to and the array does not bear.
    void GetReferedSysFields(std::vector<CDrawingInfoField>& fields) const;
    // Builds the bill prototype from the detail source table of the context's project and compiles the
    // scripts; 1 when prepared (at once when it already was), else 0.
    int InitialScript(CKestrinContex* pContext);
    // One column per bracketed item of TableFields.
    void InitialSummarizePrototype();
    // The summary column of DefaultSortField; -1 when none.
    int GetDefaultSortFieldIndex() const;

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

    int32_t m_bCompiled = 0;
    CTablePrototype m_billPrototype;
    CTablePrototype m_summarizePrototype;
    QString m_strName;
    QString m_strDeclare;
    QString m_strDetailSourceName;
    CBOMFilter m_filter;
    int32_t m_nSubClassifyMode = 0;
    QString m_strClassifyField;
    std::vector<CUserClassifyDefine> m_userClassifyDefines;
    std::vector<CSumExpressionDefine> m_sumExpressionDefines;
    QString m_strTableFields;
    QString m_strSumTableMergeSeparator = QStringLiteral(" ");
    int32_t m_nAddNoToAhead = 1;
    int32_t m_nCountForIndividual = 1;
    QString m_strDefaultSortField;
    int32_t m_nAscendSort = 0;
    QStringList m_sortDict;
};
