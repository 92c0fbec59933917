/*
 * Edits a list of watermarks, one tab page per record, with a last plus tab that adds another.
 * Each page works on its own copy of a record: Load fills the controls, converting to the current
 * units, and Store converts them back. The tab control adds, deletes and renames pages, and the
 * tab text holds the name meanwhile. Only accepting the dialog stores the pages and rebuilds the
 * list from them in tab order, so Cancel leaves the list as it was passed in. The picture and
 * colour choosers are static slots shared by all pages.
 */
#include "corvane/dialogs/output/WaterMarkDlg.h"

#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/dialogs/output/OutputUnits.h"
#include "corvane/dialogs/output/WaterMarkLogic.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

using DialogControls::Named;
using namespace WaterMarkLogic;

namespace
{
// Only a label: the code recognises the plus tab by its last position, not by this text.
const QString kPlusTab = QStringLiteral("  +  ");

// A function-local static, so it exists from the first use whatever the start-up order. While it
// is empty, OnChoosePicture opens Qt's file dialog; storing an empty chooser brings that back.
CWaterMarkSetDlg::PictureChooser& PictureChooserSlot()
{
    static CWaterMarkSetDlg::PictureChooser chooser;
    return chooser;
}

CWaterMarkSetDlg::ColorChooser& ColorChooserSlot()
{
    static CWaterMarkSetDlg::ColorChooser chooser;
    return chooser;
}

// This text is both shown and compared: the scale and size boxes offer it, and IsAutomaticSize and
// the conversions in Store get it to recognise the automatic choice. Every use must take it from
// here, or an automatic value would be read as a number.
QString Automatic()
{
    return OutputStrings::Text(40017);
}

// The bar counts quarters: a position times 0.25 is the gap shown, so 1 to 528 covers 0.25 to 132
// and position 12 means 3.00. The inverted appearance puts the minimum at the lower end, so the
// value grows upwards.
QScrollBar* MakeGapSpin(int nId)
{
    auto* pSpin = Named(new QScrollBar(Qt::Vertical), nId);
    pSpin->setInvertedAppearance(true);
    pSpin->setInvertedControls(true);
    pSpin->setFixedHeight(24);
    pSpin->setRange(1, 528);
    return pSpin;
}
} // namespace

void CWaterMarkSetDlg::SetPictureChooser(PictureChooser chooser)
{
    PictureChooserSlot() = std::move(chooser);
}

void CWaterMarkSetDlg::SetColorChooser(ColorChooser chooser)
{
    ColorChooserSlot() = std::move(chooser);
}

// Takes a copy of the record, so edits stay in the page until its owner calls Store and reads
// m_record. The controls must exist before Load fills them.
CWaterMarkSetDlg::CWaterMarkSetDlg(const CWaterMarkConfig& record, QWidget* pParent)
    : QWidget(pParent), m_record(record)
{
    setObjectName(QStringLiteral("1046"));
    BuildControls();
    Load();
}

