/*
 * Keeps one drawing frame: its corners, proportion, properties and the ids of the tables extracted
 * from it. DigPageInformation feeds a page's texts and line segments to an extraction driver,
 * appends the resulting tables to the project and keeps their ids. The title getters go the other
 * way: they pick a table configuration by its flags, open the first stored table of that name and
 * read its first record. System fields such as form size or file name are computed from the frame
 * and its document instead. Copying, saving and loading all run over one table of fields.
 */
#include "morrowfen/drawing/ViewPort.h"

#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/Text.h"
#include "morrowfen/extraction/InforKestrin.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/extraction/TextUtilities.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ObjectFields.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

QV_IMPLEMENT_DYNCREATE(CViewPort, CInforObject)

namespace
{
// A failed conversion gives an empty text, so whatever ToText may have left in strText never
// reaches the caller.
QString ValueText(const QvVariant& value)
{
    QString strText;
    if (!value.ToText(strText))
        return QString();
    return strText;
}

// Callers that pass no configuration mean the user's default one.
CInforKestrinConfig* Effective(CInforKestrinConfig* pConfig)
{
    return pConfig ? pConfig : &MainUserPreference::m_cInforKestrinConfig;
}

// All bits of nFlags must be set: asking for eProperty and eTitle together passes over a table
// that has only eTitle. Inactive tables never match.
bool HasFlags(const CInforTableConfig& table, uint32_t nFlags)
{
    return table.IsActive() && (table.m_nFlag & nFlags) == nFlags;
}

// The first match in configuration order wins, and null means that no active table has the flags.
// pConfig is used untested, so callers pass it through Effective first.
const CInforTableConfig* FindConfig(CInforKestrinConfig* pConfig, uint32_t nFlags)
{
    for (int i = 0; i < pConfig->GetTableConfigsCount(); ++i)
    {
        const CInforTableConfig& table = pConfig->GetTableConfigAt(i);
        if (HasFlags(table, nFlags))
            return &table;
    }
    return nullptr;
}

// Needs both flags on one table, unlike TitleConfig, which settles for either.
const CInforTableConfig* TitlePropertyConfig(CInforKestrinConfig* pConfig)
{
    return FindConfig(pConfig, CInforTableConfig::eProperty | CInforTableConfig::eTitle);
}

// Prefers a title table and falls back to a property table, so it can succeed where
// TitlePropertyConfig finds nothing.
const CInforTableConfig* TitleConfig(CInforKestrinConfig* pConfig)
{
    if (const CInforTableConfig* pTable = FindConfig(pConfig, CInforTableConfig::eTitle))
        return pTable;
    return FindConfig(pConfig, CInforTableConfig::eProperty);
}

bool SameName(const QString& a, const QString& b)
{
    return MeaningCompare(a, b, 1) == 0;
}

QString FormatSide(double dValue)
{
    return QvNumber::FormatTrimmed(dValue, 3);
}
} // namespace

