/*
 * Edits the print settings and the list of candidate papers, for one printer or for several.
 * LoadConfig picks the settings and the name they are saved under, LoadPage fills the chooser, the
 * members and the controls, and OnOK validates the texts and stores settings and papers together.
 * The chooser holds printer, paper, size and the current unit, and ShowChooser and ShowValues
 * redraw the fields from it. Gaps are kept in whole millimetres, sizes in tenths and margins as
 * doubles in millimetres. Check marks in the table reach the paper list only through WriteChecks,
 * which therefore runs before the list is edited or counted.
 */
#include "corvane/dialogs/output/PltSetDlg.h"

#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/dialogs/output/OutputUnits.h"
#include "corvane/dialogs/output/PageSetState.h"
#include "corvane/dialogs/output/PaperListDlg.h"
#include "corvane/dialogs/output/PrinterPaperQuery.h"
#include "corvane/dialogs/output/PrinterPropertiesDlg.h"
#include "corvane/dialogs/output/WaterMarkDlg.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>

using DialogControls::kPrintInsetFields;
using DialogControls::kPrintMarginFields;
using DialogControls::kSideTexts;
using DialogControls::MakeUpDown;
using DialogControls::Named;
using DialogControls::SetTextQuietly;

namespace
{
// A static inside a function is constructed at its first use, so an opener can be installed during
// program start regardless of the order in which other statics are built. It is empty until then.
CPltSetDlg::OutputSettingsOpener& OpenerSlot()
{
    static CPltSetDlg::OutputSettingsOpener opener;
    return opener;
}

// The margin ids go up in steps of three, leaving room for the label before and the unit after
// each. The inset ids follow no such step, so both are looked up by side.
const int kMarginIds[4] = {1183, 1186, 1189, 1192};
const int kInsetIds[4] = {1211, 1595, 1596, 1597};
} // namespace

// One opener serves all pages of this class. LoadPage decides from it whether the settings button
// is enabled, so it has to be installed before a page is loaded.
void CPltSetDlg::SetOutputSettingsOpener(OutputSettingsOpener opener)
{
    OpenerSlot() = std::move(opener);
}

// Builds the empty controls only; settings and printers are read in LoadPage.
CPltSetDlg::CPltSetDlg(const CSettingsPageHost* pHost, QWidget* pParent) : QWidget(pParent), m_pHost(pHost)
{
    setObjectName(QStringLiteral("1399"));
    BuildControls();
}

