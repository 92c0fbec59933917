#include "corvane/frame/PdfReadSettingsDlg.h"

#include "corvane/frame/MainFrame.h"
#include "quillstone/reader/PdfSettingConfig.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

CPdfReadSettingsDlg::CPdfReadSettingsDlg(const CPdfSettingConfig& config, QWidget* pParent)
    : QDialog(pParent), m_pResolution(new QSpinBox(this)), m_pAnnotations(new QCheckBox(this))
{
    setWindowTitle(QStringLiteral("PDF读取设置"));
    m_pResolution->setObjectName(QStringLiteral("MaxRasterResolution"));
    // Below 72 dots per inch a page is no longer legible; above 2400 a sheet no longer fits in memory.
    m_pResolution->setRange(72, 2400);
    m_pResolution->setSingleStep(50);
    m_pResolution->setSuffix(QStringLiteral(" dpi"));
    m_pResolution->setValue(config.m_nMaxRasterResolution);
    m_pAnnotations->setObjectName(QStringLiteral("DrawAnnotations"));
    m_pAnnotations->setText(QStringLiteral("绘制注释和表单域(&A)"));
    m_pAnnotations->setChecked(config.m_bDrawAnnotations != 0);

    auto* pForm = new QFormLayout;
    pForm->addRow(QStringLiteral("最高栅格化分辨率(&R)："), m_pResolution);
    pForm->addRow(QString(), m_pAnnotations);
    auto* pButtons = new QDialogButtonBox(this);
    QPushButton* pOk = pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    pOk->setDefault(true);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addWidget(pButtons);
}

void CPdfReadSettingsDlg::TakeInto(CPdfSettingConfig& config) const
{
    config.m_nMaxRasterResolution = m_pResolution->value();
    config.m_bDrawAnnotations = m_pAnnotations->isChecked() ? 1 : 0;
}

int CPdfReadSettingsDlg::Edit(CPdfSettingConfig& config)
{
    CPdfReadSettingsDlg dialog(config, TheMainFrame());
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    dialog.TakeInto(config);
    return 1;
}