// One row for each stored field, with the way to write, read and copy it. The copy constructor,
// SaveToXML and LoadFromXML all walk kFields, so a new row takes part in all three; a custom row
// given no copy function is left out of copies. m_properties has no row and is therefore neither
// saved nor copied.
struct CViewPort::FieldTable
{
    using F = ObjectField<CViewPort>;
    using C = CViewPort;
    using P = ObjectField<CDrawingProportion>;
    static constexpr P kProportion[] = {
        P::Text("Description", &CDrawingProportion::m_strName),
        P::Double("Paper", &CDrawingProportion::m_dPaper),
        P::Double("Drawing", &CDrawingProportion::m_dDrawing),
    };
    static constexpr F kFields[] = {
        F::Base(),
        F::Id("DrawingDocID", &C::m_drawingDoc),
        F::Point("LowerLeft", &C::m_ptLowerLeft),
        F::Point("UpperRight", &C::m_ptUpperRight),
        F::Point("InnerLowerLeft", &C::m_ptInnerLowerLeft),
        F::Point("InnerUpperRight", &C::m_ptInnerUpperRight),
        F::Custom(
            "Proportion",
            [](const C& viewPort, pugi::xml_node element, const char* lpszName, int nLevel, CKestrinContex*)
            {
                pugi::xml_node proportion = QvXml::AppendField(element, lpszName, nLevel);
                // viewPort is const here, so SaveElement gets a copy of its own. If the element
                // could not be appended, the row fails before anything is written into it.
                CDrawingProportion copy = viewPort.m_proportion;
                return proportion && ObjectFields<CDrawingProportion>::SaveElement(
                                         copy, kProportion, proportion, nLevel + 1) == 1;
            },
            [](C& viewPort, pugi::xml_node node, CKestrinContex*)
            { ObjectFields<CDrawingProportion>::LoadElement(viewPort.m_proportion, kProportion, node); },
            [](C& target, const C& source) { target.m_proportion = source.m_proportion; }),
        // 1 for landscape; any other number reads as portrait.
        F::Custom(
            "Direction",
            [](const C& viewPort, pugi::xml_node element, const char* lpszName, int nLevel, CKestrinContex*) {
                return !!QvXml::AppendTextField(element, lpszName, QvXml::FormatInt(viewPort.m_nOrientation),
                                                nLevel);
            },
            [](C& viewPort, pugi::xml_node node, CKestrinContex*) {
                viewPort.m_nOrientation =
                    QvNumber::LeadingInt(QvXml::Text(node)) ? eOrientLandscape : eOrientPortrait;
            },
            [](C& target, const C& source) { target.m_nOrientation = source.m_nOrientation; }),
        // The extraction's tables: a copy starts without them.
        F::Custom(
            "InforTables",
            [](const C& viewPort, pugi::xml_node element, const char* lpszName, int nLevel, CKestrinContex*)
            {
                pugi::xml_node tables = QvXml::AppendField(element, lpszName, nLevel);
                if (!tables)
                    return false;
                for (const CInforDbObjectID& id : viewPort.m_inforTables)
                {
                    if (!AppendIdField(tables, "ObjHandle", id, nLevel + 1))
                        return false;
                }
                // CloseElement runs only when ids were written; an empty list succeeds with the
                // bare element.
                return viewPort.m_inforTables.empty() || QvXml::CloseElement(tables, nLevel + 1);
            },
            [](C& viewPort, pugi::xml_node node, CKestrinContex* pContext)
            {
                // Children with another name are skipped. The order of the ids in the XML becomes
                // the order of the table indices.
                for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling())
                {
                    if (QvXml::NameIs(item, "ObjHandle"))
                        viewPort.m_inforTables.push_back(IdFromXML(item, pContext));
                }
            }),
        // Unsigned bits; a copy starts with none.
        F::Custom(
            "Flage",
            [](const C& viewPort, pugi::xml_node element, const char* lpszName, int nLevel, CKestrinContex*) {
                return !!QvXml::AppendTextField(element, lpszName, QvXml::FormatInt(viewPort.m_nFlage),
                                                nLevel);
            },
            [](C& viewPort, pugi::xml_node node, CKestrinContex*)
            {
                // Parsed in 64 bits, so that a value with the top bit set, such as 4294967295,
                // fits before it is narrowed to the unsigned field.
                int64_t nFlage = 0;
                QvXml::ParseInt(QvXml::Text(node), nFlage);
                viewPort.m_nFlage = static_cast<uint32_t>(nFlage);
            }),
    };
};

CViewPort::CViewPort(const CViewPort& other) : CInforObject()
{
    ObjectFields<CViewPort>::Copy(*this, other, FieldTable::kFields);
}

int CViewPort::OnDraw(CViewDevice*, const QRect&, const QRect&, double, double, double, int, double, double,
                      double, double, CViewContex*)
{
    return 0;
}

