#pragma once

#include "corvane/printing/PrintingPass.h"

#include <QDialog>

class QComboBox;
class QRadioButton;
class QSpinBox;

// The print dialog offered before each printer job while the user wants it ("打印前显示打印选项"): the
// printer, all sheets of the job or a range of them, and the copies. OK takes the choices into the options
// it was given; Cancel leaves them. User-interface thread.
class CPrintOptionsDlg : public QDialog
{
    Q_OBJECT
public:
    CPrintOptionsDlg(CPrintOptions& options, const QStringList& printers, QWidget* pParent = nullptr);
    void accept() override;

    QComboBox* m_pPrinter;
    QRadioButton* m_pAll;
    QRadioButton* m_pRange;
    QSpinBox* m_pFrom;
    QSpinBox* m_pTo;
    QSpinBox* m_pCopies;

private:
    CPrintOptions& m_options;
};
