#pragma once

#include <QDialog>

class CPdfSettingConfig;
class QCheckBox;
class QSpinBox;

// "PDF读取设置": how the PDF reader draws pages on the screen and on painter printers, edited on a copy of
// the reader's settings. Modal, user-interface thread.
class CPdfReadSettingsDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CPdfReadSettingsDlg(const CPdfSettingConfig& config, QWidget* pParent = nullptr);

    // The edited values into the settings.
    void TakeInto(CPdfSettingConfig& config) const;
    QSpinBox* Resolution() const { return m_pResolution; }
    QCheckBox* Annotations() const { return m_pAnnotations; }

    // The reader's editor: the dialog over the main window; non-zero when the user accepted.
    static int Edit(CPdfSettingConfig& config);

private:
    QSpinBox* m_pResolution;
    QCheckBox* m_pAnnotations;
};