int CViewPort::DigInformation(int, CInforKestrinConfig*, CKestrinContex*)
{
    return 0;
}

// Runs one extraction over a page: the driver is set up for the frame's area, takes the texts and
// then the segments, analyses them and sorts out tables, which become project objects. Returns 0
// on success, -1 without a project, -2 when the driver refuses an input or sorts out nothing, and
// the cancelled status when the context asks to stop. New ids go after those already held;
// ClearInforTables empties the list for a fresh run.
int CViewPort::DigPageInformation(const std::vector<const CText*>& texts,
                                  const std::vector<std::pair<DwPoint, DwPoint>>& segments, int nMode,
                                  CInforKestrinConfig* pConfig, CKestrinContex* pContext)
{
    CInforProject* pProject = InforProject();
    if (!pProject)
        return -1;
    // Configured lengths are at paper scale; the page counts in drawing units.
    const double dScale =
        m_proportion.m_dPaper > 1e-10 ? m_proportion.m_dDrawing / m_proportion.m_dPaper : 1.0;
    CInforKestrin driver;
    // A paper value of 1 and a drawing value of 100 give a dScale of 100. A paper value of zero
    // gives 1 instead of a division by zero.
    driver.InitUsingConfig(m_ptLowerLeft, m_ptUpperRight, dScale, pConfig, nMode);
    for (const CText* pText : texts)
    {
        // Null texts are passed over. A refusal ends the run here, before any table exists, so
        // m_inforTables stays as it was.
        if (pText && driver.Accept(*pText, 0) < 0)
            return -2;
    }
    for (const auto& segment : segments)
    {
        if (driver.Accept(segment.first, segment.second) < 0)
            return -2;
    }
    // Asked after the input is in and before the analysis starts, so a run cancelled here adds no
    // table.
    if (pContext && pContext->IsSignaledCancel())
    {
        pContext->m_nStatus = QvStatus::Cancelled;
        return QvStatus::Cancelled;
    }
    driver.AnalysisTableDefine();
    std::vector<CInforTable*> tables;
    // bFixed is 0 only in mode 1 with at least one segment; mode 1 on a page without lines is
    // sorted out like the other modes.
    const int bFixed = (nMode != 1 || segments.empty()) ? 1 : 0;
    const int nSorted = driver.SortOut(tables, bFixed);
    if (nSorted)
        driver.ResolveSysProperty(this, tables, pContext);
    // Runs even when SortOut gave 0, so that the tables it did produce still pass through a smart
    // pointer and are let go at the end of their pass. The raw pointers in tables must not be used
    // after this loop, which is why ResolveSysProperty comes before it.
    for (CInforTable* pTable : tables)
    {
        const QvSmartPtr<CInforTable> table(pTable);
        if (!nSorted)
            continue;
        // A table that the project does not take leaves no id behind, and the run still counts as
        // successful.
        if (CInforDbStub* pStub = pProject->AppendInforObject(pTable))
            m_inforTables.emplace_back(pStub);
    }
    return nSorted ? 0 : -2;
}

int CViewPort::Sign(int, CInforTableConfig*, const QString&, CKestrinContex*)
{
    return 0;
}

// The window comes from new and passes to the caller. A frame without a project gives it a
// default-constructed id instead of its own.
CDrawingWindow* CViewPort::CreateDefaultDrawingWindow(int bInMillimetres)
{
    auto* pWindow = new CDrawingWindow;
    pWindow->SetSize(GetRecomendDrawingWindowSize(bInMillimetres));
    CInforDbObjectID self;
    if (CInforProject* pProject = InforProject())
        self = pProject->FromHandle(RetHandle());
    pWindow->SetViewPort(self);
    return pWindow;
}