void CWaterMarkSetDlg::BuildControls()
{
    auto* pMain = new QVBoxLayout(this);
    auto* pTypeRow = new QHBoxLayout;
    // In the order of the watermark types, so a button's index is the type it stands for.
    const char* const kTypes[3] = {"无水印(&N)", "图片水印(&I)", "文字水印(&X)"};
    // Type, rotation, tiling and direction each get a button group of their own. Several of these
    // radio buttons have the page as common parent, and without the groups they would all exclude
    // one another.
    auto* pTypeGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i)
    {
        m_pTypes[i] = Named(new QRadioButton(QString::fromUtf8(kTypes[i])), 1047 + i);
        pTypeGroup->addButton(m_pTypes[i]);
        pTypeRow->addWidget(m_pTypes[i]);
        connect(m_pTypes[i], &QRadioButton::clicked, this, &CWaterMarkSetDlg::EnableByType);
    }
    pMain->addLayout(pTypeRow);

    auto* pPicture = new QGridLayout;
    m_pPictureButton = Named(new QPushButton(QStringLiteral("选择图片(&P)...")), 1050);
    m_pPictureLabel = Named(new QLabel, 1064);
    auto* pScaleLabel = Named(new QLabel(QStringLiteral("缩放(&L):")), 1052);
    m_pScale = Named(new QComboBox, 1051);
    m_pScale->setEditable(true);
    m_pScale->addItems({Automatic(), QStringLiteral("300%"), QStringLiteral("200%"), QStringLiteral("100%"),
                        QStringLiteral("50%")});
    m_pEffect = Named(new QCheckBox(QStringLiteral("冲蚀(&W)")), 1053);
    pPicture->addWidget(m_pPictureButton, 0, 0);
    pPicture->addWidget(m_pPictureLabel, 0, 1, 1, 3);
    pPicture->addWidget(pScaleLabel, 1, 0);
    pPicture->addWidget(m_pScale, 1, 1);
    pPicture->addWidget(m_pEffect, 1, 2);
    pMain->addLayout(pPicture);
    // EnableByType switches these as one set; a picture control missing from the list would stay
    // enabled for the other types.
    m_pictureControls = {m_pPictureButton, m_pPictureLabel, m_pScale, pScaleLabel, m_pEffect};

    auto* pText = new QGridLayout;
    m_pText = Named(new QComboBox, 1054);
    m_pText->setEditable(true);
    // The scale field among the texts offered: each invoice shows the scale it prints at.
    m_pText->addItems({OutputStrings::Text(40019), OutputStrings::Text(40020), OutputStrings::Text(40021),
                       LoadResString(IDS_SCALE_FIELD_TEXT)});
    // Sorting moves the entries, so their indexes mean nothing here; Load and Store go by the
    // text.
    m_pText->model()->sort(0);
    m_pFont = Named(new QFontComboBox, 1065);
    m_pSize = Named(new QComboBox, 1055);
    m_pSize->setEditable(true);
    m_pSizeUnit = Named(new QLabel, 1067);
    m_pColor = Named(new QPushButton, 1066);
    m_pTransparent = Named(new QCheckBox(QStringLiteral("半透明(&E)")), 1056);
    m_pSlanted = Named(new QRadioButton(QStringLiteral("斜式(&D)")), 1057);
    m_pLevel = Named(new QRadioButton(QStringLiteral("水平(&H)")), 1058);
    auto* pRotation = new QButtonGroup(this);
    pRotation->addButton(m_pSlanted);
    pRotation->addButton(m_pLevel);
    // The captions have no members, but they join m_textControls below so that they grey out with
    // their fields.
    QLabel* pLabels[5] = {Named(new QLabel(QStringLiteral("文字(&T):")), 1059),
                          Named(new QLabel(QStringLiteral("字体(&F):")), 1060),
                          Named(new QLabel(QStringLiteral("尺寸(&S):")), 1061),
                          Named(new QLabel(QStringLiteral("颜色(&C):")), 1062),
                          Named(new QLabel(QStringLiteral("版式:")), 1063)};
    pText->addWidget(pLabels[0], 0, 0);
    pText->addWidget(m_pText, 0, 1, 1, 3);
    pText->addWidget(pLabels[1], 1, 0);
    pText->addWidget(m_pFont, 1, 1, 1, 3);
    pText->addWidget(pLabels[2], 2, 0);
    pText->addWidget(m_pSize, 2, 1);
    pText->addWidget(m_pSizeUnit, 2, 2);
    pText->addWidget(pLabels[3], 3, 0);
    pText->addWidget(m_pColor, 3, 1);
    pText->addWidget(m_pTransparent, 3, 2);
    pText->addWidget(pLabels[4], 4, 0);
    pText->addWidget(m_pSlanted, 4, 1);
    pText->addWidget(m_pLevel, 4, 2);
    pMain->addLayout(pText);
    m_textControls = {m_pText, m_pSize, m_pTransparent, m_pSlanted, m_pLevel, m_pFont, m_pColor, m_pSizeUnit};
    for (QLabel* pLabel : pLabels)
        m_textControls.append(pLabel);

    auto* pTileRow = new QHBoxLayout;
    m_pPlaced = Named(new QRadioButton(QStringLiteral("指定位置(&L)")), 1637);
    m_pTiled = Named(new QRadioButton(QStringLiteral("平铺(&T)")), 1638);
    auto* pTile = new QButtonGroup(this);
    pTile->addButton(m_pPlaced);
    pTile->addButton(m_pTiled);
    pTileRow->addWidget(m_pPlaced);
    pTileRow->addWidget(m_pTiled);
    pMain->addLayout(pTileRow);

    auto* pGroups = new QGridLayout;
    m_pSpacingGroup = Named(new QGroupBox, 1069);
    auto* pSpacing = new QGridLayout(m_pSpacingGroup);
    const char* const kGapLabels[2][2] = {{"行距(&H)", "设置值(&A)"}, {"列距(&V)", "设置值(&B)"}};
    const int kGapIds[2][3] = {{1071, 1072, 1073}, {1076, 1077, 1078}};
    for (int g = 0; g < 2; ++g)
    {
        m_pGapKinds[g] = Named(new QComboBox, kGapIds[g][0]);
        // The texts 40022 to 40026 give the five gap kinds. The index is what the record stores
        // and what kFixedGap and kMultipleGap are compared with, so the order must not change.
        for (int k = 0; k < 5; ++k)
            m_pGapKinds[g]->addItem(OutputStrings::Text(40022 + k));
        m_pGapEdits[g] = Named(new QLineEdit, kGapIds[g][1]);
        m_pGapSpins[g] = MakeGapSpin(kGapIds[g][2]);
        pSpacing->addWidget(new QLabel(QString::fromUtf8(kGapLabels[g][0])), g, 0);
        pSpacing->addWidget(m_pGapKinds[g], g, 1);
        pSpacing->addWidget(new QLabel(QString::fromUtf8(kGapLabels[g][1])), g, 2);
        pSpacing->addWidget(m_pGapEdits[g], g, 3);
        pSpacing->addWidget(m_pGapSpins[g], g, 4);
        // The activated signal comes from a user's choice, not from setCurrentIndex. The typing
        // and spin handlers can therefore switch the kind without OnGapKind replacing the number
        // just entered.
        connect(m_pGapKinds[g], &QComboBox::activated, this, [this, g] { OnGapKind(g); });
        connect(m_pGapSpins[g], &QScrollBar::valueChanged, this, [this, g](int n) { OnGapSpin(g, n); });
        connect(m_pGapEdits[g], &QLineEdit::textEdited, this,
                [this, g]
                {
                    // textEdited is emitted for typing but not for setText, so the flag marks a
                    // number the user entered that the bar does not know yet. Under a kind other
                    // than fixed, a typed number turns the kind into multiple, because the
                    // remaining kinds carry no number.
                    m_bTyped = true;
                    if (m_pGapKinds[g]->currentIndex() != kFixedGap)
                        m_pGapKinds[g]->setCurrentIndex(kMultipleGap);
                });
    }
    m_pPositionGroup = Named(new QGroupBox, 1630);
    auto* pPosition = new QGridLayout(m_pPositionGroup);
    m_pAttachment = Named(new QComboBox, 1038);
    m_pReference = Named(new QComboBox, 1039);
    // Nine points each: texts 258 to 266 name the attachment points and 267 to 275 the reference
    // points. The record counts them from 1, so index 8 is stored as 9.
    for (int i = 0; i < 9; ++i)
    {
        m_pAttachment->addItem(OutputStrings::Text(258 + i));
        m_pReference->addItem(OutputStrings::Text(267 + i));
    }
    auto* pOffsetGroup = Named(new QGroupBox(QStringLiteral("相对参考点偏移")), 1632);
    auto* pOffset = new QGridLayout(pOffsetGroup);
    m_pOffsetX = Named(new QLineEdit, 1634);
    m_pOffsetY = Named(new QLineEdit, 1636);
    m_pOffsetUnits[0] = Named(new QLabel, 1639);
    m_pOffsetUnits[1] = Named(new QLabel, 1640);
    pOffset->addWidget(Named(new QLabel(QStringLiteral("X:")), 1633), 0, 0);
    pOffset->addWidget(m_pOffsetX, 0, 1);
    pOffset->addWidget(m_pOffsetUnits[0], 0, 2);
    pOffset->addWidget(Named(new QLabel(QStringLiteral("Y:")), 1635), 0, 3);
    pOffset->addWidget(m_pOffsetY, 0, 4);
    pOffset->addWidget(m_pOffsetUnits[1], 0, 5);
    m_pHorizontal = Named(new QRadioButton(QStringLiteral("水平(&H)")), 1079);
    m_pVertical = Named(new QRadioButton(QStringLiteral("垂直(&V)")), 1080);
    auto* pDirection = new QButtonGroup(this);
    pDirection->addButton(m_pHorizontal);
    pDirection->addButton(m_pVertical);
    pPosition->addWidget(new QLabel(QStringLiteral("文本附着点(&T)")), 0, 0);
    pPosition->addWidget(m_pAttachment, 0, 1);
    pPosition->addWidget(Named(new QLabel(QStringLiteral("位置参考点(&R)")), 1631), 1, 0);
    pPosition->addWidget(m_pReference, 1, 1);
    pPosition->addWidget(pOffsetGroup, 2, 0, 1, 3);
    pPosition->addWidget(Named(new QLabel(QStringLiteral("方向:")), 1081), 3, 0);
    pPosition->addWidget(m_pHorizontal, 3, 1);
    pPosition->addWidget(m_pVertical, 3, 2);
    // The two groups share one place: only one shows at a time.
    pGroups->addWidget(m_pSpacingGroup, 0, 0);
    pGroups->addWidget(m_pPositionGroup, 0, 0);
    pMain->addLayout(pGroups);
    pMain->addStretch();

    connect(m_pPlaced, &QRadioButton::clicked, this, &CWaterMarkSetDlg::ShowGroups);
    connect(m_pTiled, &QRadioButton::clicked, this, &CWaterMarkSetDlg::ShowGroups);
    // Both signals are needed, since the size can be picked or typed and an automatic size rules
    // out placing and tiling.
    connect(m_pSize, &QComboBox::activated, this, &CWaterMarkSetDlg::EnableByType);
    connect(m_pSize, &QComboBox::editTextChanged, this, &CWaterMarkSetDlg::EnableByType);
    connect(m_pPictureButton, &QPushButton::clicked, this, &CWaterMarkSetDlg::OnChoosePicture);
    connect(m_pColor, &QPushButton::clicked, this, &CWaterMarkSetDlg::OnChooseColor);
}

