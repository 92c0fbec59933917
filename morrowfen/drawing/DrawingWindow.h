#pragma once

#include "morrowfen/objectmodel/DwRect.h"
#include "morrowfen/objectmodel/InforObject.h"

#include <QRect>
#include <QString>
#include <QStringList>

class CStampConfig;
class CQRCodeConfig;
class CViewContex;
class CViewDevice;
class CWaterMarkConfig;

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

    // Drawing on a device: (x, y) is the device position of the window's top-left corner and dScale the
    // device units per millimetre. Watermarks and stamps clip to the window and clear the clip at the end.
    void DrawWaterMark(CViewDevice* pDC, double x, double y, double dScale, int nColorMode,
                       unsigned long nFlags, CWaterMarkConfig& watermark);
    void DrawStamp(CViewDevice* pDC, double x, double y, double dScale, int nColorMode, unsigned long nFlags,
                   CStampConfig& stamp);
    void DrawQRCode(CViewDevice* pDC, double x, double y, double dScale, int nColorMode, unsigned long nFlags,
                    CQRCodeConfig& code);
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
