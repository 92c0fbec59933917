/*
 * Works out how much of a sheet can be printed on and tells whether two sheets are the same. The
 * printer's margins and the user's added ones are stored apart and combined only when a printable
 * size is asked for, so either set can change without the other being recomputed.
 */
#include "morrowfen/drawing/CandidatePaper.h"

// The added margins stay at zero and PrinterReady at 1, as no argument sets them.
CCandidatePaper::CCandidatePaper(int nSizeId, const QString& strName, int nWidth, int nLength,
                                 int bCanBeLandscape, const double dLeftMargins[2],
                                 const double dRightMargins[2], const double dTopMargins[2],
                                 const double dBottomMargins[2], const QString& strPrinter, int nMediaType,
                                 int bAvailable)
    : m_nSizeId(nSizeId), m_strName(strName), m_nWidth(nWidth), m_nLength(nLength),
      m_bCanBeLandscape(bCanBeLandscape), m_strPrinter(strPrinter), m_nMediaType(nMediaType),
      m_bAvailable(bAvailable)
{
    for (int i = 0; i < 2; ++i)
    {
        m_dLeftMargin[i] = dLeftMargins[i];
        m_dRightMargin[i] = dRightMargins[i];
        m_dTopMargin[i] = dTopMargins[i];
        m_dBottomMargin[i] = dBottomMargins[i];
    }
}

// The factor 0.1 turns tenths of a millimetre into millimetres: the default width of 2100 gives
// 210, less 10 on each side, so 190. Nothing clamps the result, so margins wider than the sheet
// give a negative width.
double CCandidatePaper::GetPrintableWidth(int nOrientation) const
{
    const int i = nOrientation ? 1 : 0;
    return m_nWidth * 0.1 - (m_dAdditionalLeft + m_dLeftMargin[i]) - (m_dAdditionalRight + m_dRightMargin[i]);
}

double CCandidatePaper::GetPrintableLength(int nOrientation) const
{
    const int i = nOrientation ? 1 : 0;
    return m_nLength * 0.1 - (m_dAdditionalTop + m_dTopMargin[i]) -
           (m_dAdditionalBottom + m_dBottomMargin[i]);
}

void CCandidatePaper::GetAdditionalMargin(double& dLeft, double& dRight, double& dTop, double& dBottom) const
{
    dLeft = m_dAdditionalLeft;
    dRight = m_dAdditionalRight;
    dTop = m_dAdditionalTop;
    dBottom = m_dAdditionalBottom;
}

// One set of added margins serves both orientations. Values are stored unchecked, and a negative
// one enlarges the printable size.
void CCandidatePaper::SetAdditionalMargin(double dLeft, double dRight, double dTop, double dBottom)
{
    m_dAdditionalLeft = dLeft;
    m_dAdditionalRight = dRight;
    m_dAdditionalTop = dTop;
    m_dAdditionalBottom = dBottom;
}

unsigned long CCandidatePaper::Compare(const CCandidatePaper& o) const
{
    bool bEqual = m_nSizeId == o.m_nSizeId && m_strName == o.m_strName && m_nWidth == o.m_nWidth &&
                  m_nLength == o.m_nLength && m_bCanBeLandscape == o.m_bCanBeLandscape &&
                  m_dAdditionalLeft == o.m_dAdditionalLeft && m_dAdditionalRight == o.m_dAdditionalRight &&
                  m_dAdditionalTop == o.m_dAdditionalTop && m_dAdditionalBottom == o.m_dAdditionalBottom &&
                  m_strPrinter == o.m_strPrinter && m_nMediaType == o.m_nMediaType &&
                  m_bAvailable == o.m_bAvailable;
    // Testing bEqual in the condition ends the loop at the first difference.
    for (int i = 0; i < 2 && bEqual; ++i)
    {
        bEqual = m_dLeftMargin[i] == o.m_dLeftMargin[i] && m_dRightMargin[i] == o.m_dRightMargin[i] &&
                 m_dTopMargin[i] == o.m_dTopMargin[i] && m_dBottomMargin[i] == o.m_dBottomMargin[i];
    }
    return bEqual ? 0 : 2;
}