bool CWaterMarkSetDlg::IsTiled() const
{
    return m_pTiled->isChecked();
}

bool CWaterMarkSetDlg::IsAutomaticSize() const
{
    return m_pSize->currentText() == Automatic();
}

void CWaterMarkSetDlg::ShowGroups()
{
    m_pSpacingGroup->setVisible(IsTiled());
    m_pPositionGroup->setVisible(!IsTiled());
}

// Derives the enabled state from the checked type and the size text, so it can be called at any
// time and in any order. With no type checked it acts as for no watermark and disables both
// control sets.
void CWaterMarkSetDlg::EnableByType()
{
    const int nType = m_pTypes[QvWaterMarkType::Picture]->isChecked() ? QvWaterMarkType::Picture
                      : m_pTypes[QvWaterMarkType::Text]->isChecked()  ? QvWaterMarkType::Text
                                                                      : QvWaterMarkType::None;
    for (QWidget* p : m_pictureControls)
        p->setEnabled(nType == QvWaterMarkType::Picture);
    for (QWidget* p : m_textControls)
        p->setEnabled(nType == QvWaterMarkType::Text);
    // Placing and tiling need text of a known size: text at size 10 can be placed, while text at
    // the automatic size, a picture or no watermark cannot.
    const bool bPlaceable = nType == QvWaterMarkType::Text && !IsAutomaticSize();
    m_pPlaced->setEnabled(bPlaceable);
    m_pTiled->setEnabled(bPlaceable);
    m_pSpacingGroup->setEnabled(bPlaceable && IsTiled());
    m_pPositionGroup->setEnabled(bPlaceable && !IsTiled());
}

