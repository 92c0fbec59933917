#pragma once

#include "corvane/panes/PropertyGridCtrl.h"
#include "corvane/shell/DrawingPropertyTarget.h"

#include <functional>

struct DrawingPropertySummary;

// The grid of the drawing properties pane: seven properties of the drawing windows selected in the batch
// print view, three of them editable (the drawing scale, the output sheet, the output scale), and the
// identity of the invoice they show. It does not
// change windows itself: a summary of the selection is handed to it, and an edit goes back to the active
// batch print view as a summary with only the edited field set. User-interface thread.
class CDrawingPropGridCtrl : public CPropertyGridCtrl, public CDrawingPropertyDisplay
{
    Q_OBJECT
public:
    enum
    {
        ePropFileName = 0,
        ePropOriginalSheet = 1,
        ePropFrameWidth = 2,
        ePropFrameHeight = 3,
        ePropScale = 4,
        ePropOutputSheet = 5,
        ePropOutputScale = 6,
        kPropertyCount = 7,
        // The invoice's identity, read-only, after the seven.
        ePropInvoiceType = 7,
        ePropInvoiceCode,
        ePropInvoiceNumber,
        ePropInvoiceDate,
        ePropInvoiceAmount,
        ePropInvoiceCheck,
        ePropInvoiceSeller,
        ePropInvoiceSellerTaxId,
        ePropInvoiceCancelled,
        ePropInvoiceSource,
        kAllPropertyCount,
    };

    explicit CDrawingPropGridCtrl(QWidget* pParent = nullptr);

    // Shows a selection, or empties and disables the editable properties for null.
    void ShowDrawingWindows(const DrawingPropertySummary* pSummary) override;

    // The batch print view of the active task's active view, or null; set by the frame.
    std::function<CDrawingPropertyTarget*()> m_fnActiveTarget;
    // The message box of a scale that does not parse; tests record it.
    std::function<void(const QString&)> m_fnMessage;

protected:
    void OnPropertyChanged(int nData) override;
};
