/*
 * Builds the controls that print dialogs share and keeps them in step with the settings they edit.
 * Both groups write through an int pointer given at construction as soon as the user acts, so no
 * separate save step is needed for those values; the print quality is different, being passed to
 * ShowValue and read back with GetQuality. Showing a value must not count as an edit, so the code
 * either blocks signals or listens to signals that only user actions raise. CQualityGroup needs
 * ShowValue before ShowUnits, because the text is made from the precision that ShowValue has
 * limited.
 */
#include "corvane/dialogs/output/DialogControls.h"

#include "corvane/dialogs/output/OutputUnits.h"
#include "corvane/dialogs/output/PageSetState.h"
#include "corvane/dialogs/output/PrinterPaperChooser.h"
#include "morrowfen/settings/PrintSettingConfig.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cstdlib>

namespace DialogControls
{
int32_t CPrintSettingConfig::*const kPrintMarginFields[4] = {
    &CPrintSettingConfig::m_nATMargin, &CPrintSettingConfig::m_nABMargin, &CPrintSettingConfig::m_nALMargin,
    &CPrintSettingConfig::m_nARMargin};
int32_t CPrintSettingConfig::*const kPrintInsetFields[4] = {
    &CPrintSettingConfig::m_nTopDeflate, &CPrintSettingConfig::m_nBottomDeflate,
    &CPrintSettingConfig::m_nLeftDeflate, &CPrintSettingConfig::m_nRightDeflate};
// The index is shared with the two field tables above, so entry i here labels field i there;
// reorder the three together.
const char* const kSideTexts[4] = {"上:", "下:", "左:", "右:"};

QScrollBar* MakeUpDown(int nId)
{
    auto* pSpin = Named(new QScrollBar(Qt::Vertical), nId);
    // A vertical scroll bar has its minimum at the top by default; inverting the appearance puts
    // the maximum there.
    pSpin->setInvertedAppearance(true);
    pSpin->setInvertedControls(true);
    pSpin->setFixedHeight(24);
    pSpin->setRange(0, 80);
    return pSpin;
}

// Each list is blocked only while it is rebuilt. The selection is set last because adding items to
// an empty combo box makes the first one current; an index of -1 leaves nothing selected.
void ShowChooser(const CPrinterPaperChooser& chooser, QComboBox* pPrinters, QComboBox* pPapers)
{
    {
        const QSignalBlocker block(pPrinters);
        pPrinters->clear();
        pPrinters->addItems(chooser.m_printerItems);
        pPrinters->setCurrentIndex(chooser.m_nPrinterSel);
    }
    {
        const QSignalBlocker block(pPapers);
        pPapers->clear();
        // The paper code travels as item data, so a selection can be read back as a code and not
        // by its display name.
        for (const auto& [strName, nCode] : chooser.m_paperItems)
            pPapers->addItem(strName, nCode);
        pPapers->setCurrentIndex(chooser.m_nPaperSel);
    }
}

// Handles line edits and combo boxes; another kind of widget is left as it is. A combo box that is
// not editable changes only if one of its items has this text.
void SetTextQuietly(QWidget* pEdit, const QString& strText)
{
    const QSignalBlocker block(pEdit);
    if (auto* pLine = qobject_cast<QLineEdit*>(pEdit))
        pLine->setText(strText);
    else if (auto* pCombo = qobject_cast<QComboBox*>(pEdit))
        pCombo->setCurrentText(strText);
}

void SetCheckedQuietly(QAbstractButton* pButton, bool bChecked)
{
    const QSignalBlocker block(pButton);
    pButton->setChecked(bChecked);
}
} // namespace DialogControls

CLineWidthGroup::CLineWidthGroup(int nGroupId, int nFirstId, int* pValue)
    : QGroupBox(QStringLiteral("线宽缩放")), m_pValue(pValue)
{
    using DialogControls::Named;
    if (nGroupId >= 0)
        setObjectName(QString::number(nGroupId));
    auto* pGrid = new QGridLayout(this);
    m_pAuto = Named(new QRadioButton(QStringLiteral("按输出比例自动缩放线宽")), nFirstId);
    m_pFixed = Named(new QRadioButton(QStringLiteral("缩放指定比例")), nFirstId + 1);
    m_pFactor = Named(new QLineEdit, nFirstId + 2);
    m_pSlider = Named(new QSlider(Qt::Horizontal), nFirstId + 3);
    // The range is set before valueChanged is connected: it moves the slider from 0 to 1, and a
    // connected handler would write that 1 into the caller's setting.
    m_pSlider->setRange(1, 100);
    auto* pButtons = new QButtonGroup(this);
    pButtons->addButton(m_pAuto);
    pButtons->addButton(m_pFixed);
    pGrid->addWidget(m_pAuto, 0, 0, 1, 3);
    pGrid->addWidget(m_pFixed, 1, 0);
    pGrid->addWidget(m_pFactor, 1, 1);
    pGrid->addWidget(m_pSlider, 1, 2);

    // The clicked signal is raised by the user and not by setChecked, so ShowValue can set the
    // radios without coming back through SetAutomatic.
    connect(m_pAuto, &QRadioButton::clicked, this, [this] { SetAutomatic(true); });
    connect(m_pFixed, &QRadioButton::clicked, this, [this] { SetAutomatic(false); });
    connect(m_pSlider, &QSlider::valueChanged, this,
            [this](int n)
            {
                *m_pValue = n;
                DialogControls::SetTextQuietly(m_pFactor, CPageSetState::LineWidthText(n));
            });
    // textEdited reports typing only, so text written by the slider's handler is not parsed back
    // into the setting.
    connect(m_pFactor, &QLineEdit::textEdited, this,
            [this](const QString& str) { *m_pValue = CPageSetState::LineWidthFromText(str); });
}

