#pragma once

#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/objectmodel/DwRect.h"
#include "morrowfen/objectmodel/InforObject.h"
#include "morrowfen/objectmodel/Variant.h"
#include "morrowfen/settings/DrawingProportion.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class CDrawingWindow;
class CInforKestrinConfig;
class CInforTable;
class CInforTableConfig;
class CText;
class CViewContex;
class CViewDevice;

enum eOrientation : int32_t
{
    eOrientPortrait = 0,
    eOrientLandscape = 1,
};

// A named value a reader attaches to a page while it reads or draws it.
class CDrawingProperty
{
public:
    CDrawingProperty() = default;
    CDrawingProperty(const QString& strName, const QvVariant& value) : m_strName(strName), m_value(value) {}

    QString m_strName;
    QvVariant m_value;
};

// One page (or framed area of a page) of a drawing document: its corners in the document's units, the
// scale it is meant to print at, the ids of the information tables extracted from it, transient
// properties and a flag word (bit 0: signed). The reader that made the document derives from it and draws,
// extracts and signs; the base answers those as stubs. A persistent object of the task's project, used by
// one thread at a time.
class CViewPort : public CInforObject
{
    QV_DECLARE_DYNCREATE(CViewPort)

public:
    enum Flags : uint32_t
    {
        eSigned = 1,
    };

    CViewPort() = default;
    // A new unbound page with the same document, corners, scale and orientation; no tables, no
    // properties, Flage 0.
    CViewPort(const CViewPort& other);
    CViewPort& operator=(const CViewPort&) = delete;

    // Drops what the reader caches to draw the page quickly.
    virtual void ReleaseDispCach() {}
    virtual int OnDraw(CViewDevice* pDC, const QRect& rcPage, const QRect& rcWindow, double dAngle,
                       double dPrecision, double dLineWidthFactor, int nColorMode, double dLeftDeflate,
                       double dTopDeflate, double dRightDeflate, double dBottomDeflate,
                       CViewContex* pContext);
    // A new window of the recommended size showing this page; the caller owns it.
    virtual CDrawingWindow* CreateDefaultDrawingWindow(int bInMillimetres);
    virtual int DigInformation(int nMode, CInforKestrinConfig* pConfig, CKestrinContex* pContext);
    // Reads beforehand what DigInformation looks at (a page's texts), so that the extraction itself is left;
    // it may run on the thread that read the page, before the page is handed over. A page that cannot be
    // read is left for DigInformation to report.
    virtual void PrepareInformation() {}
    virtual int Sign(int nMode, CInforTableConfig* pTable, const QString& strText, CKestrinContex* pContext);
    virtual int UpdatePropertyToDrawing() { return 0; }

    // Millimetres: the page size times the scale, times 25.4 when the page counts in inches; (0, 0) for a
    // scale whose drawing side is not above 1e-10.
    DwSize GetRecomendDrawingWindowSize(int bInMillimetres) const;

    CInforDbObjectID GetDrawingDoc() const { return m_drawingDoc; }
    void SetDrawingDoc(CInforDbObjectID id) { m_drawingDoc = id; }
    DwPoint& GetLowerLeft() { return m_ptLowerLeft; }
    const DwPoint& GetLowerLeft() const { return m_ptLowerLeft; }
    void SetLowerLeft(const DwPoint& pt) { m_ptLowerLeft = pt; }
    DwPoint& GetUpperRight() { return m_ptUpperRight; }
    const DwPoint& GetUpperRight() const { return m_ptUpperRight; }
    void SetUpperRight(const DwPoint& pt) { m_ptUpperRight = pt; }
    DwPoint& GetInnerLowerLeft() { return m_ptInnerLowerLeft; }
    void SetInnerLowerLeft(const DwPoint& pt) { m_ptInnerLowerLeft = pt; }
    DwPoint& GetInnerUpperRight() { return m_ptInnerUpperRight; }
    void SetInnerUpperRight(const DwPoint& pt) { m_ptInnerUpperRight = pt; }
    const QString& GetScaleName() const { return m_proportion.m_strName; }
    void SetScaleName(const QString& strName) { m_proportion.m_strName = strName; }
    double GetScaleNumerator() const { return m_proportion.m_dPaper; }
    void SetScaleNumerator(double d) { m_proportion.m_dPaper = d; }
    double GetScaleDenominator() const { return m_proportion.m_dDrawing; }
    void SetScaleDenominator(double d) { m_proportion.m_dDrawing = d; }
    CDrawingProportion& GetProportion() { return m_proportion; }
    void SetProportion(const CDrawingProportion& proportion) { m_proportion = proportion; }
    eOrientation GetOrientation() const { return m_nOrientation; }
    void SetOrientation(eOrientation nOrientation) { m_nOrientation = nOrientation; }
    uint32_t GetFlage() const { return m_nFlage; }
    void SetFlage(uint32_t nFlage) { m_nFlage = nFlage; }

