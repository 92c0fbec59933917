/*
 * Reduces a selection of windows to the property values they have in common. Read takes a snapshot
 * of one window, and SummarizeDrawingWindows compares each later snapshot with the first one,
 * clearing flags where they differ. Only values whose flags survive are copied to the summary.
 */
#include "corvane/shell/PropertySummary.h"

#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <cmath>

namespace
{
struct Values
{
    QString strFile, strOriginal, strOutput;
    // The -1 values stay when the view port cannot be opened, so two such windows agree in size
    // and scale.
    DwSize size = DwSize(-1, -1);
    double dPaper = -1, dDrawing = -1, dOutputScale = -1;
    DwInvoiceIdentity invoice;
};

Values Read(CDrawingWindow& window, int nUnits)
{
    Values values;
    values.strFile = window.GetFileName();
    // The calls need these two out values; the summary has no use for them.
    int bLengthened = 0, bInexact = 0;
    window.GetOriginalFormName(values.strOriginal, bLengthened, bInexact);
    window.GetOutputFormName(values.strOutput, bLengthened, bInexact);
    QvSmartPtr<CViewPort> viewPort(window.GetViewPort().SafeOpenObject(QvDw::eRead, false));
    if (viewPort)
    {
        values.size = viewPort->GetRecomendDrawingWindowSize(nUnits);
        values.dPaper = viewPort->GetScaleNumerator();
        values.dDrawing = viewPort->GetScaleDenominator();
        if (QvSmartPtr<CDrawingDoc> document(viewPort->GetDrawingDoc().SafeOpenObject(QvDw::eRead, false));
            document)
            values.invoice = document->GetInvoiceIdentity();
    }
    // Only the product is compared: an auto-fit scale of 0.5 with an output scale of 2 equals 1
    // with 1.
    values.dOutputScale = window.GetAutoFitScale() * window.GetOutputScale();
    return values;
}
} // namespace

bool SummarizeDrawingWindows(const std::vector<QvSmartPtr<CDrawingWindow>>& windows, double dTolerance,
                             DrawingPropertySummary& summary)
{
    // Read once, so that all sizes are measured in the same units.
    const int nUnits = CSharedGlobals::GetCurrentUnitsSystem();
    // A difference of exactly dTolerance still counts as equal.
    auto differs = [dTolerance](double a, double b) { return std::fabs(a - b) > dTolerance; };
    bool bFirst = true;
    Values reference;
    // Nine bits, all set at first. Differences only clear them, so a property once lost stays lost
    // whatever later windows hold.
    int nFlags = 0x1FF;
    for (const QvSmartPtr<CDrawingWindow>& window : windows)
    {
        if (!window)
            continue;
        const Values values = Read(*window, nUnits);
        if (bFirst)
        {
            reference = values;
            bFirst = false;
            continue;
        }
        if (values.strFile != reference.strFile)
            nFlags &= ~DrawingPropertySummary::eSameFileName;
        if (values.strOriginal != reference.strOriginal)
            nFlags &= ~DrawingPropertySummary::eSameOriginalSheet;
        // The size goes by DwSize's own comparison, not by dTolerance. Both flags fall together,
        // which is why the width's flag alone decides for both values below.
        if (values.size != reference.size)
            nFlags &= ~(DrawingPropertySummary::eSameFrameWidth | DrawingPropertySummary::eSameFrameHeight);
        // The parts are compared, not their ratio: 1:2 and 2:4 differ, and both flags are cleared.
        if (differs(values.dPaper, reference.dPaper) || differs(values.dDrawing, reference.dDrawing))
            nFlags &= ~(DrawingPropertySummary::eSameScaleNumerator |
                        DrawingPropertySummary::eSameScaleDenominator);
        if (values.strOutput != reference.strOutput)
            nFlags &= ~DrawingPropertySummary::eSameOutputSheet;
        if (differs(values.dOutputScale, reference.dOutputScale))
            nFlags &= ~DrawingPropertySummary::eSameOutputScale;
        if (values.invoice != reference.invoice)
            nFlags &= ~DrawingPropertySummary::eSameInvoice;
    }
    // Reset before the test for no windows, so that a false result also leaves no values of an
    // earlier selection behind.
    summary = DrawingPropertySummary();
    if (bFirst)
        return false;
    summary.m_nFlags = nFlags;
    if (nFlags & DrawingPropertySummary::eSameFileName)
        summary.m_strFileName = reference.strFile;
    if (nFlags & DrawingPropertySummary::eSameOriginalSheet)
        summary.m_strOriginalSheet = reference.strOriginal;
    if (nFlags & DrawingPropertySummary::eSameFrameWidth)
    {
        summary.m_dFrameWidth = reference.size.x;
        summary.m_dFrameHeight = reference.size.y;
    }
    if (nFlags & DrawingPropertySummary::eSameScaleNumerator)
    {
        summary.m_dScaleNumerator = reference.dPaper;
        summary.m_dScaleDenominator = reference.dDrawing;
    }
    if (nFlags & DrawingPropertySummary::eSameOutputSheet)
        summary.m_strOutputSheet = reference.strOutput;
    if (nFlags & DrawingPropertySummary::eSameOutputScale)
        summary.m_dOutputScale = reference.dOutputScale;
    if (nFlags & DrawingPropertySummary::eSameInvoice)
        summary.m_invoice = reference.invoice;
    return true;
}