// Creates and connects the controls, with values left to LoadPage. Several controls share a place
// and are swapped later: ShowPrinterMode exchanges the printer fields and the table,
// ShowMarginEdits the margin and inset fields.
void CPltSetDlg::BuildControls()
{
    auto* pMain = new QVBoxLayout(this);
    auto* pTop = new QHBoxLayout;
    m_pMetric = Named(new QRadioButton(QStringLiteral("公制")), 1152);
    m_pImperial = Named(new QRadioButton(QStringLiteral("英制")), 1153);
    auto* pWaterMarks = Named(new QPushButton(QStringLiteral("打印底纹设置...")), 1274);
    pTop->addWidget(m_pMetric);
    pTop->addWidget(m_pImperial);
    pTop->addStretch();
    pTop->addWidget(pWaterMarks);
    pMain->addLayout(pTop);

    auto* pPrinterGroup = Named(new QGroupBox(QStringLiteral("打印机/绘图仪")), 1155);
    auto* pPrinterGrid = new QGridLayout(pPrinterGroup);
    m_pOnePrinter = Named(new QRadioButton(QStringLiteral("单台打印机")), 1156);
    m_pSeveralPrinters = Named(new QRadioButton(QStringLiteral("多台打印机")), 1157);
    auto* pModes = new QButtonGroup(this);
    pModes->addButton(m_pOnePrinter);
    pModes->addButton(m_pSeveralPrinters);
    pPrinterGrid->addWidget(m_pOnePrinter, 0, 0);
    pPrinterGrid->addWidget(m_pSeveralPrinters, 0, 1);
    auto* pNameLabel = Named(new QLabel(QStringLiteral("名称：")), 1158);
    m_pPrinters = Named(new QComboBox, 1159);
    m_pPrinters->setMinimumWidth(200);
    auto* pProperties = Named(new QPushButton(QStringLiteral("属性...")), 1160);
    auto* pPaperLabel = Named(new QLabel(QStringLiteral("纸张：")), 1161);
    m_pPapers = Named(new QComboBox, 1162);
    auto* pSizeLabel = Named(new QLabel(QStringLiteral("宽X长：")), 1163);
    m_pWidth = Named(new QLineEdit, 1164);
    auto* pTimes = Named(new QLabel(QStringLiteral("X")), 1165);
    m_pLength = Named(new QLineEdit, 1166);
    // The seven unit labels share one array: index 0 belongs to the paper size, 1 and 2 to the
    // gaps, 3 to 6 to the sides. ShowValues relabels them in one loop, so each entry must have
    // been created by the end of this method.
    m_pUnitLabels[0] = Named(new QLabel, 1167);
    m_pPicture = new QLabel;
    m_pPicture->setFixedSize(56, 56);
    pPrinterGrid->addWidget(pNameLabel, 1, 0);
    pPrinterGrid->addWidget(m_pPrinters, 1, 1, 1, 3);
    pPrinterGrid->addWidget(pProperties, 1, 4);
    pPrinterGrid->addWidget(pPaperLabel, 2, 0);
    pPrinterGrid->addWidget(m_pPapers, 2, 1, 1, 3);
    pPrinterGrid->addWidget(m_pPicture, 2, 4, 2, 1);
    pPrinterGrid->addWidget(pSizeLabel, 3, 0);
    pPrinterGrid->addWidget(m_pWidth, 3, 1);
    pPrinterGrid->addWidget(pTimes, 3, 2);
    pPrinterGrid->addWidget(m_pLength, 3, 3);
    pPrinterGrid->addWidget(m_pUnitLabels[0], 3, 4);
    // These are the controls ShowPrinterMode hides when several printers are chosen. A further
    // control for the single printer belongs in this list, or it stays visible beside the table.
    m_printerControls = {pNameLabel, m_pPrinters, pProperties, pPaperLabel, m_pPapers,
                         pSizeLabel, m_pWidth,    pTimes,      m_pLength,   m_pUnitLabels[0]};
    m_pList = Named(new QTableWidget(0, 5), 1168);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Turning off the edit triggers keeps the texts fixed, but the check boxes in column 0 still
    // react because their items are user checkable.
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->verticalHeader()->hide();
    m_pList->setMinimumWidth(420);
    // One part is 30 pixels, which gives columns of 30, 90, 90, 60 and 60.
    const int w = 420 / 14;
    const int kWidths[5] = {w, 3 * w, 3 * w, 2 * w, 2 * w};
    for (int i = 0; i < 5; ++i)
        m_pList->setColumnWidth(i, kWidths[i]);
    m_pListButton = Named(new QPushButton(QStringLiteral("打印机设置...")), 1169);
    pPrinterGrid->addWidget(m_pList, 4, 0, 1, 5);
    pPrinterGrid->addWidget(m_pListButton, 5, 4);
    pMain->addWidget(pPrinterGroup);

    auto* pPltRow = new QHBoxLayout;
    m_pPltFile = Named(new QCheckBox(QStringLiteral("生成PLT文件")), 1273);
    m_pPltSettings = Named(new QPushButton(QStringLiteral("PLT文件输出设置...")), 1170);
    pPltRow->addWidget(m_pPltFile);
    pPltRow->addWidget(m_pPltSettings);
    pPltRow->addStretch();
    pMain->addLayout(pPltRow);

    auto* pLayoutGroup = Named(new QGroupBox(QStringLiteral("排版选项")), 1171);
    auto* pLayoutGrid = new QGridLayout(pLayoutGroup);
    m_pAutoFit = Named(new QCheckBox(QStringLiteral("图纸超出纸张时自动缩小")), 1172);
    pLayoutGrid->addWidget(m_pAutoFit, 0, 0, 1, 9);
    const char* const kGapTexts[2] = {"图纸间水平间距：", "图纸间垂直间距："};
    const int kGapIds[2][3] = {{1175, 1176, 1177}, {1178, 1179, 1180}};
    // Index 0 is the horizontal gap and 1 the vertical one, here as in OnGapSpin, ShowValues and
    // OnOK.
    for (int g = 0; g < 2; ++g)
    {
        m_pGapEdits[g] = Named(new QLineEdit, kGapIds[g][0]);
        m_pGapSpins[g] = MakeUpDown(kGapIds[g][1]);
        m_pUnitLabels[1 + g] = Named(new QLabel, kGapIds[g][2]);
        pLayoutGrid->addWidget(new QLabel(QString::fromUtf8(kGapTexts[g])), 1 + g, 0, 1, 3);
        pLayoutGrid->addWidget(m_pGapEdits[g], 1 + g, 3, 1, 2);
        pLayoutGrid->addWidget(m_pGapSpins[g], 1 + g, 5);
        pLayoutGrid->addWidget(m_pUnitLabels[1 + g], 1 + g, 6);
        connect(m_pGapSpins[g], &QScrollBar::valueChanged, this, [this, g](int n) { OnGapSpin(g, n); });
        // A typed gap is taken as read and not limited here; OnOK brings it into 0 to 80 before
        // storing.
        connect(m_pGapEdits[g], &QLineEdit::editingFinished, this,
                [this, g] {
                    (g == 0 ? m_nHGap : m_nVGap) =
                        OutputUnits::ReadGap(m_pGapEdits[g]->text(), m_chooser.m_nUnitsSystem);
                });
    }
    m_pAdditional = Named(new QCheckBox, 1181);
    m_pMarginButton = Named(new QPushButton(QStringLiteral("附加页边距")), 1532);
    m_pDeflate = Named(new QCheckBox, 1055);
    m_pDeflateButton = Named(new QPushButton(QStringLiteral("图纸打印范围内缩")), 1056);
    // The two buttons act as tabs for the fields beneath them. ShowMarginEdits sets both states,
    // so one of them is down at a time.
    m_pMarginButton->setCheckable(true);
    m_pDeflateButton->setCheckable(true);
    pLayoutGrid->addWidget(m_pAdditional, 3, 0);
    pLayoutGrid->addWidget(m_pMarginButton, 3, 1, 1, 3);
    pLayoutGrid->addWidget(m_pDeflate, 3, 4);
    pLayoutGrid->addWidget(m_pDeflateButton, 3, 5, 1, 3);
    for (int i = 0; i < 4; ++i)
    {
        auto* pLabel = Named(new QLabel(QString::fromUtf8(kSideTexts[i])), 1182 + 3 * i);
        m_pMarginEdits[i] = Named(new QLineEdit, kMarginIds[i]);
        m_pInsetEdits[i] = Named(new QLineEdit, kInsetIds[i]);
        m_pUnitLabels[3 + i] = Named(new QLabel, 1184 + 3 * i);
        m_marginLabels << pLabel << m_pUnitLabels[3 + i];
        pLayoutGrid->addWidget(pLabel, 4, 3 * i);
        // Margin and inset edits of a side occupy the same grid cell. That works only while
        // ShowMarginEdits keeps one of the two hidden.
        pLayoutGrid->addWidget(m_pMarginEdits[i], 4, 3 * i + 1);
        pLayoutGrid->addWidget(m_pInsetEdits[i], 4, 3 * i + 1);
        pLayoutGrid->addWidget(m_pUnitLabels[3 + i], 4, 3 * i + 2);
        // Converts a text to millimetres in the unit shown at that moment, so 0.25 in inches
        // becomes 6.35. The lambda captures just the page and is copied into each connection, so
        // it may outlive this loop.
        const auto read = [this](QLineEdit* pEdit, double& dValue)
        {
            // What no length can be is not kept for the next display; OK refuses it.
            const double d = OutputUnits::TextToDouble(pEdit->text());
            if (std::isfinite(d))
                dValue = m_chooser.m_nUnitsSystem == OutputUnits::kMetric ? d : d * 25.4;
        };
        connect(m_pMarginEdits[i], &QLineEdit::editingFinished, this,
                [this, i, read] { read(m_pMarginEdits[i], m_dMargins[i]); });
        connect(m_pInsetEdits[i], &QLineEdit::editingFinished, this,
                [this, i, read] { read(m_pInsetEdits[i], m_dInsets[i]); });
    }
    pMain->addWidget(pLayoutGroup);

    auto* pLower = new QHBoxLayout;
    auto* pColorGroup = Named(new QGroupBox(QStringLiteral("色彩模式")), 1194);
    auto* pColorColumn = new QVBoxLayout(pColorGroup);
    // In the order of the colour modes, so a button's index is the mode it stands for.
    const char* const kColors[3] = {"黑白模式", "彩色模式", "灰度模式"};
    auto* pColorButtons = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i)
    {
        m_pColors[i] = Named(new QRadioButton(QString::fromUtf8(kColors[i])), 1195 + i);
        pColorButtons->addButton(m_pColors[i]);
        pColorColumn->addWidget(m_pColors[i]);
    }
    pLower->addWidget(pColorGroup);
    m_pQuality = new CQualityGroup(1198, 1200, &m_nPrecision);
    pLower->addWidget(m_pQuality);
    pMain->addLayout(pLower);

    m_pLineWidth = new CLineWidthGroup(1206, 1207, &m_nLineWithScale);
    pMain->addWidget(m_pLineWidth);

    // Clicks before loading are ignored, since the chooser has no settings yet and LoadPage will
    // set the unit itself. Captured by value below, because this local is gone when the click
    // comes.
    const auto units = [this](int nUnits)
    {
        if (!m_bPageLoaded)
            return;
        m_chooser.m_nUnitsSystem = nUnits;
        ShowValues();
    };
    connect(m_pMetric, &QRadioButton::clicked, this, [units] { units(OutputUnits::kMetric); });
    connect(m_pImperial, &QRadioButton::clicked, this, [units] { units(OutputUnits::kImperial); });
    connect(m_pOnePrinter, &QRadioButton::clicked, this, &CPltSetDlg::ShowPrinterMode);
    connect(m_pSeveralPrinters, &QRadioButton::clicked, this, &CPltSetDlg::ShowPrinterMode);
    // The chooser takes the new index first and ShowChooser then redraws from its state, so paper
    // and size fields follow the chosen printer.
    connect(m_pPrinters, &QComboBox::currentIndexChanged, this,
            [this](int n)
            {
                m_chooser.OnPrinterSelected(n);
                ShowChooser();
            });
    connect(m_pPapers, &QComboBox::currentIndexChanged, this,
            [this](int n)
            {
                m_chooser.OnPaperSelected(n);
                ShowChooser();
            });
    connect(pProperties, &QPushButton::clicked, this,
            [this]
            {
                CPrinterPropertiesDlg dlg(m_chooser, this);
                if (dlg.exec() == QDialog::Accepted)
                {
                    // The choice becomes the printer's default, as the driver's own dialog stores it.
                    CPrinterPaperQuery::SetDefaultPaper(m_chooser.m_strPrinterName, dlg.ChosenPaper());
                    // The chooser is told as well, so that the page shows the new paper at once
                    // and not just at the next load.
                    m_chooser.TakeDriverPaper(dlg.ChosenPaper());
                    ShowChooser();
                }
            });
    // The textEdited signal is emitted for typing but not for setText, so reformatting the size
    // does not bring up the message of OnSizeEdited.
    connect(m_pWidth, &QLineEdit::textEdited, this, [this] { OnSizeEdited(true); });
    connect(m_pLength, &QLineEdit::textEdited, this, [this] { OnSizeEdited(false); });
    // The size reaches the chooser when editing ends, which lets ShowValues convert it if the unit
    // is changed afterwards.
    connect(m_pWidth, &QLineEdit::editingFinished, this,
            [this]
            { m_chooser.m_nWidth = OutputUnits::ReadTenths(m_pWidth->text(), m_chooser.m_nUnitsSystem); });
    connect(m_pLength, &QLineEdit::editingFinished, this,
            [this]
            { m_chooser.m_nLength = OutputUnits::ReadTenths(m_pLength->text(), m_chooser.m_nUnitsSystem); });
    connect(m_pListButton, &QPushButton::clicked, this, &CPltSetDlg::EditPaperList);
    connect(m_pList, &QTableWidget::cellDoubleClicked, this, &CPltSetDlg::EditPaperList);
    // LoadPage disables the button when there is no opener; the test covers a click on a page that
    // has not been loaded.
    connect(m_pPltSettings, &QPushButton::clicked, this,
            [this]
            {
                if (OpenerSlot())
                    OpenerSlot()(this, m_config, MainUserPreference::m_nFileOutputTimeout);
            });
    // The labels and units serve margins and insets alike, so unticking the margins must not grey
    // them out while the insets are on show.
    connect(m_pAdditional, &QCheckBox::toggled, this,
            [this](bool b)
            {
                for (QWidget* p : m_marginLabels)
                    p->setEnabled(b || m_pDeflateButton->isChecked());
                for (QLineEdit* p : m_pMarginEdits)
                    p->setEnabled(b);
            });
    connect(m_pMarginButton, &QPushButton::clicked, this, [this] { ShowMarginEdits(true); });
    connect(m_pDeflateButton, &QPushButton::clicked, this, [this] { ShowMarginEdits(false); });
    connect(pWaterMarks, &QPushButton::clicked, this, &CPltSetDlg::OnWaterMarks);
}

