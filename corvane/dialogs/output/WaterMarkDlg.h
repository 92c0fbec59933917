#pragma once

#include "morrowfen/settings/WaterMarkConfig.h"

#include <QDialog>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <list>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

// The page of one watermark (template 1046): picture or text, size, colour, transparency, rotation,
// tiling with its gaps or placement by anchors and offsets. Load fills the controls from the record,
// Store writes them back. Units follow the library's current unit system. Lives in a tab of the
// watermark settings dialog.
class CWaterMarkSetDlg : public QWidget
{
    Q_OBJECT

public:
    // Asks for a picture file: the start folder and the name filter; empty when cancelled. Tests replace
    // it; the default is a file dialog.
    using PictureChooser =
        std::function<QString(QWidget*, const QString& strFolder, const QString& strFilter)>;
    using ColorChooser = std::function<bool(QWidget*, unsigned& nRgb)>;
    static void SetPictureChooser(PictureChooser chooser);
    static void SetColorChooser(ColorChooser chooser);

    explicit CWaterMarkSetDlg(const CWaterMarkConfig& record, QWidget* pParent = nullptr);

    void Load();
    void Store();

    CWaterMarkConfig m_record;

private:
    void BuildControls();
    void EnableByType();
    void ShowGroups();
    void OnGapKind(int nWhich);
    void OnGapSpin(int nWhich, int nPosition);
    void OnChoosePicture();
    void OnChooseColor();
    void ShowColor();
    bool IsTiled() const;
    bool IsAutomaticSize() const;

    int m_nUnits = 1;
    QString m_strSuffix;
    bool m_bTyped = false;
    int m_nLastStep = 0;
    int m_nLastSpin[2] = {0, 0};
    int m_nColor = 0;

    QRadioButton* m_pTypes[3] = {};
    QPushButton* m_pPictureButton = nullptr;
    QLabel* m_pPictureLabel = nullptr;
    QComboBox* m_pScale = nullptr;
    QCheckBox* m_pEffect = nullptr;
    QComboBox* m_pText = nullptr;
    QFontComboBox* m_pFont = nullptr;
    QComboBox* m_pSize = nullptr;
    QLabel* m_pSizeUnit = nullptr;
    QPushButton* m_pColor = nullptr;
    QCheckBox* m_pTransparent = nullptr;
    QRadioButton* m_pSlanted = nullptr;
    QRadioButton* m_pLevel = nullptr;
    QRadioButton* m_pPlaced = nullptr;
    QRadioButton* m_pTiled = nullptr;
    QWidget* m_pSpacingGroup = nullptr;
    QWidget* m_pPositionGroup = nullptr;
    QComboBox* m_pGapKinds[2] = {};
    QLineEdit* m_pGapEdits[2] = {};
    QScrollBar* m_pGapSpins[2] = {};
    QComboBox* m_pAttachment = nullptr;
    QComboBox* m_pReference = nullptr;
    QLineEdit* m_pOffsetX = nullptr;
    QLineEdit* m_pOffsetY = nullptr;
    QLabel* m_pOffsetUnits[2] = {};
    QRadioButton* m_pHorizontal = nullptr;
    QRadioButton* m_pVertical = nullptr;
    QList<QWidget*> m_pictureControls;
    QList<QWidget*> m_textControls;
};

// The empty page behind the "  +  " tab (template 1097).
class CAddSetDlg : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

// The tabs of the watermark settings dialog: the last tab "  +  " adds a watermark when clicked, a double
// click on a label renames it in place, and the context menu offers new, delete and rename.
class CWaterMarkTabCtrl : public QTabWidget
{
    Q_OBJECT

public:
    explicit CWaterMarkTabCtrl(QWidget* pParent = nullptr);

    // Adds a watermark with the next free name before the "  +  " tab and activates it.
    void AddWaterMark();
    void DeleteActive();
    // Starts the in-place editing of the active tab's label.
    void RenameActive();
    // The rename check and the rename; false when refused (a duplicate is reported).
    bool RenameTab(int nIndex, const QString& strNew);
    // The labels of every tab but "  +  ".
    QStringList Labels() const;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void ShowMenu(const QPoint& position);
};

// "水印设置" (template 457): one tab per watermark of the list it is given and a last tab "  +  ".
// OK makes the list from the tabs in order, each record named by its tab's label; the opener then
// replaces its own list. Cancel leaves the opener's list as it was.
class CWaterMarkSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CWaterMarkSettingsDlg(const std::list<CWaterMarkConfig>& list, QWidget* pParent = nullptr);

    void accept() override;

    CWaterMarkTabCtrl* Tabs() const { return m_pTabs; }
    std::list<CWaterMarkConfig> m_list;

private:
    CWaterMarkTabCtrl* m_pTabs = nullptr;
};
