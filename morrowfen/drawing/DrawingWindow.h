#pragma once

#include "morrowfen/extraction/TablePrototype.h"
#include "morrowfen/invoice/InvoiceIdentity.h"
#include "morrowfen/objectmodel/DwRect.h"
#include "morrowfen/objectmodel/InforObject.h"
#include "morrowfen/objectmodel/Variant.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

class CStampConfig;
class CQRCodeConfig;
class CViewContex;
class CViewDevice;
class CWaterMarkConfig;
class CDrawingDoc;
class CInforKestrinConfig;
class CInforTable;
class CInforTableConfig;
class CViewPort;

// One viewport placed on a sheet: its size and position in millimetres, a quarter-turn flag, the margins
// trimmed off the page's edges, the shrink factor the arranger applied and whether it is printed. Width and
// length always describe the window as it lies on the paper. The window holds no page data: page
// questions open its viewport. Owned by the task's project; used by one thread at a time.
class CDrawingWindow : public CInforObject
{
    QV_DECLARE_DYNCREATE(CDrawingWindow)

public:
    CDrawingWindow() = default;
    CDrawingWindow(const CDrawingWindow& other);
    CDrawingWindow& operator=(const CDrawingWindow& other);

    const QString& GetDeclare() const { return m_strDeclare; }
    void SetDeclare(const QString& strDeclare) { m_strDeclare = strDeclare; }
    const QString& GetKey() const { return m_strKey; }
    void SetKey(const QString& strKey) { m_strKey = strKey; }
    CInforDbObjectID GetViewPort() const { return m_viewPort; }
    void SetViewPort(CInforDbObjectID viewPort) { m_viewPort = viewPort; }
    void SetSize(const DwSize& size)
    {
        m_dWidth = size.x;
        m_dLength = size.y;
    }
    const DwPoint& GetPosition() const { return m_ptPosition; }
    void SetPosition(const DwPoint& pt) { m_ptPosition = pt; }
    double GetAutoFitScale() const { return m_dAutoFitScale; }
    void SetAutoFitScale(double dScale) { m_dAutoFitScale = dScale; }
    int IsRotated() const { return m_bRotated; }
    int CanRotate() const { return m_bCanRotate; }
    void SetCanRotate(int bCanRotate) { m_bCanRotate = bCanRotate; }
    int EnablePrint() const { return m_bEnablePrint; }
    void SetEnablePrint(int bEnablePrint) { m_bEnablePrint = bEnablePrint; }
    int IsArranged() const { return m_bArranged; }
    void SetArranged(int bArranged) { m_bArranged = bArranged; }
    QRect& GetLogRectOnScreen() { return m_rcOnScreen; }
    void SetLogRectOnScreen(const QRect& rc) { m_rcOnScreen = rc; }
    void SetDeflate(double dLeft, double dRight, double dTop, double dBottom);
    void GetDeflate(double* pLeft, double* pRight, double* pTop, double* pBottom) const;

    // With bKeepSize 0, a change of the flag exchanges width and length.
    void SetRotated(int bRotated, int bKeepSize);
    void Rotate();
    // (width, length), or the size left after the deflate margins when bTrimmed is non-zero.
    DwSize GetSize(int bTrimmed) const;
    DwSize GetOutputSize() const;
    DwRect GetRect() const;
    void GetRect(double& x1, double& y1, double& x2, double& y2) const;
    double GetShort(int bTrimmed) const;
    double GetLonger(int bTrimmed) const;

    // The scale between the printed window and the page at its own scale (1.0 without a usable page).
    double GetOutputScale() const;
    void SetOutputScale(double dScale);

    // The full path of the document behind the window ("" when there is none).
    QString GetFileName() const;
    // The invoice identity of the document behind the window (empty when there is none).
    DwInvoiceIdentity GetInvoiceIdentity() const;
    // Key, else Declare, else the document's file name without its extension.
    void GetLabel(QString& strOut) const;
    // The paper form of the page's recommended size, and of the window's own size: 1 and the form's
    // name, or 0 and the text for sizes without a form (0 and nothing without a viewport).
    int GetOriginalFormName(QString& strName, int& bLengthened, int& bInexact) const;
    int GetOutputFormName(QString& strName, int& bLengthened, int& bInexact) const;

    // Whether the window shows a page of that document or that page.
    bool IsReferenced(CInforDbObjectID id) const;
    bool IsReferenced(const CDrawingDoc* pDoc) const;
    bool IsReferenced(const CViewPort* pViewPort) const;

