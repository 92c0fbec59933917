/*
 * Shows a summary of the selected drawing windows in the grid's rows and turns an edit of a row
 * back into a summary. In both directions the flags say which fields count: on display a field
 * whose flag is missing shows the mixed text, and in an edit the flags name the fields to apply.
 * Rows are addressed by the enum's values, so the grid's properties have to be in that order. An
 * edit goes to whichever target is active at that moment, and the grid itself changes no window.
 */
#include "corvane/panes/DrawingPropGridCtrl.h"

#include "corvane/panes/PaneText.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/objectmodel/TextConvert.h"

#include <QMessageBox>

#include <cmath>

namespace
{

// At most three decimals, trailing zeros and a trailing point dropped.
QString Trimmed3(double dValue)
{
    QString strText;
    ConvertRealToString(dValue, 3, 8, strText);
    return strText;
}
} // namespace

CDrawingPropGridCtrl::CDrawingPropGridCtrl(QWidget* pParent) : CPropertyGridCtrl(pParent)
{
    // The default handler is a modal box over the grid. It can be replaced from outside, and an
    // empty one is allowed, since it is tested before the call.
    m_fnMessage = [this](const QString& strText)
    { QMessageBox::warning(this, QString(), strText, QMessageBox::Ok); };
}

void CDrawingPropGridCtrl::ShowDrawingWindows(const DrawingPropertySummary* pSummary)
{
    if (!pSummary)
    {
        for (int nData : {ePropScale, ePropOutputSheet, ePropOutputScale})
            Enable(nData, false);
        // Runs over the properties that exist, so the invoice rows are emptied too when the grid
        // has them.
        for (int nData = 0; nData < PropertyCount(); ++nData)
            SetValue(nData, QString());
        return;
    }
    // The editable rows are enabled only once the first seven properties exist.
    if (PropertyCount() >= kPropertyCount)
    {
        for (int nData : {ePropScale, ePropOutputSheet, ePropOutputScale})
            Enable(nData, true);
    }
    const QString strMixed = PaneText(40724, u"*多种*");
    const int nFlags = pSummary->m_nFlags;
    auto show = [this, nFlags, &strMixed](int nData, int nBit, const QString& strValue)
    { SetValue(nData, (nFlags & nBit) ? strValue : strMixed); };
    const bool bMetric = CSharedGlobals::GetCurrentUnitsSystem() == 1;
    // Values are taken as millimetres and divided by 25.4 for inches unless the units system is 1:
    // 254 shows as 10, and 420 as 16.535. A length of zero or less shows as an empty text.
    auto length = [bMetric](double dValue)
    { return dValue > 0 ? Trimmed3(bMetric ? dValue : dValue / 25.4) : QString(); };

    show(ePropFileName, DrawingPropertySummary::eSameFileName, pSummary->m_strFileName);
    show(ePropOriginalSheet, DrawingPropertySummary::eSameOriginalSheet, pSummary->m_strOriginalSheet);
    show(ePropFrameWidth, DrawingPropertySummary::eSameFrameWidth, length(pSummary->m_dFrameWidth));
    show(ePropFrameHeight, DrawingPropertySummary::eSameFrameHeight, length(pSummary->m_dFrameHeight));
    QString strScale;
    // Without two positive parts there is no ratio to write, and the text stays empty.
    if (pSummary->m_dScaleNumerator > 0 && pSummary->m_dScaleDenominator > 0)
        CSharedGlobals::ConvertScale2String(pSummary->m_dScaleNumerator, pSummary->m_dScaleDenominator,
                                            strScale);
    show(ePropScale,
         DrawingPropertySummary::eSameScaleNumerator | DrawingPropertySummary::eSameScaleDenominator,
         strScale);
    show(ePropOutputSheet, DrawingPropertySummary::eSameOutputSheet, pSummary->m_strOutputSheet);
    show(ePropOutputScale, DrawingPropertySummary::eSameOutputScale,
         pSummary->m_dOutputScale > 0 ? Trimmed3(pSummary->m_dOutputScale) : QString());
    // A grid built with the first seven properties only is finished here; the rows below exist
    // only when all seventeen do.
    if (PropertyCount() < kAllPropertyCount)
        return;
    const DwInvoiceIdentity& invoice = pSummary->m_invoice;
    // One flag covers the whole identity: if it is missing, all ten rows show the mixed text, even
    // those whose values happen to agree.
    const int nSame = DrawingPropertySummary::eSameInvoice;
    show(ePropInvoiceType, nSame, invoice.m_strType);
    show(ePropInvoiceCode, nSame, invoice.m_strCode);
    show(ePropInvoiceNumber, nSame, invoice.m_strNumber);
    show(ePropInvoiceDate, nSame, invoice.DateText());
    show(ePropInvoiceAmount, nSame, invoice.AmountText());
    show(ePropInvoiceCheck, nSame, invoice.m_strCheck);
    show(ePropInvoiceSeller, nSame, invoice.m_strSellerName);
    show(ePropInvoiceSellerTaxId, nSame, invoice.m_strSellerTaxId);
    show(ePropInvoiceCancelled, nSame, invoice.CancelledKey());
    show(ePropInvoiceSource, nSame, invoice.m_strSource);
}

void CDrawingPropGridCtrl::OnPropertyChanged(int nData)
{
    // Starts as an empty summary; each case below fills its own field and sets the matching flag.
    DrawingPropertySummary edit;
    const QString strValue = Value(nData);
    switch (nData)
    {
    case ePropScale:
    {
        double dPaper = 0, dDrawing = 0;
        // A text that does not parse is reported and goes no further, so the windows keep their
        // scale.
        if (!CSharedGlobals::ParseProportion(strValue, dPaper, dDrawing))
        {
            if (m_fnMessage)
                m_fnMessage(PaneText(40723, u"比例格式输入错误"));
            return;
        }
        edit.m_dScaleNumerator = dPaper;
        edit.m_dScaleDenominator = dDrawing;
        // Both flags are set together, because one typed ratio replaces numerator and denominator
        // alike.
        edit.m_nFlags =
            DrawingPropertySummary::eSameScaleNumerator | DrawingPropertySummary::eSameScaleDenominator;
        break;
    }
    case ePropOutputSheet:
        // The text is passed on as typed, without a check here.
        edit.m_strOutputSheet = strValue;
        edit.m_nFlags = DrawingPropertySummary::eSameOutputSheet;
        break;
    case ePropOutputScale:
    {
        // Read as the run-time library reads a number: the longest leading number, else 0. An infinity or
        // not-a-number is no scale: nothing is applied.
        edit.m_dOutputScale = QvNumber::LeadingDouble(strValue);
        // Only non-finite values stop here. "1.5x" is passed on as 1.5, and a text without a
        // leading number as 0, with its flag set.
        if (!std::isfinite(edit.m_dOutputScale))
            return;
        edit.m_nFlags = DrawingPropertySummary::eSameOutputScale;
        break;
    }
    // The remaining rows are read-only, so a change reported for one of them is ignored.
    default:
        return;
    }
    // With no callback set or no active target the edit is dropped silently.
    CDrawingPropertyTarget* pTarget = m_fnActiveTarget ? m_fnActiveTarget() : nullptr;
    if (pTarget)
        pTarget->ApplyDrawingProperties(edit);
}
