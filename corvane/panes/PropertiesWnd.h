#pragma once

#include <QWidget>

class CDrawingPropGridCtrl;

// The drawing properties pane ("发票属性"): holds the drawing property grid, fills its choices of scales
// and sheet forms for a unit system, and builds its seven properties. Owned by the frame's dock pane 220;
// user-interface thread.
class CPropertiesWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CPropertiesWnd(QWidget* pParent = nullptr);

    CDrawingPropGridCtrl* Grid() const { return m_pGrid; }
    // The scales of the application-wide scale list written for the unit system (1 millimetres: with
    // ":", 0 inches: with "="), in list order.
    void FillScaleOptions(int nUnitsSystem);
    // The application-wide sheet forms of the unit system's paper unit, in list order.
    void FillSheetOptions(int nUnitsSystem);

protected:
    void focusInEvent(QFocusEvent* pEvent) override;

private:
    void BuildPropertyList();

    CDrawingPropGridCtrl* m_pGrid;
};