void CWaterMarkSetDlg::ShowColor()
{
    // m_nColor stays in the record's own format; ColorToRgb converts it for Qt and RgbToColor
    // converts a chosen colour back, so the two must remain inverse to each other.
    const QColor color = QColor::fromRgb(ColorToRgb(m_nColor));
    m_pColor->setText(color.name());
    m_pColor->setStyleSheet(QStringLiteral("background-color: %1").arg(color.name()));
}

// Fills the controls from m_record. The units come first because the size, gap and offset texts
// are formatted with them, and EnableByType comes last because it reads the type and size set on
// the way.
void CWaterMarkSetDlg::Load()
{
    const CWaterMarkConfig& r = m_record;
    // Kept for the life of the page: Store converts with these same units, so a later change of
    // the global setting cannot make it misread the texts shown here. A system other than 1 counts
    // as imperial.
    m_nUnits = CSharedGlobals::GetCurrentUnitsSystem() == 1 ? OutputUnits::kMetric : OutputUnits::kImperial;
    m_strSuffix = m_nUnits == OutputUnits::kMetric ? QStringLiteral(" mm") : QStringLiteral(" inch");
    DialogControls::SetCheckedQuietly(r.m_bWaterMarkTextTile ? m_pTiled : m_pPlaced, true);
    // The buttons reach ShowGroups through clicked, which a change from code does not emit, so it
    // is called directly.
    ShowGroups();
    // A type the dialog does not know falls back to no watermark, which also keeps the array index
    // in range.
    m_pTypes[r.m_nWaterMarkType == QvWaterMarkType::Picture ? QvWaterMarkType::Picture
             : r.m_nWaterMarkType == QvWaterMarkType::Text  ? QvWaterMarkType::Text
                                                            : QvWaterMarkType::None]
        ->setChecked(true);
    m_pPictureLabel->setText(PictureLabel(r.m_strWaterMarkPictureName));
    m_pScale->setCurrentText(ScaleText(r.m_nWaterMarkScale, Automatic()));
    m_pEffect->setChecked(r.m_nWaterMarkEffect != 0);
    m_pText->setCurrentText(r.m_strWaterMarkText);
    m_pFont->setCurrentText(r.m_strWaterMarkTextFont);
    {
        // Clearing and refilling the editable box would emit editTextChanged several times and run
        // EnableByType on a half-loaded page.
        const QSignalBlocker block(m_pSize);
        m_pSize->clear();
        m_pSize->addItem(Automatic());
        if (m_nUnits == OutputUnits::kMetric)
            m_pSize->addItems({QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"),
                               QStringLiteral("20"), QStringLiteral("30")});
        else
            m_pSize->addItems({QStringLiteral("0.15"), QStringLiteral("0.3"), QStringLiteral("0.5"),
                               QStringLiteral("0.8"), QStringLiteral("1")});
        m_pSize->setCurrentText(SizeText(r.m_nWaterMarkTextSize, m_nUnits, Automatic()));
    }
    m_pSizeUnit->setText(OutputUnits::UnitLabel(m_nUnits));
    m_nColor = r.m_nWaterMarkTextColor;
    ShowColor();
    // The check box knows just on and off: a stored 30 shows as checked and Store writes 76 for
    // it. The rotation likewise comes back as 450 or 0.
    m_pTransparent->setChecked(r.m_nWaterMarkTextTransparency > 0);
    (r.m_nDirection ? m_pVertical : m_pHorizontal)->setChecked(true);
    (r.m_nWaterMarkTextRotation < 1 ? m_pLevel : m_pSlanted)->setChecked(true);
    // Index 0 is the vertical gap (rows) and index 1 the horizontal gap (columns), matching the
    // order in which BuildControls creates the controls and Store reads them.
    const int kKinds[2] = {r.m_nWaterMarkTextVGapType, r.m_nWaterMarkTextHGapType};
    const QString kValues[2] = {r.m_strWaterMarkTextVGapValue, r.m_strWaterMarkTextHGapValue};
    for (int g = 0; g < 2; ++g)
    {
        // Without the block on the bar, setValue would run OnGapSpin, which rewrites the text just
        // loaded.
        const QSignalBlocker b1(m_pGapKinds[g]), b2(m_pGapSpins[g]);
        // Five kinds exist, so a stored kind of 7 selects index 4 and a negative one index 0.
        m_pGapKinds[g]->setCurrentIndex(std::clamp(kKinds[g], 0, 4));
        const QString strText = GapTextOf(kValues[g], kKinds[g], m_nUnits, m_strSuffix);
        m_pGapEdits[g]->setText(strText);
        if (kKinds[g] == kFixedGap || kKinds[g] == kMultipleGap)
            m_pGapSpins[g]->setValue(QvNumber::ToInt(OutputUnits::TextToDouble(strText) * 4, 0));
        // Read back instead of computed, because the bar limits its value: a text of 200 asks for
        // position 800 and gets 528. OnGapSpin needs the real position to tell the direction of
        // the next step.
        m_nLastSpin[g] = m_pGapSpins[g]->value();
    }
    // Stored points run from 1 to 9 and the boxes from 0 to 8. Clamping first turns a stored 0
    // into index 0 and a 12 into index 8, so a point is always selected.
    m_pAttachment->setCurrentIndex(std::clamp(r.m_nAttachmentPoint, 1, 9) - 1);
    m_pReference->setCurrentIndex(std::clamp(r.m_nReferencePoint, 1, 9) - 1);
    m_pOffsetX->setText(OffsetText(r.m_nOffsetX, m_nUnits));
    m_pOffsetY->setText(OffsetText(r.m_nOffsetY, m_nUnits));
    m_pOffsetUnits[0]->setText(OutputUnits::UnitLabel(m_nUnits));
    m_pOffsetUnits[1]->setText(OutputUnits::UnitLabel(m_nUnits));
    EnableByType();
}

