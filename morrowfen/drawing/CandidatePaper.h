#pragma once

#include <QString>

// One sheet size that one printer can take: paper code, name, size in tenths of a millimetre, the
// margins the printer cannot print in portrait and in landscape (millimetres, index 0 portrait, 1
// landscape), margins added by the user, the printer, roll or cut sheets and whether the user allows it.
// A plain value.
class CCandidatePaper
{
public:
    CCandidatePaper() = default;
    CCandidatePaper(int nSizeId, const QString& strName, int nWidth, int nLength, int bCanBeLandscape,
                    const double dLeftMargins[2], const double dRightMargins[2], const double dTopMargins[2],
                    const double dBottomMargins[2], const QString& strPrinter, int nMediaType,
                    int bAvailable);
    CCandidatePaper(const CCandidatePaper&) = default;
    CCandidatePaper& operator=(const CCandidatePaper&) = default;

    enum MediaType
    {
        eRollPaper = 0,
        eCutSheets = 1,
    };

    // Millimetres left between the margins; nOrientation 0 takes the portrait margins, any other value
    // the landscape ones. Width and length are not exchanged for landscape.
    double GetPrintableWidth(int nOrientation) const;
    double GetPrintableLength(int nOrientation) const;
    void GetAdditionalMargin(double& dLeft, double& dRight, double& dTop, double& dBottom) const;
    void SetAdditionalMargin(double dLeft, double dRight, double dTop, double dBottom);
    // 0 when every stored field is equal (margins exactly), else 2; PrinterReady is not compared.
    unsigned long Compare(const CCandidatePaper& other) const;

    int m_nSizeId = 256;
    QString m_strName = QStringLiteral("Customized Paper");
    int m_nWidth = 2100;
    int m_nLength = 2970;
    int m_bCanBeLandscape = 1;
    double m_dLeftMargin[2] = {10.0, 10.0};
    double m_dRightMargin[2] = {10.0, 10.0};
    double m_dTopMargin[2] = {10.0, 10.0};
    double m_dBottomMargin[2] = {10.0, 10.0};
    double m_dAdditionalLeft = 0.0;
    double m_dAdditionalRight = 0.0;
    double m_dAdditionalTop = 0.0;
    double m_dAdditionalBottom = 0.0;
    QString m_strPrinter;
    int m_nMediaType = eCutSheets;
    int m_bAvailable = 1;
    // Set at run time: the printer could be opened and the paper measured. Neither stored nor compared.
    int PrinterReady = 1;
};
