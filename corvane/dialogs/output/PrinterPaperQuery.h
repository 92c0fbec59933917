#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QvSpooler;

// One paper as a printer's driver lists it: its code, its name and its size in tenths of a millimetre,
// the width across the paper as the queue reports it.
struct CDriverPaper
{
    int nCode = 0;
    QString strName;
    int nWidth = 0;
    int nLength = 0;
};

// The printer and paper queries of the print settings dialogs, over the spooler layer. Stateless: every
// query asks the spooler again. Paper codes are those of the stored settings; a medium of the queue that
// no code describes gets a code of its own from kFirstOwnCode on, in the queue's order. Sizes are tenths of
// a millimetre, custom limits millimetres. An empty printer name makes every query fail at once.
class CPrinterPaperQuery
{
public:
    CPrinterPaperQuery() = delete;

    static constexpr int kCustomPaper = 256;
    static constexpr int kFirstOwnCode = 512;

    static QStringList EnumPrinterNames();
    static bool IsPdfPrinterName(const QString& strName);
    static QString GetDefaultPrinterName();
    // The queue's device, standing for the port; false when the printer cannot be read.
    static bool GetPrinterPort(const QString& strPrinter, QString& strPort);
    // The papers of the printer in the queue's order; false when the printer cannot be read.
    static bool GetDriverPapers(const QString& strPrinter, std::vector<CDriverPaper>& papers);
    // The paper's name and size; empty name and 0 by 0 when the code is not listed.
    static QString GetPaperById(const QString& strPrinter, int nCode, int& nWidth, int& nLength);
    // The queue's default paper, width not greater than length. pbHasCode tells whether the default was
    // one of the listed papers (false when it was only a size and the nearest paper stands for it).
    static bool GetDefaultPaper(const QString& strPrinter, int& nWidth, int& nLength, int& nCode,
                                bool* pbHasCode = nullptr);
    static bool FindNearestPaper(const QString& strPrinter, double dWidth, double dLength, int& nCode,
                                 int& nWidth, int& nLength);
    static bool GetPrinterExtents(const QString& strPrinter, double& dMinWidth, double& dMaxWidth,
                                  double& dMinLength, double& dMaxLength);
    static bool GetPaperSizeRange(const QString& strPrinter, double& dMinWidth, double& dMaxWidth,
                                  double& dMinLength, double& dMaxLength);
    static bool GetCustomPaperRange(const QString& strPrinter, double& dMinWidth, double& dMaxWidth,
                                    double& dMinLength, double& dMaxLength);
    // The largest custom paper in tenths of a millimetre, width not greater than length; 0 by 0 when the
    // printer's range cannot be read.
    static void GetLargestCustomPaper(const QString& strPrinter, int& nWidth, int& nLength);
    // Makes the listed paper of that code the printer's default for this user (the driver dialog's OK).
    // False when the printer or the paper is unknown or the default cannot be stored.
    static bool SetDefaultPaper(const QString& strPrinter, int nCode);
    // True when the printer can still be read.
    static bool PrinterExists(const QString& strPrinter);

    // The readable name of a PWG medium name: "iso_a4_210x297mm" gives "A4", "na_letter_8.5x11in" "Letter".
    static QString PaperDisplayName(const QString& strPwgName);
};