// Writes the controls into m_record and leaves the rest of it alone. The picture path is not
// written here, as OnChoosePicture has already put it there, and the name is set by the owning
// dialog from the tab text.
void CWaterMarkSetDlg::Store()
{
    CWaterMarkConfig& r = m_record;
    r.m_nWaterMarkType = m_pTypes[QvWaterMarkType::Picture]->isChecked() ? QvWaterMarkType::Picture
                         : m_pTypes[QvWaterMarkType::Text]->isChecked()  ? QvWaterMarkType::Text
                                                                         : QvWaterMarkType::None;
    r.m_nWaterMarkScale = ScaleFromText(m_pScale->currentText(), Automatic());
    r.m_nWaterMarkEffect = m_pEffect->isChecked() ? 1 : 0;
    r.m_strWaterMarkText = m_pText->currentText();
    r.m_strWaterMarkTextFont = m_pFont->currentText();
    r.m_nWaterMarkTextSize = SizeFromText(m_pSize->currentText(), m_nUnits, Automatic());
    r.m_nWaterMarkTextColor = m_nColor;
    r.m_nWaterMarkTextTransparency = m_pTransparent->isChecked() ? 76 : 0;
    r.m_nDirection = m_pHorizontal->isChecked() ? 0 : 1;
    r.m_nWaterMarkTextRotation = m_pSlanted->isChecked() ? 450 : 0;
    r.m_bWaterMarkTextTile = m_pTiled->isChecked() ? 1 : 0;
    // The kinds are stored before the values, because GapValueFromText is given the kind from the
    // record to interpret the text.
    r.m_nWaterMarkTextVGapType = m_pGapKinds[0]->currentIndex();
    r.m_nWaterMarkTextHGapType = m_pGapKinds[1]->currentIndex();
    r.m_strWaterMarkTextVGapValue =
        GapValueFromText(m_pGapEdits[0]->text(), r.m_nWaterMarkTextVGapType, m_nUnits, m_strSuffix);
    r.m_strWaterMarkTextHGapValue =
        GapValueFromText(m_pGapEdits[1]->text(), r.m_nWaterMarkTextHGapType, m_nUnits, m_strSuffix);
    r.m_nAttachmentPoint = m_pAttachment->currentIndex() + 1;
    r.m_nReferencePoint = m_pReference->currentIndex() + 1;
    r.m_nOffsetX = OffsetFromText(m_pOffsetX->text(), m_nUnits);
    r.m_nOffsetY = OffsetFromText(m_pOffsetY->text(), m_nUnits);
}