// Runs once and also fixes m_strSetName, the name OnOK saves under: the industry of the task for a
// current project, the host's set otherwise. A page without a host returns early and needs no
// name, since OnOK saves a set only with a host.
void CPltSetDlg::LoadConfig()
{
    if (m_bConfigLoaded)
        return;
    m_bConfigLoaded = true;
    if (!m_pHost)
    {
        m_config = MainUserPreference::m_cPrintSettingConfig;
        return;
    }
    if (m_pHost->m_bCurrentProject)
    {
        // Without task settings m_config keeps its constructed values, but the set name is still
        // taken.
        if (m_pHost->m_pTaskPrint)
            m_config = *m_pHost->m_pTaskPrint;
        m_strSetName = m_pHost->m_strTaskIndustry;
    }
    else
    {
        m_config.Load(m_pHost->m_strSetName);
        m_strSetName = m_pHost->m_strSetName;
    }
    // The bundle gets the loaded settings right away, so it is filled even if this page is never
    // opened or confirmed.
    if (m_pHost->m_pBundlePrint)
        *m_pHost->m_pBundlePrint = m_config;
}

// Fills the page once. The order matters: the configuration first, then the chooser and members,
// then the controls, and last the mode, because the Show methods read what the earlier steps left
// behind.
void CPltSetDlg::LoadPage()
{
    if (m_bPageLoaded)
        return;
    LoadConfig();
    const CPrintSettingConfig& c = m_config;
    m_chooser.m_nUnitsSystem = c.m_nUnitsSystem ? OutputUnits::kMetric : OutputUnits::kImperial;
    m_chooser.m_strPrinterName = c.m_strPrinterName;
    m_chooser.m_nPaperSize = c.m_nPaperSize;
    // The shorter side becomes the width whatever way the paper was stored, so 2970 x 2100 loads
    // as 2100 x 2970. OnOK refuses a width greater than the length and would otherwise reject such
    // a size unchanged.
    m_chooser.m_nWidth = std::min(c.m_nPaperWidth, c.m_nPaperLength);
    m_chooser.m_nLength = std::max(c.m_nPaperWidth, c.m_nPaperLength);
    m_nHGap = c.m_nHGap;
    m_nVGap = c.m_nVGap;
    m_nLineWithScale = c.m_nLineWithScale;
    // The papers come from the same kind of source as the settings in LoadConfig, so the two
    // belong together.
    if (!m_pHost)
        m_papers = MainUserPreference::m_cCandidatePaperList;
    else if (m_pHost->m_bCurrentProject)
    {
        if (m_pHost->m_pTaskPapers)
            m_papers = *m_pHost->m_pTaskPapers;
    }
    else
        m_papers.Load(m_pHost->m_strSetName);
    for (int i = 0; i < 4; ++i)
    {
        // Tenths are turned into millimetres, so a stored 125 is held as 12.5.
        m_dMargins[i] = (c.*kPrintMarginFields[i]) / 10.0;
        m_dInsets[i] = (c.*kPrintInsetFields[i]) / 10.0;
    }
    m_pPltFile->setChecked(c.m_bPrintToPltFile != 0);
    m_pPltSettings->setEnabled(static_cast<bool>(OpenerSlot()));
    // Needs the unit, printer name, paper and size set above; ShowChooser then displays the
    // outcome.
    m_chooser.FillPrinterChooser();
    ShowChooser();
    {
        // Without the blockers setValue would run OnGapSpin, which writes the gap again and, in
        // inches, steps the text. The positions are limited to 0 to 80, and the last ones are
        // noted because OnGapSpin finds its direction by comparing with them.
        const QSignalBlocker b1(m_pGapSpins[0]), b2(m_pGapSpins[1]);
        m_pGapSpins[0]->setValue(std::clamp(m_nHGap, 0, 80));
        m_pGapSpins[1]->setValue(std::clamp(m_nVGap, 0, 80));
        m_nLastSpin[0] = m_pGapSpins[0]->value();
        m_nLastSpin[1] = m_pGapSpins[1]->value();
    }
    m_pAutoFit->setChecked(c.m_bAutoFit != 0);
    // A stored mode that is neither colour nor grey selects black and white, which keeps the index
    // within the three buttons.
    m_pColors[c.m_nColorMode == QvColorMode::Colour ? QvColorMode::Colour
              : c.m_nColorMode == QvColorMode::Grey ? QvColorMode::Grey
                                                    : QvColorMode::BlackWhite]
        ->setChecked(true);
    m_pLineWidth->ShowValue();
    // The quality group works on the address of m_nPrecision, so the member is set before the
    // group is told to show its value.
    m_nPrecision = c.m_nPrintPrecision;
    m_pQuality->ShowValue(c.m_nPrintQuality);
    m_pAdditional->setChecked(c.m_bAdditionalMargin != 0);
    // Follows the tick of m_pAdditional, since the enabled state of the margin fields depends on
    // it.
    ShowMarginEdits(true);
    m_pDeflate->setChecked(c.m_bDeflate != 0);
    m_pList->clearContents();
    // An empty list gets the chosen printer's paper as its only, ticked entry, so the table has a
    // row to start from. This has to come after the chooser is filled and before ShowValues builds
    // the rows.
    if (m_papers.GetSize() == 0)
    {
        CCandidatePaper paper;
        paper.m_strPrinter = m_chooser.m_strPrinterName;
        paper.m_strName = m_chooser.m_strPaperName;
        paper.m_nSizeId = m_chooser.m_nPaperSize;
        paper.m_nWidth = m_chooser.m_nWidth;
        paper.m_nLength = m_chooser.m_nLength;
        paper.m_bAvailable = 1;
        paper.m_nMediaType = CCandidatePaper::eRollPaper;
        m_papers.Add(paper);
    }
    (c.m_nUnitsSystem ? m_pMetric : m_pImperial)->setChecked(true);
    m_bPageLoaded = true;
    // Also fills the table through FillList, so the papers must be complete by now.
    ShowValues();
    (c.m_nPrinterOption ? m_pSeveralPrinters : m_pOnePrinter)->setChecked(true);
    // Called by hand because the mode buttons are connected to clicked, which setChecked does not
    // emit.
    ShowPrinterMode();
}

