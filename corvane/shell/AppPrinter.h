#pragma once

#include "platform/spooler/Spooler.h"

#include <QString>

#include <array>

class CCandidatePaper;
class CCandidatePaperList;
class CInforProject;
class CPrintSettingConfig;

// Unprintable margins of one paper on one printer in millimetres, portrait (P) and landscape (L), and
// whether the printer prints landscape. The top fields hold the margin measured from the bottom offset
// and the bottom fields the one from the top offset: the arrangement of sheets reads them that way.
struct CPaperMargins
{
    double LMarginP = 0;
    double RMarginP = 0;
    double TMarginP = 0;
    double BMarginP = 0;
    double LMarginL = 0;
    double RMarginL = 0;
    double TMarginL = 0;
    double BMarginL = 0;
    int CanBeLandscape = 0;
};

// The application's printer: the queue that printing and the settings dialogs use and the paper,
// orientation and quality set for it; and the measurements of printers that arranging sheets needs.
// Owned by the application object; user-interface thread only.
class CAppPrinter
{
public:
    enum
    {
        DMORIENT_PORTRAIT = 1,
        DMORIENT_LANDSCAPE = 2,
        DMRES_DRAFT = -1,
        DMRES_MEDIUM = -3,
        DMRES_HIGH = -4,
    };
    // Paper codes and sizes as the print settings store them; sizes in tenths of a millimetre.
    static constexpr int kCustomPaper = 256;
    static constexpr double kMaxMargin = 23.0;

    // False when the printer does not exist or its data cannot be read; the previous printer stays.
    bool SelectPrinterByName(const QString& strPrinter);
    // False when the printer does not exist, its data cannot be read or it offers no paper.
    bool MeasurePaperMargins(const QString& strPrinter, int nPaperSize, int nPaperWidth, int nPaperLength,
                             CPaperMargins& margins);
    // As MeasurePaperMargins, into a task's printer geometry: values 0 to 7 the margins (left, right, top
    // field, bottom field; portrait then landscape of each), 8 and 9 the largest paper width and length,
    // 10 and 11 the smallest (millimetres).
    bool MeasureTaskPrinter(const QString& strPrinter, int nPaperSize, int nPaperWidth, int nPaperLength,
                            std::array<double, 12>& geometry, int& nCanBeLandscape);
    // The same for the printer and paper of a task's print settings; their CanBeLandscape is set.
    bool MeasureTaskPrinter(CPrintSettingConfig& settings, std::array<double, 12>& geometry);
    // A candidate paper's margins and can-be-landscape flag, measured on the paper's own printer.
    bool MeasurePaperMargins(CCandidatePaper& paper);
    // The printer and paper of the project's print settings into its printer geometry; false also when
    // the project has no print settings.
    bool MeasureTaskPrinter(CInforProject* pProject, std::array<double, 12>& geometry);
    // Sets the paper of the application's printer (the system's default printer while none was
    // selected). A custom size that the printer cuts short is asked for once more, first as a paper one
    // millimetre longer than wide when it is wider than long. False when there is no printer or its data
    // cannot be read.
    bool SetDefaultPrinterPaper(int nLength, int nWidth, int nPaperSize, int nOrientation, int nQuality);

    // Margins of a medium for one orientation by the rules above, from its printable margins.
    static void ComputeMargins(const QvMediaSize& media, int nOrientation, int nLandscapeRotation,
                               double& dLeft, double& dRight, double& dTopField, double& dBottomField);

    const QString& PrinterName() const { return m_strPrinterName; }
    const QString& DeviceUri() const { return m_strDeviceUri; }
    int PaperSize() const { return m_nPaperSize; }
    int PaperWidth() const { return m_nPaperWidth; }
    int PaperLength() const { return m_nPaperLength; }
    int Orientation() const { return m_nOrientation; }
    int PrintQuality() const { return m_nPrintQuality; }
    const QvMediaSize& Media() const { return m_media; }

private:
    QvPrinterStatus ReadPaper(QvSpooler& spooler, const QString& strPrinter, int nPaperSize, int nPaperWidth,
                              int nPaperLength, QvPrinterInfo& info, QvMediaSize& media);

    QString m_strPrinterName;
    QString m_strDeviceUri;
    int m_nPaperSize = 0;
    int m_nPaperWidth = 0;
    int m_nPaperLength = 0;
    int m_nOrientation = DMORIENT_PORTRAIT;
    int m_nPrintQuality = DMRES_MEDIUM;
    QvMediaSize m_media;
};

// The printer and paper of the print set-up made a task's next: the print settings name them (sizes in
// tenths of a millimetre, kept narrow side first). The candidate papers are the user's own list and stay as
// they are.
void ApplyPrinterChoice(const QString& strPrinter, int nPaperSize, int nWidth, int nLength,
                        CPrintSettingConfig& settings);

// The application's one printer: what the print set-up command chooses and what printing and the print
// preview set up per job. User-interface thread only.
CAppPrinter& TheAppPrinter();