// Runs when the user picks a kind. The fixed and multiple kinds start again at 3.00; the others
// have no number, so their field is emptied.
void CWaterMarkSetDlg::OnGapKind(int nWhich)
{
    const int nKind = m_pGapKinds[nWhich]->currentIndex();
    const QSignalBlocker block(m_pGapSpins[nWhich]);
    if (nKind == kFixedGap || nKind == kMultipleGap)
    {
        // Position 12 is 12 * 0.25 = 3.00, the number written below, so bar and text agree.
        // Recording 12 as the last position too makes a following 13 count as a step up.
        m_pGapSpins[nWhich]->setValue(12);
        m_nLastSpin[nWhich] = 12;
        // The format pads to five characters, so 3.0 becomes \" 3.00\" with a leading space, and
        // \" 3.00 mm\" for a fixed gap in metric units.
        m_pGapEdits[nWhich]->setText(QString::asprintf("%5.2f", 3.0) +
                                     (nKind == kFixedGap ? m_strSuffix : QString()));
    }
    else
    {
        m_pGapEdits[nWhich]->clear();
    }
}

// Follows a move of the bar. The direction comes from comparing the new position with the
// remembered one, so code that moves the bar under a blocker must also update m_nLastSpin.
void CWaterMarkSetDlg::OnGapSpin(int nWhich, int nPosition)
{
    const int nStep = nPosition >= m_nLastSpin[nWhich] ? 1 : -1;
    m_nLastSpin[nWhich] = nPosition;
    int nKind = m_pGapKinds[nWhich]->currentIndex();
    if (nKind != kFixedGap && nKind != kMultipleGap)
    {
        // A kind without a number becomes multiple as soon as the bar moves. The number is taken
        // straight from the position: 14 gives 3.50.
        m_pGapKinds[nWhich]->setCurrentIndex(kMultipleGap);
        m_pGapEdits[nWhich]->setText(QString::asprintf("%5.2f", nPosition * 0.25));
        return;
    }
    double dValue = nPosition * 0.25;
    if (m_bTyped)
    {
        // The typed number is where the step starts from, as the spin reported the step past it.
        const int n = QvNumber::ToInt(OutputUnits::TextToDouble(m_pGapEdits[nWhich]->text()), 0);
        dValue = m_nLastStep == 1 || nStep == 1 ? n - 0.75 : n + 0.75;
        m_bTyped = false;
        // Moving the bar from inside its own handler would otherwise call OnGapSpin again.
        const QSignalBlocker block(m_pGapSpins[nWhich]);
        m_pGapSpins[nWhich]->setValue(QvNumber::ToInt(dValue * 4, 0));
        m_nLastSpin[nWhich] = m_pGapSpins[nWhich]->value();
    }
    m_nLastStep = nStep;
    m_pGapEdits[nWhich]->setText(QString::asprintf("%5.2f", dValue) +
                                 (nKind == kFixedGap ? m_strSuffix : QString()));
}

