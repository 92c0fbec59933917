#pragma once

#include <QDialog>

class QComboBox;
class CPrinterPaperChooser;

// The printer's document settings as the print settings dialogs open them from "属性...": the papers
// the printer's queue lists, starting at the chooser's paper. The chooser takes the chosen paper on OK.
class CPrinterPropertiesDlg : public QDialog
{
    Q_OBJECT

public:
    CPrinterPropertiesDlg(const CPrinterPaperChooser& chooser, QWidget* pParent = nullptr);

    // The code of the chosen paper.
    int ChosenPaper() const;

private:
    QComboBox* m_pPapers = nullptr;
};