// Switches mode by changing only the sign: 35 becomes -35 for automatic and 35 again for fixed.
// Taking the absolute value first makes a second click on the same radio harmless.
void CLineWidthGroup::SetAutomatic(bool bAutomatic)
{
    m_pFactor->setEnabled(!bAutomatic);
    m_pSlider->setEnabled(!bAutomatic);
    *m_pValue = bAutomatic ? -std::abs(*m_pValue) : std::abs(*m_pValue);
}

void CLineWidthGroup::ShowValue()
{
    const bool bAutomatic = *m_pValue < 0;
    (bAutomatic ? m_pAuto : m_pFixed)->setChecked(true);
    m_pFactor->setEnabled(!bAutomatic);
    m_pSlider->setEnabled(!bAutomatic);
    {
        // Without the block a setting of -40 would move the slider to 40, whose handler would
        // store 40 and turn automatic into fixed.
        const QSignalBlocker block(m_pSlider);
        m_pSlider->setValue(std::abs(*m_pValue));
    }
    DialogControls::SetTextQuietly(m_pFactor, CPageSetState::LineWidthText(*m_pValue));
}

CQualityGroup::CQualityGroup(int nGroupId, int nFirstId, int* pPrecision)
    : QGroupBox(QStringLiteral("质量/精度")), m_pPrecisionValue(pPrecision), m_nUnits(OutputUnits::kMetric)
{
    using DialogControls::Named;
    if (nGroupId >= 0)
        setObjectName(QString::number(nGroupId));
    auto* pGrid = new QGridLayout(this);
    m_pQuality = Named(new QComboBox, nFirstId);
    m_pQuality->addItems({QStringLiteral("最佳打印效果(增强)"), QStringLiteral("正常模式打印(终稿)"),
                          QStringLiteral("快速打印输出(草图)")});
    m_pPrecisionText = Named(new QLabel, nFirstId + 2);
    pGrid->addWidget(new QLabel(QStringLiteral("打印质量：")), 0, 0);
    pGrid->addWidget(m_pQuality, 0, 1, 1, 3);
    pGrid->addWidget(new QLabel(QStringLiteral("打印精度：")), 1, 0);
    pGrid->addWidget(m_pPrecisionText, 1, 1, 1, 3);
    const char* const kLevels[3] = {"高", "中", "低"};
    auto* pButtons = new QButtonGroup(this);
    // The loop index is the precision level that OutputUnits works with, so the order of the
    // labels must match PrecisionOfLevel and PrecisionLevel.
    for (int i = 0; i < 3; ++i)
    {
        m_pPrecision[i] = Named(new QRadioButton(QString::fromUtf8(kLevels[i])), nFirstId + 3 + i);
        pButtons->addButton(m_pPrecision[i]);
        pGrid->addWidget(m_pPrecision[i], 2, 1 + i);
        connect(m_pPrecision[i], &QRadioButton::clicked, this,
                [this, i]
                {
                    *m_pPrecisionValue = OutputUnits::PrecisionOfLevel(i);
                    ShowUnits(m_nUnits);
                });
    }
}

// Limiting the precision changes the caller's setting itself: 60 is stored as 50 just by being
// shown. Within the limits the exact number survives, since setChecked does not raise clicked; a
// stored 20 stays 20 until a radio is chosen. The precision text is not refreshed here.
void CQualityGroup::ShowValue(int nQuality)
{
    {
        const QSignalBlocker block(m_pQuality);
        m_pQuality->setCurrentIndex(nQuality < 0 || nQuality > 2 ? 0 : nQuality);
    }
    *m_pPrecisionValue = std::clamp(*m_pPrecisionValue, 10, 50);
    m_pPrecision[OutputUnits::PrecisionLevel(*m_pPrecisionValue)]->setChecked(true);
}

void CQualityGroup::ShowUnits(int nUnits)
{
    // Remembered for the radio handlers, which rewrite the text after changing the precision.
    m_nUnits = nUnits;
    m_pPrecisionText->setText(OutputUnits::PrecisionText(*m_pPrecisionValue, nUnits));
}

int CQualityGroup::GetQuality(int nStored) const
{
    return m_pQuality->currentIndex() < 0 ? nStored : m_pQuality->currentIndex();
}