void CWaterMarkSetDlg::OnChoosePicture()
{
    QString strFolder = QFileInfo(m_record.m_strWaterMarkPictureName).path();
    // Used when there is no picture yet or its name has no folder, for which QFileInfo gives
    // \".\"; the chooser then starts in the WaterMark folder beside the program.
    if (m_record.m_strWaterMarkPictureName.isEmpty() || strFolder == QStringLiteral("."))
        strFolder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("WaterMark"));
    const QString strFilter = QtFilter(OutputStrings::Text(40018));
    QString strPath;
    if (PictureChooserSlot())
        strPath = PictureChooserSlot()(this, strFolder, strFilter);
    else
        strPath = QFileDialog::getOpenFileName(this, QString(), strFolder, strFilter);
    if (strPath.isEmpty())
        return;
    // Cancelling gives an empty path and never gets here, so the earlier picture stays. The
    // absolute path goes into the page's record at once, while the label shows just what
    // PictureLabel makes of it.
    m_record.m_strWaterMarkPictureName = QFileInfo(strPath).absoluteFilePath();
    m_pPictureLabel->setText(PictureLabel(m_record.m_strWaterMarkPictureName));
}

void CWaterMarkSetDlg::OnChooseColor()
{
    unsigned nRgb = ColorToRgb(m_nColor);
    bool bChosen = false;
    if (ColorChooserSlot())
    {
        bChosen = ColorChooserSlot()(this, nRgb);
    }
    else
    {
        const QColor color = QColorDialog::getColor(QColor::fromRgb(nRgb), this);
        bChosen = color.isValid();
        // QColor::rgb carries the alpha in its top byte, so opaque white is 0xffffffff; the mask
        // leaves 0xffffff for RgbToColor. A cancelled dialog gives an invalid colour, which is
        // dropped below.
        nRgb = color.rgb() & 0xffffff;
    }
    if (!bChosen)
        return;
    m_nColor = RgbToColor(nRgb);
    ShowColor();
}

CWaterMarkTabCtrl::CWaterMarkTabCtrl(QWidget* pParent) : QTabWidget(pParent)
{
    setObjectName(QStringLiteral("1"));
    setDocumentMode(true);
    // Mouse events go to the tab bar, not to this widget, so they have to be caught by a filter.
    // The custom policy makes the bar emit the signal that opens the menu.
    tabBar()->installEventFilter(this);
    tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabBar(), &QTabBar::customContextMenuRequested, this, &CWaterMarkTabCtrl::ShowMenu);
}

// The last tab is taken to be the plus tab and is left out, here and in the other loops and
// checks. Writing i + 1 < count() also copes with no tabs at all, where count() - 1 would be -1.
QStringList CWaterMarkTabCtrl::Labels() const
{
    QStringList labels;
    for (int i = 0; i + 1 < count(); ++i)
        labels.append(tabText(i));
    return labels;
}

void CWaterMarkTabCtrl::AddWaterMark()
{
    QStringList names;
    for (int i = 0; i + 1 < count(); ++i)
    {
        if (qobject_cast<CWaterMarkSetDlg*>(widget(i)))
            names.append(tabText(i));
    }
    CWaterMarkConfig record;
    record.m_strConfigName = NextName(names, OutputStrings::Text(276));
    // Inserting at the plus tab's index pushes it one further, so it stays last: with two
    // watermarks it sits at 2, the new page takes 2 and the plus tab moves to 3.
    const int nIndex = std::max(0, count() - 1);
    insertTab(nIndex, new CWaterMarkSetDlg(record), record.m_strConfigName);
    setCurrentIndex(nIndex);
}

void CWaterMarkTabCtrl::DeleteActive()
{
    const int nIndex = currentIndex();
    if (nIndex < 0 || nIndex + 1 >= count())
        return;
    // removeTab takes the page out without deleting it, so the pointer is fetched first and the
    // page deleted afterwards.
    QWidget* pPage = widget(nIndex);
    removeTab(nIndex);
    delete pPage;
}

// Changes the tab text alone and returns whether it did. The record gets the name when the dialog
// is accepted. One refusal is silent, the other shows a message.
bool CWaterMarkTabCtrl::RenameTab(int nIndex, const QString& strNew)
{
    switch (CheckRename(Labels(), nIndex, strNew))
    {
    case 1:
        return false;
    case 2:
        COutputMessage::Show(this, OutputStrings::Text(277));
        return false;
    default:
        setTabText(nIndex, strNew);
        return true;
    }
}