    int GetInforTableCount() const { return static_cast<int>(m_inforTables.size()); }
    // Throws std::out_of_range outside the list.
    CInforDbObjectID GetInforTableAt(int i) const;
    // Forgets the ids; the tables stay in the project.
    void ClearInforTables(CKestrinContex* pContext);

    int AddProperty(const CDrawingProperty& property);
    void RemoveProperty(const QString& strName);
    void RemoveAllProperty() { m_properties.clear(); }
    int ModifyProperty(const CDrawingProperty& property);
    // Throws std::out_of_range outside the list.
    CDrawingProperty& GetPropertyAt(int i);
    int GetPropertyByName(const QString& strName, CDrawingProperty& out) const;
    int GetPropertyCount() const { return static_cast<int>(m_properties.size()); }

    // The page's title block, tables and system fields. A null configuration stands for the user's
    // default extraction configuration.
    int GetDrawingDeclare(QString& strOut, CInforKestrinConfig* pConfig);
    int GetDrawingKey(QString& strOut, CInforKestrinConfig* pConfig);
    int GetDrawingProperties(CTablePrototype& prototype, std::vector<QvVariant>& values,
                             CInforKestrinConfig* pConfig);
    int GetDrawingProperties(const QString& strName, QvVariant& value, CInforKestrinConfig* pConfig);
    int GetSubListTableIndex(CInforKestrinConfig* pConfig);
    // Both throw std::out_of_range for a table or record index outside its list.
    int GetInforTableSize(int nTable);
    int GetTableRecordAt(CTablePrototype& prototype, int nTable, int nRecord, std::vector<QvVariant>& values);
    // Not counted: the project keeps the table alive.
    CInforTable* GetInforTableFromName(const QString& strName);
    // 0 and a text for "-FileDate-", "-FileName-", "-FilePath-", "-FormSize-", "-NormalFormSize-",
    // "-Proportion-", "-Signed-" and the invoice's "-InvoiceType-", "-InvoiceCode-", "-InvoiceNumber-",
    // "-InvoiceDate-" (yyyy-MM-dd) and "-InvoiceCheck-", a number for "-InvoiceAmount-" (exact case); -1
    // and value untouched for any other name.
    int GetSysProperty(const QString& strField, QvVariant& value, CKestrinContex* pContext);
    // Path, form size, longer and shorter side at scale, and scale name, as five texts.
    void GetGeneralProperties(CTableRecord& record, CKestrinContex* pContext);

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

protected:
    // The extraction a reader's DigInformation runs over the texts and line segments it found on the
    // page: the configured tables are placed on the page's corners at its scale, texts go to the fields
    // under their attach points, mode 1 cuts item rows at the frame lines (other modes, or a page without
    // segments, at the item height), the system fields are filled from this page, and the tables are
    // added to the viewport's project and listed here. 0; -1 when the viewport has no project; -2 when
    // memory ran out; QvStatus::Cancelled when the context asked to cancel.
    int DigPageInformation(const std::vector<const CText*>& texts,
                           const std::vector<std::pair<DwPoint, DwPoint>>& segments, int nMode,
                           CInforKestrinConfig* pConfig, CKestrinContex* pContext);

    // Filled by the reader's extraction, in extraction order.
    std::vector<CInforDbObjectID> m_inforTables;

private:
    // The stored fields, in file order.
    struct FieldTable;

    QString FormSizeText(CKestrinContex* pContext, bool bNormal) const;
    QString DocumentPath(bool& bFound) const;

    CInforDbObjectID m_drawingDoc;
    DwPoint m_ptLowerLeft;
    DwPoint m_ptUpperRight = DwPoint(420.0, 297.0);
    DwPoint m_ptInnerLowerLeft;
    DwPoint m_ptInnerUpperRight;
    CDrawingProportion m_proportion;
    eOrientation m_nOrientation = eOrientPortrait;
    std::vector<CDrawingProperty> m_properties;
    uint32_t m_nFlage = 0;
};
