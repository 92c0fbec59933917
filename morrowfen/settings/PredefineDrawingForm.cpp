/*
 * Compares two sheet forms field by field, for CPredefineDrawingFormList::Compare to call on each
 * pair of forms.
 */
#include "morrowfen/settings/PredefineDrawingForm.h"

unsigned long CPredefineDrawingForm::Compare(const CPredefineDrawingForm& other) const
{
    // Sizes are compared without tolerance or unit conversion: 8.5 inches and 215.9 mm count as
    // different.
    return m_strName == other.m_strName && m_dWidth == other.m_dWidth && m_dLength == other.m_dLength &&
                   m_dStaplingMargin == other.m_dStaplingMargin && m_eUnit == other.m_eUnit
               ? 0
               : 1;
}