void CWaterMarkTabCtrl::RenameActive()
{
    const int nIndex = currentIndex();
    if (nIndex < 0 || nIndex + 1 >= count())
        return;
    // The edit is a child of the tab bar laid exactly over the tab, so the name is changed in
    // place.
    auto* pEdit = new QLineEdit(tabText(nIndex), tabBar());
    pEdit->setGeometry(tabBar()->tabRect(nIndex));
    pEdit->selectAll();
    pEdit->show();
    pEdit->setFocus();
    connect(pEdit, &QLineEdit::editingFinished, this,
            [this, pEdit, nIndex]
            {
                // Hiding the edit takes the focus from it, which can emit editingFinished a second
                // time; the check keeps the rename from running twice. deleteLater is used because
                // the edit is still emitting this signal.
                if (!pEdit->isVisible())
                    return;
                pEdit->hide();
                RenameTab(nIndex, pEdit->text());
                pEdit->deleteLater();
            });
}

bool CWaterMarkTabCtrl::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == tabBar() &&
        (pEvent->type() == QEvent::MouseButtonPress || pEvent->type() == QEvent::MouseButtonDblClick))
    {
        auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        const int nIndex = tabBar()->tabAt(pMouse->position().toPoint());
        // Returning true keeps the event from the tab bar, so a click on the plus tab adds a page
        // instead of selecting the plus page. A double click landing there is swallowed without
        // adding another. Clicks beside the tabs give index -1 and pass on.
        if (pMouse->button() == Qt::LeftButton && nIndex >= 0 && nIndex == count() - 1)
        {
            if (pEvent->type() == QEvent::MouseButtonPress)
                AddWaterMark();
            return true;
        }
        if (pEvent->type() == QEvent::MouseButtonDblClick && nIndex >= 0)
        {
            setCurrentIndex(nIndex);
            RenameActive();
            return true;
        }
    }
    return QTabWidget::eventFilter(pWatched, pEvent);
}

void CWaterMarkTabCtrl::ShowMenu(const QPoint& position)
{
    const int nIndex = tabBar()->tabAt(position);
    if (nIndex < 0 || nIndex + 1 >= count())
        return;
    // The menu commands work on the current tab, so the tab under the pointer has to be selected
    // first.
    setCurrentIndex(nIndex);
    QMenu menu(QStringLiteral("配置选项卡控制"), this);
    menu.setObjectName(QStringLiteral("371"));
    menu.addAction(QStringLiteral("新建(&N)"), this, &CWaterMarkTabCtrl::AddWaterMark)->setData(372);
    menu.addAction(QStringLiteral("删除(&D)"), this, &CWaterMarkTabCtrl::DeleteActive)->setData(373);
    menu.addAction(QStringLiteral("重命名(&E)"), this, &CWaterMarkTabCtrl::RenameActive)->setData(374);
    menu.exec(tabBar()->mapToGlobal(position));
}

CWaterMarkSettingsDlg::CWaterMarkSettingsDlg(const std::list<CWaterMarkConfig>& list, QWidget* pParent)
    : QDialog(pParent), m_list(list)
{
    setObjectName(QStringLiteral("457"));
    setWindowTitle(QStringLiteral("水印设置"));
    auto* pMain = new QVBoxLayout(this);
    m_pTabs = new CWaterMarkTabCtrl;
    for (const CWaterMarkConfig& record : m_list)
        m_pTabs->addTab(new CWaterMarkSetDlg(record), record.m_strConfigName);
    // Must be added after the records, since the tab control treats the last tab as the plus tab.
    // With an empty list it is the only one.
    m_pTabs->addTab(new CAddSetDlg, kPlusTab);
    m_pTabs->setCurrentIndex(0);
    pMain->addWidget(m_pTabs);
    auto* pButtons = new QDialogButtonBox;
    Named(pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), 1);
    Named(pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), 2);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CWaterMarkSettingsDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CWaterMarkSettingsDlg::reject);
    pMain->addWidget(pButtons);
}

// Rebuilds the list from the pages, so added, deleted and renamed watermarks all show up in it.
void CWaterMarkSettingsDlg::accept()
{
    m_list.clear();
    for (int i = 0; i + 1 < m_pTabs->count(); ++i)
    {
        auto* pPage = qobject_cast<CWaterMarkSetDlg*>(m_pTabs->widget(i));
        if (!pPage)
            continue;
        // Store has to run before the record is copied into the list, or the copy would hold the
        // values from before the edit. The name comes from the tab, the one place a rename
        // changes.
        pPage->Store();
        pPage->m_record.m_strConfigName = m_pTabs->tabText(i);
        m_list.push_back(pPage->m_record);
    }
    QDialog::accept();
}
