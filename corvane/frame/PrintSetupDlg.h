#pragma once

#include <QDialog>

class CAppPrinter;
class QComboBox;
class QRadioButton;

// The print set-up dialog (command 57606): the application's printer, its paper and the orientation.
// OK makes the choice the application's printer set-up; Cancel changes nothing. User-interface thread.
class CPrintSetupDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CPrintSetupDlg(CAppPrinter& printer, QWidget* pParent = nullptr);

    QComboBox* PrinterBox() const { return m_pPrinters; }
    QComboBox* PaperBox() const { return m_pPapers; }
    QRadioButton* LandscapeButton() const { return m_pLandscape; }

    void accept() override;

private:
    void FillPapers(int nPaperCode);

    CAppPrinter& m_printer;
    QComboBox* m_pPrinters = nullptr;
    QComboBox* m_pPapers = nullptr;
    QRadioButton* m_pPortrait = nullptr;
    QRadioButton* m_pLandscape = nullptr;
};
