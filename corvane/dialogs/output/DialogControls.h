#pragma once

#include <QGroupBox>
#include <QString>
#include <QWidget>

#include <cstdint>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollBar;
class QSlider;

class CPrintSettingConfig;

class CPrinterPaperChooser;

// Small helpers shared by the print settings dialogs' widgets.
namespace DialogControls
{
// Names a control by its id, so that tests and the dialogs find it the same way.
template <typename T> T* Named(T* pWidget, int nId)
{
    pWidget->setObjectName(QString::number(nId));
    return pWidget;
}
// The child control of that id, or null.
template <typename T> T* Find(const QWidget* pParent, int nId)
{
    return pParent->findChild<T*>(QString::number(nId));
}
// Mirrors the chooser's printer and paper lists and selections into two combo boxes, signals blocked.
void ShowChooser(const CPrinterPaperChooser& chooser, QComboBox* pPrinters, QComboBox* pPapers);
// Writes a text without running the control's change handler.
void SetTextQuietly(QWidget* pEdit, const QString& strText);
void SetCheckedQuietly(QAbstractButton* pButton, bool bChecked);
// An up-down control for a gap of 0 to 80: a short vertical scroll bar whose upper arrow raises the value.
QScrollBar* MakeUpDown(int nId);

// Tenths-of-a-millimetre fields of the print settings' additional margins and insets, and the labels of
// their edits, in the order top, bottom, left, right.
extern int32_t CPrintSettingConfig::*const kPrintMarginFields[4];
extern int32_t CPrintSettingConfig::*const kPrintInsetFields[4];
extern const char* const kSideTexts[4];
} // namespace DialogControls

// The line-width scaling group of the print, PDF and PLT settings. A negative setting means automatic and
// keeps the fixed factor's size for a return to fixed; the factor runs from 1 to 100, by slider or text.
class CLineWidthGroup : public QGroupBox
{
public:
    // The group is named nGroupId unless that is negative; its controls take nFirstId to nFirstId + 3.
    // pValue is the setting it edits and must outlive the group.
    CLineWidthGroup(int nGroupId, int nFirstId, int* pValue);

    // Shows the setting as it stands, without running the change handlers.
    void ShowValue();

    QRadioButton* m_pAuto = nullptr;
    QRadioButton* m_pFixed = nullptr;
    QLineEdit* m_pFactor = nullptr;
    QSlider* m_pSlider = nullptr;

private:
    void SetAutomatic(bool bAutomatic);

    int* m_pValue;
};

// The quality and precision group of the print, PDF and PLT settings: the print quality (0 to 2), the
// precision radios high, medium and low (32, 17 and 10 lines per millimetre) and the precision's text in
// the dialog's units.
class CQualityGroup : public QGroupBox
{
public:
    // The group is named nGroupId unless that is negative; the quality list takes nFirstId, the precision
    // text nFirstId + 2 and the radios nFirstId + 3 to nFirstId + 5. pPrecision is the setting the radios
    // edit and must outlive the group.
    CQualityGroup(int nGroupId, int nFirstId, int* pPrecision);

    // Shows a stored quality (one outside 0..2 as 0) and the precision, limited to 10..50, without running
    // the change handlers.
    void ShowValue(int nQuality);
    // Writes the precision text in these units (OutputUnits), and in them when a radio is clicked later.
    void ShowUnits(int nUnits);
    // The quality chosen, or nStored when none is.
    int GetQuality(int nStored) const;

    QComboBox* m_pQuality = nullptr;
    QLabel* m_pPrecisionText = nullptr;
    QRadioButton* m_pPrecision[3] = {};

private:
    int* m_pPrecisionValue;
    int m_nUnits;
};