// Redraws what depends on the printer and paper. The size fields can be edited only when the
// chooser allows it, and their texts are set quietly so that the page does not take its own output
// for input.
void CPltSetDlg::ShowChooser()
{
    DialogControls::ShowChooser(m_chooser, m_pPrinters, m_pPapers);
    m_pWidth->setEnabled(m_chooser.m_bSizeEditable);
    m_pLength->setEnabled(m_chooser.m_bSizeEditable);
    SetTextQuietly(m_pWidth, OutputUnits::FormatTenths(m_chooser.m_nWidth, m_chooser.m_nUnitsSystem));
    SetTextQuietly(m_pLength, OutputUnits::FormatTenths(m_chooser.m_nLength, m_chooser.m_nUnitsSystem));
}

// Redraws each field that carries a unit from the stored values, after loading and after a change
// of unit. A width of 2540 tenths, for instance, is 254 mm or 10 inches, while the chooser's
// number stays the same.
void CPltSetDlg::ShowValues()
{
    const int u = m_chooser.m_nUnitsSystem;
    for (QLabel* pLabel : m_pUnitLabels)
        pLabel->setText(OutputUnits::UnitLabel(u));
    m_pQuality->ShowUnits(u);
    SetTextQuietly(m_pWidth, OutputUnits::FormatTenths(m_chooser.m_nWidth, u));
    SetTextQuietly(m_pLength, OutputUnits::FormatTenths(m_chooser.m_nLength, u));
    SetTextQuietly(m_pGapEdits[0], OutputUnits::FormatGap(m_nHGap, u));
    SetTextQuietly(m_pGapEdits[1], OutputUnits::FormatGap(m_nVGap, u));
    const double dFactor = u == OutputUnits::kMetric ? 1.0 : 1.0 / 25.4;
    for (int i = 0; i < 4; ++i)
    {
        SetTextQuietly(m_pMarginEdits[i], QString::asprintf("%.2f", m_dMargins[i] * dFactor));
        SetTextQuietly(m_pInsetEdits[i], QString::asprintf("%.2f", m_dInsets[i] * dFactor));
    }
    FillList();
}