// Gives the frame's size on paper in millimetres. bInMillimetres tells the unit of the drawing,
// not of the result: with 0 the sides are taken as inches. A width of 84100 at 1:100 in
// millimetres gives 841; a width of 11 at 1:1 in inches gives 279.4.
DwSize CViewPort::GetRecomendDrawingWindowSize(int bInMillimetres) const
{
    // The negated comparison also catches a NaN, which would pass a plain test for a value that is
    // too small.
    if (!(m_proportion.m_dDrawing > 1e-10))
        return DwSize(0, 0);
    const double dScale = m_proportion.m_dPaper / m_proportion.m_dDrawing;
    double w = (m_ptUpperRight.x - m_ptLowerLeft.x) * dScale;
    double l = (m_ptUpperRight.y - m_ptLowerLeft.y) * dScale;
    if (!bInMillimetres)
    {
        w *= 25.4;
        l *= 25.4;
    }
    return DwSize(w, l);
}

// Throws for an index outside the list, and GetInforTableSize and GetTableRecordAt throw through
// it as well.
CInforDbObjectID CViewPort::GetInforTableAt(int i) const
{
    if (i < 0 || i >= GetInforTableCount())
        throw std::out_of_range("CViewPort::GetInforTableAt");
    return m_inforTables[static_cast<size_t>(i)];
}

// Forgets the ids only; the table objects appended to the project are not erased here.
void CViewPort::ClearInforTables(CKestrinContex*)
{
    m_inforTables.clear();
}

// Returns the index of the new entry. Names are not checked for duplicates: the functions that go
// by name take the first match, so a second property of the same name stays hidden from them until
// the first is removed.
int CViewPort::AddProperty(const CDrawingProperty& property)
{
    m_properties.push_back(property);
    return static_cast<int>(m_properties.size()) - 1;
}

void CViewPort::RemoveProperty(const QString& strName)
{
    auto it = std::find_if(m_properties.begin(), m_properties.end(),
                           [&strName](const CDrawingProperty& p) { return p.m_strName == strName; });
    if (it != m_properties.end())
        m_properties.erase(it);
}

