#pragma once

#include "morrowfen/objectmodel/DwRect.h"
#include "morrowfen/objectmodel/InforObject.h"

#include <list>

class CDrawingWindow;

// The engine's work record of one window during a packing: the trimmed size as the rectangle lies, the
// position given to it and the window's Rotated flag for that placement. The window is not owned.
class CDrawingRect
{
public:
    CDrawingRect() = default;
    CDrawingRect(CDrawingWindow* pWindow, double dWidth, double dLength, double dX, double dY, int bRotated)
        : m_pWindow(pWindow), m_dWidth(dWidth), m_dLength(dLength), m_dX(dX), m_dY(dY), m_bRotated(bRotated)
    {
    }
    CDrawingRect(const CDrawingRect&) = default;
    CDrawingRect& operator=(const CDrawingRect&) = default;

    // Exchanges width and length and inverts the rotated flag.
    void Turn();

    CDrawingWindow* m_pWindow = nullptr;
    double m_dWidth = 0.0;
    double m_dLength = 0.0;
    double m_dX = 0.0;
    double m_dY = 0.0;
    int m_bRotated = 0;
};

// Places the print-enabled drawing windows of one paper on the paper's printable width, downwards from an
// origin, and writes position, quarter turn and auto-fit scale into the windows. A plain value made for
// one paper by the print view; it does not own the windows. Used by one thread at a time.
class CArrangeHelper
{
public:
    enum ArrangMode
    {
        eArrangeSavePaper = 0,
        eArrangeEasyCutting = 1,
        eArrangeSequential = 2,
    };

    CArrangeHelper() = default;
    CArrangeHelper(const CArrangeHelper&) = default;
    CArrangeHelper& operator=(const CArrangeHelper&) = default;
    ~CArrangeHelper() = default;

    // Printable width and length of the paper (65535 mm long for a roll), the gaps between windows and the
    // greatest length of a run of interlocked rows. The cut base starts again at 0; the origin stays.
    void InitSetting(DwSize& paper, double dHorizontalGap, double dVerticalGap, double dLengthLimit);
    void SetOrigin(const DwPoint& ptOrigin)
    {
        m_dX0 = ptOrigin.x;
        m_dY0 = ptOrigin.y;
    }
    // 1, or 0 when memory ran out (the last error code is then 4). Throws QvErrorNotThatKindOfClass for
    // an id of another class.
    int Arrange(std::list<CInforDbObjectID>* pWindows, ArrangMode mode, int bAutoFit);

private:
    double m_dPaperWidth = 960.0;
    double m_dPaperLength = 120.0;
    double m_dHorizontalGap = 2.0;
    double m_dVerticalGap = 2.0;
    double m_dLengthLimit = 1200.0;
    double m_dX0 = 0.0;
    double m_dY0 = 0.0;
    double m_dCutBase = 0.0;
};