// Rebuilds the table from m_papers with row i for entry i, the pairing WriteChecks relies on.
// Metric sizes are cut to whole millimetres and inches get two decimals: a width of 2159 shows as
// 215 or as 8.50.
void CPltSetDlg::FillList()
{
    const bool bMetric = m_chooser.m_nUnitsSystem == OutputUnits::kMetric;
    // The last two headings name the unit, so they are chosen anew each time.
    m_pList->setHorizontalHeaderLabels(
        {OutputStrings::Text(40043), OutputStrings::Text(40044), OutputStrings::Text(40045),
         OutputStrings::Text(bMetric ? 40046 : 40048), OutputStrings::Text(bMetric ? 40047 : 40049)});
    m_pList->setRowCount(m_papers.GetSize());
    for (int i = 0; i < m_papers.GetSize(); ++i)
    {
        const CCandidatePaper& paper = m_papers.GetAt(i);
        auto* pCheck = new QTableWidgetItem;
        pCheck->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        pCheck->setCheckState(paper.m_bAvailable ? Qt::Checked : Qt::Unchecked);
        // The table takes ownership of the item and deletes the one it replaces, so refilling
        // needs no clean-up.
        m_pList->setItem(i, 0, pCheck);
        const QString texts[4] = {paper.m_strPrinter, paper.m_strName,
                                  bMetric ? QString::asprintf("%d", paper.m_nWidth / 10)
                                          : QString::asprintf("%.2f", paper.m_nWidth / 254.0),
                                  bMetric ? QString::asprintf("%d", paper.m_nLength / 10)
                                          : QString::asprintf("%.2f", paper.m_nLength / 254.0)};
        for (int k = 0; k < 4; ++k)
        {
            auto* pItem = new QTableWidgetItem(texts[k]);
            pItem->setTextAlignment(Qt::AlignCenter);
            m_pList->setItem(i, k + 1, pItem);
        }
    }
}