// Replaces the whole property whose name is exactly equal, case included, and returns its index.
// With -1 nothing was changed or added.
int CViewPort::ModifyProperty(const CDrawingProperty& property)
{
    for (size_t i = 0; i < m_properties.size(); ++i)
    {
        if (m_properties[i].m_strName == property.m_strName)
        {
            m_properties[i] = property;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The reference leads into m_properties, so adding or removing a property can leave it dangling.
CDrawingProperty& CViewPort::GetPropertyAt(int i)
{
    if (i < 0 || i >= GetPropertyCount())
        throw std::out_of_range("CViewPort::GetPropertyAt");
    return m_properties[static_cast<size_t>(i)];
}

// Leaves out untouched when it returns -1.
int CViewPort::GetPropertyByName(const QString& strName, CDrawingProperty& out) const
{
    for (size_t i = 0; i < m_properties.size(); ++i)
    {
        if (m_properties[i].m_strName == strName)
        {
            out = m_properties[i];
            return static_cast<int>(i);
        }
    }
    return -1;
}

namespace
{
// The first table of the page that matches the configuration's name, or null; throws for an id of
// another class.
QvSmartPtr<CInforTable> MatchingTable(const std::vector<CInforDbObjectID>& ids, const QString& strName,
                                      int* pIndex = nullptr)
{
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // An id that opens to no object is skipped, so it does not hide a matching table further
        // on.
        QvSmartPtr<CInforTable> table = ids[i].SafeOpenObject();
        if (table && SameName(table->m_strName, strName))
        {
            // Written only on a match, so the caller must set the index to its own "not found"
            // value beforehand.
            if (pIndex)
                *pIndex = static_cast<int>(i);
            return table;
        }
    }
    return QvSmartPtr<CInforTable>();
}
} // namespace

// Reads the declaration from the first record of the title table. The column is the field's
// position in the configuration, so the records must keep the configuration's field order. When no
// stored table has the configured name the answer is 0 with strOut untouched; -1 means no tables
// at all, no fitting configuration, no declaration field or no cell for it.
int CViewPort::GetDrawingDeclare(QString& strOut, CInforKestrinConfig* pConfig)
{
    if (m_inforTables.empty())
        return -1;
    const CInforTableConfig* pTitle = TitlePropertyConfig(Effective(pConfig));
    if (!pTitle)
        return -1;
    int nColumn = -1;
    for (size_t i = 0; i < pTitle->m_fields.size(); ++i)
    {
        // The first declaration field decides; later ones are not looked at.
        if (pTitle->m_fields[i].m_nFlag & CDrawingInfoField::eDeclaration)
        {
            nColumn = static_cast<int>(i);
            break;
        }
    }
    if (nColumn < 0)
        return -1;
    QvSmartPtr<CInforTable> table = MatchingTable(m_inforTables, pTitle->m_strName);
    if (!table)
        return 0;
    if (table->m_records.empty() || nColumn >= table->m_records.front().GetSize())
        return -1;
    strOut = ValueText(table->m_records.front().GetAt(nColumn));
    return 0;
}

// Joins the key cells of the title table's first record in configuration order, so that A12 and 03
// give "A12 03". The answers differ from GetDrawingDeclare: a missing configuration gives 0 with
// an empty key, and a missing or empty table gives -1.
int CViewPort::GetDrawingKey(QString& strOut, CInforKestrinConfig* pConfig)
{
    if (m_inforTables.empty())
        return -1;
    strOut.clear();
    const CInforTableConfig* pTitle = TitlePropertyConfig(Effective(pConfig));
    if (!pTitle)
        return 0;
    QvSmartPtr<CInforTable> table = MatchingTable(m_inforTables, pTitle->m_strName);
    if (!table || table->m_records.empty())
        return -1;
    const CTableRecord& record = table->m_records.front();
    for (size_t i = 0; i < pTitle->m_fields.size(); ++i)
    {
        // Cells are found by configuration position, and a key field beyond the end of a short
        // record is left out.
        if (!(pTitle->m_fields[i].m_nFlag & CDrawingInfoField::eKey) ||
            static_cast<int>(i) >= record.GetSize())
            continue;
        // The test is on the text so far: empty cells before the first filled one add no space,
        // while an empty cell after it still does.
        if (!strOut.isEmpty())
            strOut += u' ';
        strOut += ValueText(record.GetAt(static_cast<int>(i)));
    }
    return 0;
}

// With fields in the prototype, values gets one entry for each of them, matched by name, and those
// not found stay default-constructed. With an empty prototype, values gets the whole record in the
// table's own order. Returns 0 when there is at least one value to give, otherwise -1.
int CViewPort::GetDrawingProperties(CTablePrototype& prototype, std::vector<QvVariant>& values,
                                    CInforKestrinConfig* pConfig)
{
    if (m_inforTables.empty())
        return -1;
    const CInforTableConfig* pTitle = TitleConfig(Effective(pConfig));
    if (!pTitle)
        return -1;
    QvSmartPtr<CInforTable> table = MatchingTable(m_inforTables, pTitle->m_strName);
    if (!table || table->m_records.empty())
        return -1;
    const CTableRecord& record = table->m_records.front();
    int nCount = 0;
    if (prototype.GetSize() > 0)
    {
        values.assign(static_cast<size_t>(prototype.GetSize()), QvVariant());
        for (int i = 0; i < prototype.GetSize(); ++i)
        {
            const int nField =
                table->m_prototype.GetFieldIndex(prototype.m_fields[static_cast<size_t>(i)].m_strName);
            if (nField >= 0 && nField < record.GetSize())
            {
                values[static_cast<size_t>(i)] = record.GetAt(nField);
                ++nCount;
            }
        }
    }
    else
    {
        values = record.m_values;
        // The record can be shorter or longer than the table's prototype; resizing makes the
        // values line up with its fields. Five fields and three cells give five values, the last
        // two default-constructed.
        values.resize(static_cast<size_t>(table->m_prototype.GetSize()));
        nCount = static_cast<int>(values.size());
    }
    return nCount ? 0 : -1;
}

// Unlike GetDrawingDeclare, this finds the column through the extracted table's own prototype.
// value is written only when the answer is 0.
int CViewPort::GetDrawingProperties(const QString& strName, QvVariant& value, CInforKestrinConfig* pConfig)
{
    if (m_inforTables.empty())
        return -1;
    const CInforTableConfig* pTitle = TitleConfig(Effective(pConfig));
    if (!pTitle)
        return -1;
    QvSmartPtr<CInforTable> table = MatchingTable(m_inforTables, pTitle->m_strName);
    if (!table || table->m_records.empty())
        return -1;
    const int nField = table->m_prototype.GetFieldIndex(strName);
    if (nField < 0 || nField >= table->m_records.front().GetSize())
        return -1;
    value = table->m_records.front().GetAt(nField);
    return 0;
}

// The index suits GetInforTableAt and the functions built on it, but it must be tested for -1
// first, since they throw on it.
int CViewPort::GetSubListTableIndex(CInforKestrinConfig* pConfig)
{
    if (m_inforTables.empty())
        return -1;
    const CInforTableConfig* pList = FindConfig(Effective(pConfig), CInforTableConfig::eDetailList);
    if (!pList)
        return -1;
    int nIndex = -1;
    MatchingTable(m_inforTables, pList->m_strName, &nIndex);
    return nIndex;
}

// An id that opens to no table counts as zero records.
int CViewPort::GetInforTableSize(int nTable)
{
    QvSmartPtr<CInforTable> table = GetInforTableAt(nTable).SafeOpenObject();
    return table ? static_cast<int>(table->m_records.size()) : 0;
}

// Fills values in the prototype's order by matching field names against the stored table. Once the
// table is open, values has one entry for each prototype field, whether found or not; 0 means that
// at least one was copied.
int CViewPort::GetTableRecordAt(CTablePrototype& prototype, int nTable, int nRecord,
                                std::vector<QvVariant>& values)
{
    QvSmartPtr<CInforTable> table = GetInforTableAt(nTable).SafeOpenObject();
    if (!table)
        return -1;
    values.assign(static_cast<size_t>(prototype.GetSize()), QvVariant());
    int nCopied = 0;
    for (int i = 0; i < prototype.GetSize(); ++i)
    {
        const int nField =
            table->m_prototype.GetFieldIndex(prototype.m_fields[static_cast<size_t>(i)].m_strName);
        if (nField < 0)
            continue;
        // Tested only after a field name has matched: a bad nRecord with no matching field ends in
        // -1 instead of an exception.
        if (nRecord < 0 || nRecord >= static_cast<int>(table->m_records.size()))
            throw std::out_of_range("CViewPort::GetTableRecordAt");
        const CTableRecord& record = table->m_records[static_cast<size_t>(nRecord)];
        if (nField >= record.GetSize())
            continue;
        values[static_cast<size_t>(i)] = record.GetAt(nField);
        ++nCopied;
    }
    return nCopied ? 0 : -1;
}

// Compares names without regard to case, a different test from the SameName used by the
// configuration lookups.
CInforTable* CViewPort::GetInforTableFromName(const QString& strName)
{
    for (const CInforDbObjectID& id : m_inforTables)
    {
        QvSmartPtr<CInforTable> table = id.SafeOpenObject();
        if (table && table->m_strName.compare(strName, Qt::CaseInsensitive) == 0)
            return table.Get();
    }
    return nullptr;
}

// bFound tells a missing document from one whose file name is empty; the returned text alone
// cannot.
QString CViewPort::DocumentPath(bool& bFound) const
{
    bFound = false;
    QvSmartPtr<CDrawingDoc> doc = m_drawingDoc.SafeOpenObject();
    if (!doc)
        return QString();
    bFound = true;
    return doc->GetFileName();
}

// Works out the sheet's sides in millimetres, then either counts them in base sheets (bNormal) or
// looks up the text for the form. With a project in the context, its form list and its unit system
// replace the user's, each on its own if it can be opened.
QString CViewPort::FormSizeText(CKestrinContex* pContext, bool bNormal) const
{
    const CPredefineDrawingFormList* pForms = &MainUserPreference::m_cPredefineDrawingFormList;
    int nUnits = MainUserPreference::m_cPrintSettingConfig.m_nUnitsSystem;
    // Declared outside the block because pForms may point to the object it holds, which must last
    // until the final query.
    QvSmartPtr<CPredefineDrawingFormList> projectForms;
    if (pContext && pContext->m_pProject)
    {
        projectForms = pContext->m_pProject->PredefineDrawingFormList().SafeOpenObject();
        if (projectForms)
            pForms = projectForms.Get();
        QvSmartPtr<CPrintSettingConfig> print = pContext->m_pProject->PrintSettingConfig().SafeOpenObject();
        if (print)
            nUnits = print->m_nUnitsSystem;
    }
    double w = 0;
    double l = 0;
    // An unusable proportion leaves both sides at zero, which the defaults further down turn into
    // 420 by 297.
    if (m_proportion.m_dDrawing > 1e-10)
    {
        const double dScale = m_proportion.m_dPaper / m_proportion.m_dDrawing;
        w = (m_ptUpperRight.x - m_ptLowerLeft.x) * dScale;
        l = (m_ptUpperRight.y - m_ptLowerLeft.y) * dScale;
    }
    if (nUnits == 0)
    {
        w *= 25.4;
        l *= 25.4;
    }
    // Landscape A3 stands in for what is missing. Each side is replaced on its own, so a zero or
    // negative width does not discard a good height.
    if (w < 1e-4)
        w = 420;
    if (l < 1e-4)
        l = 297;

    // Without a base paper name there is nothing to count in, and the form's text is given even
    // for bNormal.
    if (bNormal && !pForms->m_strBasePaperNameForSum.isEmpty())
    {
        double bw = 420;
        double bl = 297;
        if (!pForms->QueryFormSize(pForms->m_strBasePaperNameForSum, bw, bl))
        {
            // Both variables were handed to the query, so they are set again after it fails rather
            // than relied on.
            bw = 420;
            bl = 297;
        }
        // The area in base sheets, rounded to the nearest eighth. A sheet of 500 by 297 on a base
        // of 420 by 297 is 1.19 sheets; times 8 plus 0.5 is 10.02, cut to 10, which gives 1.25.
        const double n = static_cast<int>(w * l / (bw * bl) * 8 + 0.5) * 0.125;
        return QvNumber::FormatTrimmed(n, 3);
    }
    QString strName;
    QString strText;
    double dLengthening = 0;
    int bInexact = 0;
    // Only strText goes back to the caller; the other three results are dropped.
    pForms->QueryFormName(w, l, nUnits != 0, strName, strText, dLengthening, bInexact);
    return strText;
}

// Computes a field whose name is enclosed in hyphens. An unknown name normally gives -1. A known
// one gives 0 even when value could not be filled, for want of a document or of the file whose
// date is asked, so the caller should set value beforehand.
int CViewPort::GetSysProperty(const QString& strField, QvVariant& value, CKestrinContex* pContext)
{
    if (strField == u"-FormSize-")
        value = FormSizeText(pContext, false);
    else if (strField == u"-NormalFormSize-")
        value = FormSizeText(pContext, true);
    else if (strField == u"-Proportion-")
        value = m_proportion.m_strName;
    else if (strField == u"-FileDate-" || strField == u"-FileName-" || strField == u"-FilePath-")
    {
        bool bFound = false;
        const QString strPath = DocumentPath(bFound);
        if (!bFound)
            return 0;
        if (strField == u"-FilePath-")
            value = QvFileName::Shown(strPath);
        else if (strField == u"-FileName-")
            value = QvFileName::ShownFileName(strPath);
        else
        {
            const QFileInfo info(strPath);
            // The date is the file's last change in local time. A file that no longer exists
            // leaves value as it was.
            if (info.exists())
                value = info.lastModified().toLocalTime().toString(QStringLiteral("yy.MM.dd"));
        }
    }
    else if (strField.startsWith(u"-Invoice") && strField.endsWith(u'-'))
    {
        // The document is opened before the name is compared, so without one even an unknown
        // invoice name gives 0.
        QvSmartPtr<CDrawingDoc> doc = m_drawingDoc.SafeOpenObject();
        if (!doc)
            return 0;
        // An amount of 12345 cents becomes 123.45; an invoice without an amount gives an empty
        // text, not zero.
        const DwInvoiceIdentity& identity = doc->GetInvoiceIdentity();
        // Codes and numbers stay texts, so that no leading zero is lost; the amount is a number.
        if (strField == u"-InvoiceType-")
            value = identity.m_strType;
        else if (strField == u"-InvoiceCode-")
            value = identity.m_strCode;
        else if (strField == u"-InvoiceNumber-")
            value = identity.m_strNumber;
        else if (strField == u"-InvoiceDate-")
            value = identity.DateText();
        else if (strField == u"-InvoiceAmount-")
            value = identity.m_bAmount ? QvVariant(static_cast<double>(identity.m_nAmountCents) / 100)
                                       : QvVariant(QString());
        else if (strField == u"-InvoiceCheck-")
            value = identity.m_strCheck;
        else if (strField == u"-InvoiceSeller-")
            value = identity.m_strSellerName;
        else if (strField == u"-InvoiceSellerTaxId-")
            value = identity.m_strSellerTaxId;
        else
            return -1;
    }
    else if (strField == u"-Signed-")
        value = (m_nFlage & eSigned) ? CResourceString(206, QStringLiteral("是")).Text()
                                     : CResourceString(207, QStringLiteral("否")).Text();
    else
        return -1;
    return 0;
}

// Rebuilds the record from scratch. The values carry no names, so their order matters: file path,
// form size, longer side, shorter side, proportion name.
void CViewPort::GetGeneralProperties(CTableRecord& record, CKestrinContex* pContext)
{
    record.m_values.clear();
    bool bFound = false;
    // bFound is not looked at: without a document an empty path goes in, which keeps the later
    // values in their places.
    record.m_values.emplace_back(DocumentPath(bFound));
    record.m_values.emplace_back(FormSizeText(pContext, false));
    // An unusable proportion gives the sides unscaled, where FormSizeText would take its default
    // sheet. The sides also stay in the drawing's own unit, with no conversion from inches.
    const double g = m_proportion.m_dDrawing > 1e-10 ? m_proportion.m_dPaper / m_proportion.m_dDrawing : 1.0;
    const double dx = m_ptUpperRight.x - m_ptLowerLeft.x;
    const double dy = m_ptUpperRight.y - m_ptLowerLeft.y;
    // The longer side comes first whatever the orientation: 297 wide and 420 high at 1:1 gives
    // 420, then 297.
    record.m_values.emplace_back(FormatSide(g * std::max(dx, dy)));
    record.m_values.emplace_back(FormatSide(g * std::min(dx, dy)));
    record.m_values.emplace_back(m_proportion.m_strName);
}

int CViewPort::SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext)
{
    return ObjectFields<CViewPort>::SaveElement(*this, FieldTable::kFields, element, nLevel, pContext);
}

int CViewPort::LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData)
{
    // The InforTables row only appends, so without this a second load would keep the old ids
    // beside the new ones.
    m_inforTables.clear();
    ObjectFields<CViewPort>::LoadElement(*this, FieldTable::kFields, element, pContext, pData);
    return 1;
}