    // Forwarded to the viewport; an id of another class throws QvErrorNotThatKindOfClass. Without a
    // viewport the answers are those of an empty page (-1, 0 or null).
    int DigInformation(int nMode, CInforKestrinConfig* pConfig, CKestrinContex* pContext);
    int GetDrawingDeclare(QString& strOut, CInforKestrinConfig* pConfig);
    int GetDrawingKey(QString& strOut, CInforKestrinConfig* pConfig);
    int GetDrawingProperties(CTablePrototype& prototype, std::vector<QvVariant>& values,
                             CInforKestrinConfig* pConfig);
    int GetDrawingProperties(const QString& strName, QvVariant& value, CInforKestrinConfig* pConfig);
    int GetSubListTableIndex(CInforKestrinConfig* pConfig);
    int GetInforTableCount();
    // Both throw std::out_of_range for an index outside the page's tables.
    CInforDbObjectID GetInforTableAt(int i);
    int GetInforTableSize(int nTable);
    int GetTableRecordAt(CTablePrototype& prototype, int nTable, int nRecord, std::vector<QvVariant>& values);
    CInforTable* GetInforTableFromName(const QString& strName);
    int GetSysProperty(const QString& strField, QvVariant& value, CKestrinContex* pContext);
    void GetGeneralProperties(CTableRecord& record, CKestrinContex* pContext);
    // The title block's first record, read with the extraction configuration of the context's project.
    int GetTitleProperties(CTableRecord& record, CKestrinContex* pContext);
    int UpdateDeclare(CInforKestrinConfig* pConfig);
    int UpdateKey(CInforKestrinConfig* pConfig);
    // A page signed before is not signed again: the context's report gets code 42 with the window's Key.
    int Sign(int nMode, CInforTableConfig* pTable, const QString& strText, CKestrinContex* pContext);
    virtual void ReleaseDispCach();

    // Drawing on a device: (x, y) is the device position of the window's top-left corner and dScale the
    // device units per millimetre. Draw clips to the window, lays the watermarks and the stamps under the
    // page when the device prints, lets the reader draw the page and lays the other stamps on top; the
    // clip is cleared at the end, also when drawing throws. pContext may be null.
    void Draw(CViewDevice* pDC, double x, double y, double dScale, double dPrecision, double dLineWidthFactor,
              int nColorMode, unsigned long nFlags, CViewContex* pContext);
    // A watermark's text with its fields filled in: "{缩放}" becomes the scale the page prints at ("71%").
    static constexpr const char16_t* kScaleField = u"{缩放}";
    QString ExpandTextFields(const QString& strText) const;
    // Watermarks and stamps clip to the window and clear the clip at the end.
    void DrawWaterMark(CViewDevice* pDC, double x, double y, double dScale, int nColorMode,
                       unsigned long nFlags, CWaterMarkConfig& watermark);
    void DrawStamp(CViewDevice* pDC, double x, double y, double dScale, int nColorMode, unsigned long nFlags,
                   CStampConfig& stamp);
    void DrawQRCode(CViewDevice* pDC, double x, double y, double dScale, int nColorMode, unsigned long nFlags,
                    CQRCodeConfig& code);
    // The caption: the file, the page's own form and scale, the form and scale it is printed at.
    void DispMessage(CViewDevice* pDC, double x, double y, double dScale);
    // The three caption lines in the window's corner, 32 device units apart; the clip is widened to the
    // window for the caption and cleared afterwards.
    void DrawCaption(CViewDevice* pDC, double x, double y, double dScale, const QStringList& lines);
    // The selection frame on the screen rectangle; drawing it twice removes it.
    void Hilight(CViewDevice* pDC);
    // The eight grips around the screen rectangle, painted (bDraw non-zero) or invalidated.
    void DrawGrip(CViewDevice* pDC, int bDraw);

    int SaveToXML(pugi::xml_node element, int nLevel, CKestrinContex* pContext) override;
    int LoadFromXML(pugi::xml_node element, CKestrinContex* pContext, void* pData) override;

private:
    // The stored fields, in file order.
    struct FieldTable;

    QvSmartPtr<CViewPort> OpenViewPort() const;
    DwSize RecommendedSize(const CViewPort& viewPort) const;

    // The trimmed window on the device, in device units (right and bottom exclusive).
    QRect WindowRectOnDevice(double x, double y, double dScale) const;

    QString m_strDeclare;
    QString m_strKey;
    CInforDbObjectID m_viewPort;
    double m_dWidth = 0.0;
    double m_dLength = 0.0;
    DwPoint m_ptPosition;
    double m_dAutoFitScale = 1.0;
    int m_bRotated = 0;
    int m_bCanRotate = 1;
    int m_bEnablePrint = 1;
    int m_bArranged = 0;
    double m_dLeftDeflate = 0.0;
    double m_dRightDeflate = 0.0;
    double m_dTopDeflate = 0.0;
    double m_dBottomDeflate = 0.0;
    QRect m_rcOnScreen;
};