// Carries the check marks back into the papers. It has to run before anything that reads
// m_bAvailable or rebuilds the rows, or the latest clicks are lost. The double bound covers a
// table and a list of different length.
void CPltSetDlg::WriteChecks()
{
    for (int i = 0; i < m_papers.GetSize() && i < m_pList->rowCount(); ++i)
        m_papers.GetAt(i).m_bAvailable = m_pList->item(i, 0)->checkState() == Qt::Checked ? 1 : 0;
}

// Switches between the single printer's fields and the table. Additional margins are offered for a
// single printer only; their tick is kept while disabled, so it is still there on the way back.
void CPltSetDlg::ShowPrinterMode()
{
    const bool bSeveral = m_pSeveralPrinters->isChecked();
    m_pList->setVisible(bSeveral);
    m_pListButton->setVisible(bSeveral);
    for (QWidget* p : m_printerControls)
        p->setVisible(!bSeveral);
    m_pPicture->setVisible(!bSeveral);
    m_pPicture->setPixmap(QIcon::fromTheme(QStringLiteral("printer")).pixmap(48, 48));
    m_pAdditional->setEnabled(!bSeveral);
    const bool bMargins = !bSeveral && m_pAdditional->isChecked();
    for (QLineEdit* p : m_pMarginEdits)
        p->setEnabled(bMargins);
    // The labels also stay enabled for the insets, which use the same ones.
    for (QWidget* p : m_marginLabels)
        p->setEnabled(bMargins || (!bSeveral && m_pDeflateButton->isChecked()));
}

// Swaps the margin and inset fields in their shared cells. A checkable button flips itself when
// clicked, so both states are set here; otherwise a second click on the pressed one would leave
// neither down.
void CPltSetDlg::ShowMarginEdits(bool bMargins)
{
    m_pMarginButton->setChecked(bMargins);
    m_pDeflateButton->setChecked(!bMargins);
    for (int i = 0; i < 4; ++i)
    {
        m_pMarginEdits[i]->setVisible(bMargins);
        // Margins can be typed only when their box is both ticked and enabled, which
        // ShowPrinterMode denies with several printers. The inset fields depend on neither.
        m_pMarginEdits[i]->setEnabled(bMargins && m_pAdditional->isChecked() && m_pAdditional->isEnabled());
        m_pInsetEdits[i]->setVisible(!bMargins);
        m_pInsetEdits[i]->setEnabled(!bMargins);
    }
    for (QWidget* p : m_marginLabels)
        p->setEnabled(!bMargins || m_pAdditional->isChecked());
}

// In metric the position is the gap itself. In inches it gives only the direction, taken from the
// last position: going from 12 to 13 is a step up, from 12 to 11 a step down.
void CPltSetDlg::OnGapSpin(int nWhich, int nPosition)
{
    const int nStep = nPosition >= m_nLastSpin[nWhich] ? 1 : -1;
    m_nLastSpin[nWhich] = nPosition;
    int& nGap = nWhich == 0 ? m_nHGap : m_nVGap;
    if (m_chooser.m_nUnitsSystem == OutputUnits::kMetric)
    {
        SetTextQuietly(m_pGapEdits[nWhich], QString::number(nPosition));
        nGap = nPosition;
        return;
    }
    // Inches step by a hundredth from the text shown before the step.
    double dBefore = OutputUnits::TextToDouble(m_pGapEdits[nWhich]->text());
    // A text that is no number counts as zero, so a step up from it gives 0.01.
    if (std::isnan(dBefore))
        dBefore = 0;
    // A hundredth of an inch is about a quarter of a millimetre, less than the whole millimetres
    // kept in the gap; stepping from the text keeps such small steps from vanishing. The upper end
    // of 3.15 inches is 80.01 mm and so matches the metric limit of 80.
    const double dValue = std::clamp(dBefore + nStep * 0.01, 0.0, 3.15);
    SetTextQuietly(m_pGapEdits[nWhich], QvNumber::FormatFixed(dValue, 2));
    nGap = QvNumber::ToInt(dValue * 25.4, 0);
}

// Runs at each keystroke and only warns. The text is left as typed, and OnOK makes the decisive
// checks on the size.
void CPltSetDlg::OnSizeEdited(bool bWidth)
{
    if (!OutputUnits::IsSizeText((bWidth ? m_pWidth : m_pLength)->text()))
        COutputMessage::Show(this, OutputStrings::Text(bWidth ? 40748 : 40747));
}

// The dialog works on the page's own list, so the check marks are written into it first. After
// acceptance the rows are rebuilt from the edited list.
void CPltSetDlg::EditPaperList()
{
    WriteChecks();
    CSetPageSizeDlg dlg(&m_papers, this);
    if (dlg.exec() == QDialog::Accepted)
        FillList();
}

// Hands copies to the dialog, so cancelling changes nothing; accepted marks go into m_config and
// are stored with the other settings by OnOK.
void CPltSetDlg::OnWaterMarks()
{
    std::list<CWaterMarkConfig> list;
    for (const CWaterMarkConfig* pItem : *m_config.GetWaterMarkList())
        list.push_back(*pItem);
    CWaterMarkSettingsDlg dlg(list, this);
    if (dlg.exec() == QDialog::Accepted)
        m_config.SetWaterMarkConfigs(dlg.m_list);
}

// Checks the printer, the size, the margins and then the ticked papers, and stores only when all
// of them pass. eStopped means that something has to be corrected, eCancelled that the user
// accepted leaving without a ticked paper. A page that was never loaded confirms without storing.
CPltSetDlg::EResult CPltSetDlg::OnOK()
{
    if (!m_bPageLoaded)
        return eConfirmed;
    const int u = m_chooser.m_nUnitsSystem;
    const bool bOnePrinter = m_pOnePrinter->isChecked();
    // Taken from the texts and not from the chooser, so that what is on screen is what gets
    // checked and stored.
    const int nWidth = OutputUnits::ReadTenths(m_pWidth->text(), u);
    const int nLength = OutputUnits::ReadTenths(m_pLength->text(), u);
    // A printer listed when the page loaded that the spooler no longer knows cannot take the settings.
    if (bOnePrinter && !m_chooser.m_strPrinterName.isEmpty() &&
        m_chooser.m_listedPrinters.contains(m_chooser.m_strPrinterName) &&
        !CPrinterPaperQuery::PrinterExists(m_chooser.m_strPrinterName))
    {
        COutputMessage::Show(this, OutputStrings::Text(OutputStrings::kPrinterGone)
                                       .replace(QStringLiteral("%s"), m_chooser.m_strPrinterName));
        return eStopped;
    }
    int nMessage = 0;
    if (m_chooser.m_nPaperSize == CPrinterPaperQuery::kCustomPaper)
    {
        // The limits come in millimetres and in either order, so the smaller maximum is applied to
        // the width and the larger to the length. With maxima of 914 and 610 the width may reach
        // 6100 tenths and the length 9140.
        double dMinW = 0, dMaxW = 0, dMinL = 0, dMaxL = 0;
        CPrinterPaperQuery::GetCustomPaperRange(m_chooser.m_strPrinterName, dMinW, dMaxW, dMinL, dMaxL);
        if (nWidth > static_cast<int>(std::min(dMaxW, dMaxL) * 10))
            nMessage = 40749;
        else if (nLength > static_cast<int>(std::max(dMaxW, dMaxL) * 10))
            nMessage = 40750;
    }
    // Only the first problem is reported: no width, no length, then a width beyond the length. An
    // exceeded custom limit found above takes precedence.
    if (nMessage == 0)
        nMessage = nWidth == 0 ? 40751 : nLength == 0 ? 40752 : nWidth > nLength ? 40753 : 0;
    int nMargins[4] = {}, nInsets[4] = {};
    bool bMarginsRead = true;
    for (int i = 0; i < 4; ++i)
    {
        // The flag stands last so that a failed side does not keep the later ones from being read.
        bMarginsRead = OutputUnits::ReadMillimetreMarginTenths(m_pMarginEdits[i]->text(), u, nMargins[i]) &&
                       OutputUnits::ReadMillimetreMarginTenths(m_pInsetEdits[i]->text(), u, nInsets[i]) &&
                       bMarginsRead;
    }
    // Margins that leave nothing of the paper to print on are refused before anything is stored, and so
    // are margins beyond any stored value, whether they are on or not.
    const auto tooLarge = [nWidth, nLength](const int m[4])
    {
        // The sides are in the order top, bottom, left, right. On paper 2100 wide, left 1000 and
        // right 1100 add up to 2100 and are refused, because nothing would remain. The sum is
        // widened to 64 bits so that it cannot overflow.
        return int64_t{m[2]} + m[3] >= nWidth || int64_t{m[0]} + m[1] >= nLength || m[0] < 0 || m[1] < 0 ||
               m[2] < 0 || m[3] < 0;
    };
    // A problem with the size is reported before one with the margins. Whether margins fit the
    // paper matters only for a single printer and only for a ticked option, whereas a text that
    // cannot be read is refused in any mode.
    if (nMessage == 0 &&
        (!bMarginsRead || (bOnePrinter && ((m_pAdditional->isChecked() && tooLarge(nMargins)) ||
                                           (m_pDeflate->isChecked() && tooLarge(nInsets))))))
        nMessage = OutputStrings::kMarginsTooLarge;
    if (nMessage != 0)
    {
        COutputMessage::Show(this, OutputStrings::Text(nMessage));
        return eStopped;
    }

    // Brings the marks on screen into the list, so that the count below sees the latest clicks.
    WriteChecks();
    int nChecked = 0;
    for (int i = 0; i < m_papers.GetSize(); ++i)
        nChecked += m_papers.GetAt(i).m_bAvailable ? 1 : 0;
    if (nChecked == 0)
    {
        // The count applies in either printer mode. Whatever the answer, no settings are stored:
        // OK gives up the dialog and Cancel returns to the page.
        const int nAnswer = COutputMessage::Show(this, OutputStrings::Text(40056), COutputMessage::eOkCancel);
        return nAnswer == COutputMessage::eAnswerOk ? eCancelled : eStopped;
    }

    // All refusals lie behind this point, so the configuration is changed as a whole or not at
    // all.
    CPrintSettingConfig& c = m_config;
    c.m_nMediaType = 1;
    // Read from the texts again and limited here, so a typed gap of 95 mm is stored as 80.
    c.m_nHGap = std::clamp(OutputUnits::ReadGap(m_pGapEdits[0]->text(), u), 0, 80);
    c.m_nVGap = std::clamp(OutputUnits::ReadGap(m_pGapEdits[1]->text(), u), 0, 80);
    c.m_nUnitsSystem = u == OutputUnits::kMetric ? 1 : 0;
    c.m_bPrintToPltFile = m_pPltFile->isChecked() ? 1 : 0;
    c.m_nPrinterOption = bOnePrinter ? 0 : 1;
    c.m_strPrinterName = m_chooser.m_strPrinterName;
    c.m_nPaperSize = static_cast<uint16_t>(m_chooser.m_nPaperSize);
    c.m_nPaperWidth = nWidth;
    c.m_nPaperLength = nLength;
    c.m_nColorMode = m_pColors[QvColorMode::Colour]->isChecked() ? QvColorMode::Colour
                     : m_pColors[QvColorMode::Grey]->isChecked() ? QvColorMode::Grey
                                                                 : QvColorMode::BlackWhite;
    c.m_nLineWithScale = m_nLineWithScale;
    c.m_nPrintQuality = m_pQuality->GetQuality(c.m_nPrintQuality);
    c.m_nPrintPrecision = m_nPrecision;
    c.m_bAutoFit = m_pAutoFit->isChecked() ? 1 : 0;
    c.m_bAdditionalMargin = m_pAdditional->isChecked() ? 1 : 0;
    c.m_bDeflate = m_pDeflate->isChecked() ? 1 : 0;
    for (int i = 0; i < 4; ++i)
    {
        // Margins and insets are stored even when their boxes are unticked, so the numbers are
        // there when the option is switched on again.
        c.*kPrintMarginFields[i] = nMargins[i];
        c.*kPrintInsetFields[i] = nInsets[i];
    }
    // Settings and papers go to the same place. The bundle is used only if it can take both;
    // otherwise both are saved under the name LoadConfig found.
    if (m_pHost && m_pHost->m_bKeepInBundle && m_pHost->m_pBundlePrint && m_pHost->m_pBundlePapers)
    {
        *m_pHost->m_pBundlePrint = c;
        *m_pHost->m_pBundlePapers = m_papers;
    }
    else if (m_pHost)
    {
        c.Save(m_strSetName);
        m_papers.Save(m_strSetName);
    }
    // The defaults are updated in each case, with or without a host, and a page without a host
    // loads from them.
    MainUserPreference::m_cPrintSettingConfig = c;
    MainUserPreference::m_cCandidatePaperList = m_papers;
    return eConfirmed;
}
