/*
 * Runs the modal page setup dialog over m_state, which holds the values being edited. The
 * constructor builds and connects the controls, then LoadControls loads that state and shows it;
 * after that the signal handlers write into its fields. Printer, paper and size go through
 * m_state.m_chooser, and ShowChooser redraws what depends on them. Stored lengths stay metric
 * whatever is displayed, so ShowValues and ReadEdits translate in the two directions when the
 * units change. On OK, accept checks the log location, reads the texts and closes the dialog once
 * m_state.Apply returns 0.
 */
#include "corvane/dialogs/output/PageSetDlg.h"
#include "corvane/dialogs/output/PrinterPaperQuery.h"

#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/dialogs/output/OutputUnits.h"
#include "corvane/dialogs/output/PrinterPropertiesDlg.h"
#include "corvane/shell/LanguageResources.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/settings/RegistryPreference.h"
#include "platform/logdb/LogDb.h"
#include "resources/TextIds.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

using namespace DialogControls;

namespace
{
// The four tables share one order of sides with kSideTexts, kPrintMarginFields and
// kPrintInsetFields: index i ties a label, its edit and the stored field together. Reordering one
// of them alone would store a margin under the wrong side.
const int kMarginIds[4] = {1183, 1186, 1189, 1192};
const int kMarginLabelIds[4] = {1533, 1534, 1535, 1536};
const int kDeflateIds[4] = {1599, 1354, 1600, 1601};
const int kDeflateLabelIds[4] = {1602, 1603, 1604, 1605};
} // namespace

CPageSetDlg::CPageSetDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("1617"));
    setWindowTitle(QStringLiteral("排版打印设置"));
    BuildControls();
    // The connections already exist here, so a value shown by LoadControls could come back as if
    // the user had entered it. That is why it uses quiet setters and signal blockers.
    LoadControls();
}

// Widgets are created without a parent; the layouts hand them to the dialog or to their group box,
// which then owns them. The connections come last, when the members that the handlers use have
// been set.
void CPageSetDlg::BuildControls()
{
    // Two columns: the dialog grew too tall for a 768-pixel screen as one.
    auto* pOuter = new QVBoxLayout(this);
    auto* pColumns = new QHBoxLayout;
    auto* pMain = new QVBoxLayout;
    auto* pRight = new QVBoxLayout;
    pColumns->addLayout(pMain);
    pColumns->addLayout(pRight);
    pOuter->addLayout(pColumns);

    auto* pUnits = new QHBoxLayout;
    // These two have no button group: they are the only radio buttons parented directly to the
    // dialog, and Qt makes sibling radio buttons exclusive. Another radio button placed straight
    // in the dialog would join them.
    m_pMetric = Named(new QRadioButton(QStringLiteral("公制")), 1152);
    m_pImperial = Named(new QRadioButton(QStringLiteral("英制")), 1153);
    pUnits->addWidget(m_pMetric);
    pUnits->addWidget(m_pImperial);
    pUnits->addStretch();
    pMain->addLayout(pUnits);

    // What the print command makes of the task: the task type, with PLT files as a way of printing.
    auto* pKindGroup = new QGroupBox(QStringLiteral("输出方式"));
    pKindGroup->setObjectName(QStringLiteral("OutputKind"));
    auto* pKindRow = new QHBoxLayout(pKindGroup);
    // The index is the meaning: 0 printer, 1 PLT, 2 PDF. The click handler at the end of this
    // method and LoadControls both count on this order.
    const char* const kKinds[3] = {"打印到打印机", "输出PLT文件", "输出PDF文件"};
    const char* const kKindNames[3] = {"OutputToPrinter", "OutputToPlt", "OutputToPdf"};
    auto* pKindButtons = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i)
    {
        m_pKinds[i] = new QRadioButton(QString::fromUtf8(kKinds[i]));
        m_pKinds[i]->setObjectName(QString::fromLatin1(kKindNames[i]));
        pKindButtons->addButton(m_pKinds[i]);
        pKindRow->addWidget(m_pKinds[i]);
    }
    pKindRow->addStretch();
    pMain->addWidget(pKindGroup);

    auto* pPrinterGroup = Named(new QGroupBox(QStringLiteral("打印机")), 1155);
    auto* pPrinterGrid = new QGridLayout(pPrinterGroup);
    m_pPrinters = Named(new QComboBox, 1159);
    m_pPrinters->setMinimumWidth(220);
    auto* pProperties = Named(new QPushButton(QStringLiteral("属性...")), 1160);
    m_pPapers = Named(new QComboBox, 1162);
    m_pSheet = Named(new QRadioButton(QStringLiteral("单页纸")), 1136);
    m_pRoll = Named(new QRadioButton(QStringLiteral("卷筒纸")), 1135);
    m_pPicture = new QLabel;
    m_pPicture->setFixedSize(64, 64);
    m_pPicture->setAlignment(Qt::AlignCenter);
    m_pWidth = Named(new QLineEdit, 1164);
    m_pLength = Named(new QLineEdit, 1166);
    m_pSizeUnit = Named(new QLabel, 1167);
    auto* pMediaButtons = new QButtonGroup(this);
    pMediaButtons->addButton(m_pSheet);
    pMediaButtons->addButton(m_pRoll);
    pPrinterGrid->addWidget(new QLabel(QStringLiteral("名称：")), 0, 0);
    pPrinterGrid->addWidget(m_pPrinters, 0, 1, 1, 3);
    pPrinterGrid->addWidget(pProperties, 0, 4);
    pPrinterGrid->addWidget(new QLabel(QStringLiteral("纸张：")), 1, 0);
    pPrinterGrid->addWidget(m_pPapers, 1, 1, 1, 3);
    pPrinterGrid->addWidget(m_pSheet, 2, 1);
    pPrinterGrid->addWidget(m_pRoll, 3, 1);
    pPrinterGrid->addWidget(m_pPicture, 2, 2, 2, 3);
    pPrinterGrid->addWidget(new QLabel(QStringLiteral("宽X长：")), 4, 0);
    pPrinterGrid->addWidget(m_pWidth, 4, 1);
    pPrinterGrid->addWidget(m_pLength, 4, 2);
    pPrinterGrid->addWidget(m_pSizeUnit, 4, 3);
    m_pSpreadQueues = new QListWidget;
    m_pSpreadQueues->setObjectName(QStringLiteral("SpreadQueues"));
    // Limits the list to about five lines of text, so a long list of queues scrolls instead of
    // stretching the column.
    m_pSpreadQueues->setMaximumHeight(m_pSpreadQueues->fontMetrics().height() * 5);
    pPrinterGrid->addWidget(new QLabel(LoadResString(IDS_SPREAD_QUEUES)), 5, 0, 1, 5);
    pPrinterGrid->addWidget(m_pSpreadQueues, 6, 0, 1, 5);
    pMain->addWidget(pPrinterGroup);

    auto* pDuplicateGroup = Named(new QGroupBox(QStringLiteral("文件重复选项")), 1184);
    auto* pDuplicateRow = new QHBoxLayout(pDuplicateGroup);
    m_pForbidDuplicate = Named(new QCheckBox(QStringLiteral("发票禁止重复")), 1182);
    m_pWarnDuplicate = Named(new QCheckBox(QStringLiteral("发票重复警告")), 1185);
    pDuplicateRow->addWidget(m_pForbidDuplicate);
    pDuplicateRow->addWidget(m_pWarnDuplicate);
    pMain->addWidget(pDuplicateGroup);

    // Where the print log, its duplicate checks and statistics live: the user's own file, or a server that
    // the office's machines share.
    auto* pLogGroup = Named(new QGroupBox(QStringLiteral("打印日志")), 1390);
    auto* pLogGrid = new QGridLayout(pLogGroup);
    m_pOwnLog = Named(new QRadioButton(QStringLiteral("本机日志")), 1391);
    m_pServerLog = Named(new QRadioButton(QStringLiteral("服务器日志（PostgreSQL）：")), 1392);
    m_pLogLocation = Named(new QLineEdit, 1393);
    m_pLogLocation->setPlaceholderText(QStringLiteral("postgresql://用户@服务器/数据库"));
    pLogGrid->addWidget(m_pOwnLog, 0, 0);
    pLogGrid->addWidget(m_pServerLog, 1, 0);
    pLogGrid->addWidget(m_pLogLocation, 1, 1);
    pMain->addStretch();

    auto* pLayoutGroup = Named(new QGroupBox(QStringLiteral("排版选项")), 1171);
    auto* pLayoutGrid = new QGridLayout(pLayoutGroup);
    m_pAutoFit = Named(new QCheckBox(QStringLiteral("发票超出纸张时自动缩小")), 1172);
    pLayoutGrid->addWidget(m_pAutoFit, 0, 0, 1, 8);
    m_pHGap = Named(new QLineEdit, 1175);
    m_pHSpin = MakeUpDown(1176);
    m_pHGapUnit = Named(new QLabel, 1177);
    m_pVGap = Named(new QLineEdit, 1178);
    m_pVSpin = MakeUpDown(1179);
    m_pVGapUnit = Named(new QLabel, 1180);
    pLayoutGrid->addWidget(new QLabel(QStringLiteral("发票间水平间距：")), 1, 0, 1, 2);
    pLayoutGrid->addWidget(m_pHGap, 1, 2);
    pLayoutGrid->addWidget(m_pHSpin, 1, 3);
    pLayoutGrid->addWidget(m_pHGapUnit, 1, 4);
    pLayoutGrid->addWidget(new QLabel(QStringLiteral("发票间垂直间距：")), 2, 0, 1, 2);
    pLayoutGrid->addWidget(m_pVGap, 2, 2);
    pLayoutGrid->addWidget(m_pVSpin, 2, 3);
    pLayoutGrid->addWidget(m_pVGapUnit, 2, 4);
    m_pAdditional = Named(new QCheckBox(QStringLiteral("附加页边距(mm)")), 1181);
    m_pDeflate = Named(new QCheckBox(QStringLiteral("发票打印范围内缩(mm)")), 1038);
    pLayoutGrid->addWidget(m_pAdditional, 3, 0, 1, 8);
    pLayoutGrid->addWidget(m_pDeflate, 5, 0, 1, 8);
    // Side i takes two grid columns, its label in 2 * i and its edit in 2 * i + 1, so side 2 sits
    // in columns 4 and 5. Four sides fill eight columns, which is the span of the check boxes
    // above them. Margins use row 4 and insets row 6, each below its own check box.
    for (int i = 0; i < 4; ++i)
    {
        m_pMarginLabels[i] = Named(new QLabel(QString::fromUtf8(kSideTexts[i])), kMarginLabelIds[i]);
        m_pMargins[i] = Named(new QLineEdit, kMarginIds[i]);
        m_pDeflateLabels[i] = Named(new QLabel(QString::fromUtf8(kSideTexts[i])), kDeflateLabelIds[i]);
        m_pDeflates[i] = Named(new QLineEdit, kDeflateIds[i]);
        pLayoutGrid->addWidget(m_pMarginLabels[i], 4, 2 * i);
        pLayoutGrid->addWidget(m_pMargins[i], 4, 2 * i + 1);
        pLayoutGrid->addWidget(m_pDeflateLabels[i], 6, 2 * i);
        pLayoutGrid->addWidget(m_pDeflates[i], 6, 2 * i + 1);
    }
    pRight->addWidget(pLayoutGroup);

    auto* pCutGroup = new QGroupBox(LoadResString(IDS_CUT_GUIDES));
    pCutGroup->setObjectName(QStringLiteral("CutGuides"));
    auto* pCutRow = new QHBoxLayout(pCutGroup);
    m_pCutLines = new QComboBox;
    m_pCutLines->setObjectName(QStringLiteral("CutLines"));
    // In the order of the stored values, so an item's index is the value it stands for.
    for (int nId : {IDS_CUT_LINES_OFF, IDS_CUT_LINES_DASHED, IDS_CUT_LINES_MARKS})
        m_pCutLines->addItem(LoadResString(nId));
    m_pCutOrder = new QCheckBox(LoadResString(IDS_CUT_ORDER));
    m_pCutOrder->setObjectName(QStringLiteral("CutOrder"));
    m_pStackOrder = new QCheckBox(LoadResString(IDS_STACK_ORDER));
    m_pStackOrder->setObjectName(QStringLiteral("StackOrder"));
    m_pDuplex = new QComboBox;
    m_pDuplex->setObjectName(QStringLiteral("Duplex"));
    // The index is the stored value here too. "Off" has to stay first, because the code tests
    // m_nDuplex against 0 to decide whether blank backs can be chosen.
    for (int nId : {IDS_DUPLEX_OFF, IDS_DUPLEX_LONG, IDS_DUPLEX_SHORT})
        m_pDuplex->addItem(LoadResString(nId));
    m_pBlankBacks = new QCheckBox(LoadResString(IDS_BLANK_BACKS));
    m_pBlankBacks->setObjectName(QStringLiteral("BlankBacks"));
    auto* pCutGrid = new QGridLayout;
    pCutGrid->addWidget(m_pCutLines, 0, 0);
    pCutGrid->addWidget(m_pCutOrder, 0, 1);
    pCutGrid->addWidget(m_pStackOrder, 0, 2);
    pCutGrid->addWidget(m_pDuplex, 1, 0);
    pCutGrid->addWidget(m_pBlankBacks, 1, 1, 1, 2);
    m_pSummarySheet = new QCheckBox(LoadResString(IDS_SUMMARY_SHEET));
    m_pSummarySheet->setObjectName(QStringLiteral("SummarySheet"));
    pCutGrid->addWidget(m_pSummarySheet, 2, 0, 1, 3);
    pCutRow->addLayout(pCutGrid);
    pCutRow->addStretch();
    pRight->addWidget(pCutGroup);

    auto* pLower = new QHBoxLayout;
    // The group receives the address of the stored precision, not a copy. m_state is a member of
    // the dialog, so the address holds while the dialog is in use.
    m_pQuality = new CQualityGroup(1199, 1200, &m_state.m_cPrintSettingConfig.m_nPrintPrecision);
    pLower->addWidget(m_pQuality);

    auto* pColorGroup = Named(new QGroupBox(QStringLiteral("色彩模式")), 1256);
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
    pRight->addLayout(pLower);

    // This group too works on the stored field through its address. The index count() - 1 used
    // below is that of the stretch that ends the left column, so the group lands above the
    // stretch; a widget added after the stretch would upset this.
    m_pLineWidth = new CLineWidthGroup(1268, 1207, &m_state.m_cPrintSettingConfig.m_nLineWithScale);
    // Below the printer on the left, which is the shorter column.
    pMain->insertWidget(pMain->count() - 1, m_pLineWidth);

    auto* pButtons = new QDialogButtonBox;
    auto* pOk = Named(pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole), 1);
    auto* pCancel = Named(pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), 2);
    // Enter accepts the dialog wherever the focus is: no other button takes Enter for itself.
    pProperties->setAutoDefault(false);
    pCancel->setAutoDefault(false);
    pOk->setDefault(true);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CPageSetDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CPageSetDlg::reject);
    // The log group is built among the left column's groups but placed here, at the bottom of the
    // right column.
    pRight->addWidget(pLogGroup);
    pRight->addStretch();
    pOuter->addWidget(pButtons);

    // The lambdas below capture c by reference, which binds them to the settings inside m_state
    // and not to this local name, so they remain valid after the method returns. Were c a local
    // copy, they would be left dangling.
    CPrintSettingConfig& c = m_state.m_cPrintSettingConfig;
    // Radio buttons that act on the settings use clicked, which setChecked does not emit.
    // LoadControls can therefore check them without starting a unit conversion or rewriting the
    // stored choice.
    connect(m_pMetric, &QRadioButton::clicked, this, [this] { OnUnits(OutputUnits::kMetric); });
    connect(m_pImperial, &QRadioButton::clicked, this, [this] { OnUnits(OutputUnits::kImperial); });
    connect(m_pPrinters, &QComboBox::currentIndexChanged, this, &CPageSetDlg::OnPrinterSelected);
    connect(m_pPapers, &QComboBox::currentIndexChanged, this, &CPageSetDlg::OnPaperSelected);
    connect(pProperties, &QPushButton::clicked, this, &CPageSetDlg::OnPrinterProperties);
    connect(m_pSpreadQueues, &QListWidget::itemChanged, this, &CPageSetDlg::OnSpreadQueueChanged);
    connect(m_pSheet, &QRadioButton::clicked, this,
            [this, &c]
            {
                // 1 stands for single sheets and 0 for a roll; LoadControls and UpdatePicture
                // treat a value other than 0 as sheets.
                c.m_nMediaType = 1;
                UpdatePicture();
            });
    connect(m_pRoll, &QRadioButton::clicked, this,
            [this, &c]
            {
                c.m_nMediaType = 0;
                UpdatePicture();
            });
    // textEdited comes from the user's typing and not from setText, so the sizes written by
    // ShowChooser and ShowValues do not return through OnSizeEdited.
    connect(m_pWidth, &QLineEdit::textEdited, this, [this] { OnSizeEdited(m_pWidth, true); });
    connect(m_pLength, &QLineEdit::textEdited, this, [this] { OnSizeEdited(m_pLength, false); });
    connect(m_pForbidDuplicate, &QCheckBox::toggled, this,
            [this](bool b)
            {
                // Bit 1 forbids duplicates and bit 2 warns of them. They are independent: with
                // both set the option is 3, and clearing this box leaves 2.
                m_state.m_nFileRehandleOption =
                    b ? m_state.m_nFileRehandleOption | 1 : m_state.m_nFileRehandleOption & ~1;
            });
    connect(m_pWarnDuplicate, &QCheckBox::toggled, this,
            [this](bool b)
            {
                m_state.m_nFileRehandleOption =
                    b ? m_state.m_nFileRehandleOption | 2 : m_state.m_nFileRehandleOption & ~2;
            });
    connect(m_pServerLog, &QRadioButton::toggled, m_pLogLocation, &QLineEdit::setEnabled);
    connect(m_pAutoFit, &QCheckBox::toggled, this, [&c](bool b) { c.m_bAutoFit = b ? 1 : 0; });
    // The combo box reports -1 when it has no current item; that is stored as 0, lines off.
    connect(m_pCutLines, &QComboBox::currentIndexChanged, this, [&c](int n) { c.m_nCutLines = std::max(n, 0); });
    connect(m_pCutOrder, &QCheckBox::toggled, this, [&c](bool b) { c.m_bCutOrder = b ? 1 : 0; });
    connect(m_pStackOrder, &QCheckBox::toggled, this, [&c](bool b) { c.m_bStackOrder = b ? 1 : 0; });
    connect(m_pDuplex, &QComboBox::currentIndexChanged, this,
            [this, &c](int n)
            {
                c.m_nDuplex = std::max(n, 0);
                // Without duplex the box is greyed, but m_bBlankBacks keeps its value and counts
                // again when duplex is turned back on.
                m_pBlankBacks->setEnabled(c.m_nDuplex != 0);
            });
    connect(m_pBlankBacks, &QCheckBox::toggled, this, [&c](bool b) { c.m_bBlankBacks = b ? 1 : 0; });
    connect(m_pSummarySheet, &QCheckBox::toggled, this, [&c](bool b) { c.m_bSummarySheet = b ? 1 : 0; });
    connect(m_pHSpin, &QScrollBar::valueChanged, this,
            [this](int n) { SetTextQuietly(m_pHGap, QString::number(n)); });
    connect(m_pVSpin, &QScrollBar::valueChanged, this,
            [this](int n) { SetTextQuietly(m_pVGap, QString::number(n)); });
    connect(m_pAdditional, &QCheckBox::toggled, this,
            [this, &c](bool b)
            {
                c.m_bAdditionalMargin = b ? 1 : 0;
                EnableMarginEdits();
            });
    connect(m_pDeflate, &QCheckBox::toggled, this,
            [this, &c](bool b)
            {
                c.m_bDeflate = b ? 1 : 0;
                EnableMarginEdits();
            });
    for (int i = 0; i < 4; ++i)
    {
        // A margin that no number of tenths holds keeps the value before it; OK then refuses the text.
        connect(m_pMargins[i], &QLineEdit::editingFinished, this,
                [this, i, &c] {
                    // kPrintMarginFields holds pointers to members, so the expression names the
                    // stored int that the reader fills. With metric units "12.5" stores 125; with
                    // inches "0.5" stores 127.
                    OutputUnits::ReadMarginTenths(m_pMargins[i]->text(), c.m_nUnitsSystem,
                                                  c.*kPrintMarginFields[i]);
                });
        connect(m_pDeflates[i], &QLineEdit::editingFinished, this,
                [this, i, &c] {
                    OutputUnits::ReadMarginTenths(m_pDeflates[i]->text(), c.m_nUnitsSystem,
                                                  c.*kPrintInsetFields[i]);
                });
    }
    connect(m_pQuality->m_pQuality, &QComboBox::currentIndexChanged, this,
            [&c](int n)
            {
                // An index of -1 leaves the stored quality as it was, unlike the cut line and
                // duplex boxes, which fall back to 0.
                if (n >= 0)
                    c.m_nPrintQuality = n;
            });
    for (int i = 0; i < 3; ++i)
        connect(m_pColors[i], &QRadioButton::clicked, this, [this, i] { m_state.ChosenColorMode() = i; });
    for (int i = 0; i < 3; ++i)
        connect(m_pKinds[i], &QRadioButton::clicked, this,
                [this, &c, i]
                {
                    // Two fields express the three kinds: a PLT file is a Printer task with
                    // m_bPrintToPltFile set, and choosing PDF clears that flag. ShowColorMode
                    // comes after both assignments, so it asks m_state for the colour mode with
                    // the new kind in place.
                    m_state.m_nTaskType = i == 2 ? QvOutputKind::Pdf : QvOutputKind::Printer;
                    c.m_bPrintToPltFile = i == 1 ? 1 : 0;
                    ShowColorMode();
                    // Spreading over several queues applies to printing on a printer; the ticks
                    // are kept while the list is disabled.
                    m_pSpreadQueues->setEnabled(i == 0);
                });
}

void CPageSetDlg::ShowColorMode()
{
    const int nMode = m_state.ChosenColorMode();
    // A stored mode that is neither colour nor grey shows as black and white, which also keeps a
    // strange value from indexing past m_pColors. The stored mode itself does not change until a
    // button is clicked.
    m_pColors[nMode == QvColorMode::Colour ? QvColorMode::Colour
              : nMode == QvColorMode::Grey ? QvColorMode::Grey
                                           : QvColorMode::BlackWhite]
        ->setChecked(true);
}

void CPageSetDlg::LoadControls()
{
    CPrintSettingConfig& c = m_state.m_cPrintSettingConfig;
    SetCheckedQuietly(m_pForbidDuplicate, m_state.m_nFileRehandleOption & 1);
    SetCheckedQuietly(m_pWarnDuplicate, m_state.m_nFileRehandleOption & 2);
    (m_state.m_strPrintLogLocation.isEmpty() ? m_pOwnLog : m_pServerLog)->setChecked(true);
    m_pLogLocation->setText(m_state.m_strPrintLogLocation);
    // Needed besides the connection to toggled, which reports changes only. With the local log,
    // the server button stays unchecked from its creation, no signal comes, and the edit would
    // remain enabled.
    m_pLogLocation->setEnabled(m_pServerLog->isChecked());
    // ShowChooser and the settings read below come after Load, so the controls show what it left
    // in m_state.
    m_state.Load();
    ShowChooser();
    (c.m_nMediaType ? m_pSheet : m_pRoll)->setChecked(true);
    UpdatePicture();
    SetCheckedQuietly(m_pAutoFit, c.m_bAutoFit != 0);
    {
        // Without the blocker, setCurrentIndex would run the handler and store the clamped index.
        // As it stands, a stored 7 shows as the last item, index 2, and m_nCutLines remains 7
        // until the user picks another.
        const QSignalBlocker blocker(m_pCutLines);
        m_pCutLines->setCurrentIndex(std::clamp(c.m_nCutLines, 0, m_pCutLines->count() - 1));
    }
    SetCheckedQuietly(m_pCutOrder, c.m_bCutOrder != 0);
    SetCheckedQuietly(m_pStackOrder, c.m_bStackOrder != 0);
    {
        const QSignalBlocker blocker(m_pDuplex);
        m_pDuplex->setCurrentIndex(std::clamp(c.m_nDuplex, 0, m_pDuplex->count() - 1));
    }
    SetCheckedQuietly(m_pBlankBacks, c.m_bBlankBacks != 0);
    // The duplex handler was blocked just above, so the state of this box has to be set here as
    // well.
    m_pBlankBacks->setEnabled(c.m_nDuplex != 0);
    SetCheckedQuietly(m_pSummarySheet, c.m_bSummarySheet != 0);
    // PDF is tested first: if the PLT flag is stored along with a PDF task, the PDF button wins.
    m_pKinds[m_state.m_nTaskType == QvOutputKind::Pdf ? 2 : c.m_bPrintToPltFile ? 1 : 0]->setChecked(true);
    ShowColorMode();
    // setChecked does not emit clicked, so the rule of the click handler, queues for printer
    // output only, is repeated here.
    m_pSpreadQueues->setEnabled(m_state.m_nTaskType != QvOutputKind::Pdf && !c.m_bPrintToPltFile);
    m_pLineWidth->ShowValue();
    m_pQuality->ShowValue(c.m_nPrintQuality);
    SetCheckedQuietly(m_pAdditional, c.m_bAdditionalMargin != 0);
    SetCheckedQuietly(m_pDeflate, c.m_bDeflate != 0);
    EnableMarginEdits();
    {
        // The bars hold 0 to 80, while the stored gap may be larger: a gap of 120 puts the bar at
        // 80 and ShowValues still writes 120 in the edit. The blockers keep valueChanged from
        // writing the bar's number into the edits.
        const QSignalBlocker b1(m_pHSpin), b2(m_pVSpin);
        m_pHSpin->setValue(std::clamp(c.m_nHGap, 0, 80));
        m_pVSpin->setValue(std::clamp(c.m_nVGap, 0, 80));
    }
    (c.m_nUnitsSystem == 1 ? m_pMetric : m_pImperial)->setChecked(true);
    // Comes last because it formats the lengths, labels and check box texts in the unit system
    // loaded above.
    ShowValues();
}

// Rewrites the texts that depend on the unit system from the stored values. Anything typed but not
// yet read is lost, so OnUnits calls ReadEdits first.
void CPageSetDlg::ShowValues()
{
    CPrintSettingConfig& c = m_state.m_cPrintSettingConfig;
    const int u = c.m_nUnitsSystem == 1 ? OutputUnits::kMetric : OutputUnits::kImperial;
    // The chooser keeps its own copy of the unit system, which is brought into line here. A stored
    // value other than 1 counts as imperial.
    m_state.m_chooser.m_nUnitsSystem = u;
    SetTextQuietly(m_pWidth, OutputUnits::FormatTenths(m_state.m_chooser.m_nWidth, u));
    SetTextQuietly(m_pLength, OutputUnits::FormatTenths(m_state.m_chooser.m_nLength, u));
    for (QLabel* pLabel : {m_pSizeUnit, m_pHGapUnit, m_pVGapUnit})
        pLabel->setText(OutputUnits::UnitLabel(u));
    SetTextQuietly(m_pHGap, OutputUnits::FormatGap(c.m_nHGap, u));
    SetTextQuietly(m_pVGap, OutputUnits::FormatGap(c.m_nVGap, u));
    // The unit is part of the check box texts, so it is exchanged in place: "(mm)" becomes
    // "(inch)" or the reverse. When the text already shows the right unit nothing is found and it
    // stays as it is, so repeated calls do no harm.
    const QString strFrom = u == OutputUnits::kMetric ? QStringLiteral("(inch)") : QStringLiteral("(mm)");
    const QString strTo = u == OutputUnits::kMetric ? QStringLiteral("(mm)") : QStringLiteral("(inch)");
    for (QCheckBox* pBox : {m_pAdditional, m_pDeflate})
        pBox->setText(pBox->text().replace(strFrom, strTo));
    for (int i = 0; i < 4; ++i)
    {
        SetTextQuietly(m_pMargins[i], OutputUnits::FormatTenths(c.*kPrintMarginFields[i], u));
        SetTextQuietly(m_pDeflates[i], OutputUnits::FormatTenths(c.*kPrintInsetFields[i], u));
    }
    m_pQuality->ShowUnits(u);
}

// Parses the texts in the current unit system into m_state. Sizes and gaps cannot fail, since
// values out of range are brought to the limits of an int. The result is false when one of the
// eight margin and inset texts is not a number that fits; that field keeps its earlier value.
bool CPageSetDlg::ReadEdits()
{
    CPrintSettingConfig& c = m_state.m_cPrintSettingConfig;
    const int u = c.m_nUnitsSystem == 1 ? OutputUnits::kMetric : OutputUnits::kImperial;
    m_state.m_chooser.m_nWidth = OutputUnits::ReadTenths(m_pWidth->text(), u);
    m_state.m_chooser.m_nLength = OutputUnits::ReadTenths(m_pLength->text(), u);
    c.m_nHGap = OutputUnits::ReadGap(m_pHGap->text(), u);
    c.m_nVGap = OutputUnits::ReadGap(m_pVGap->text(), u);
    bool bRead = true;
    for (int i = 0; i < 4; ++i)
    {
        // The call stands before && bRead on purpose: the other way round, one failure would skip
        // the remaining fields and leave them with old values.
        bRead = OutputUnits::ReadMarginTenths(m_pMargins[i]->text(), u, c.*kPrintMarginFields[i]) && bRead;
        bRead = OutputUnits::ReadMarginTenths(m_pDeflates[i]->text(), u, c.*kPrintInsetFields[i]) && bRead;
    }
    return bRead;
}

void CPageSetDlg::ShowSpreadQueues()
{
    // Filling the list emits itemChanged, and the handler would rebuild m_spreadQueues from a
    // half-filled list while chosen still refers to that very list.
    const QSignalBlocker blocker(m_pSpreadQueues);
    const QStringList& chosen = m_state.m_cPrintSettingConfig.m_spreadQueues;
    const QString& strPrinter = m_state.m_chooser.m_strPrinterName;
    // A queue chosen before and not listed now stays chosen: its jobs go to the others if it is gone.
    QStringList names = m_state.m_chooser.m_listedPrinters;
    for (const QString& strQueue : chosen)
    {
        if (!names.contains(strQueue))
            names.append(strQueue);
    }
    m_pSpreadQueues->clear();
    for (const QString& strName : names)
    {
        auto* pItem = new QListWidgetItem(strName, m_pSpreadQueues);
        const bool bPrinter = strName == strPrinter;
        // The selected printer's row is ticked but not enabled, so the user sees that it takes
        // part and cannot untick it.
        pItem->setFlags(bPrinter ? Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        pItem->setCheckState(bPrinter || chosen.contains(strName) ? Qt::Checked : Qt::Unchecked);
    }
}

// Rebuilds the whole choice from the ticks, in the order of the rows. The selected printer is left
// out although its row is ticked: with A as the printer, B ticked and C not, the stored list is
// just B.
void CPageSetDlg::OnSpreadQueueChanged()
{
    QStringList chosen;
    for (int i = 0; i < m_pSpreadQueues->count(); ++i)
    {
        const QListWidgetItem* pItem = m_pSpreadQueues->item(i);
        if (pItem->checkState() == Qt::Checked && pItem->text() != m_state.m_chooser.m_strPrinterName)
            chosen.append(pItem->text());
    }
    m_state.m_cPrintSettingConfig.m_spreadQueues = chosen;
}

void CPageSetDlg::ShowChooser()
{
    // The namespace is spelled out because this method has the same name and would hide the free
    // function. It must precede nothing it depends on: the lists are shown first, then the queues
    // and sizes that go with the chosen printer.
    DialogControls::ShowChooser(m_state.m_chooser, m_pPrinters, m_pPapers);
    ShowSpreadQueues();
    m_pWidth->setEnabled(m_state.m_chooser.m_bSizeEditable);
    m_pLength->setEnabled(m_state.m_chooser.m_bSizeEditable);
    m_state.TakeChoice();
    const int u =
        m_state.m_cPrintSettingConfig.m_nUnitsSystem == 1 ? OutputUnits::kMetric : OutputUnits::kImperial;
    // Only the two size edits are rewritten. Calling ShowValues here would replace gaps that the
    // user has typed but that have not been read yet, since those reach m_state through ReadEdits.
    SetTextQuietly(m_pWidth, OutputUnits::FormatTenths(m_state.m_chooser.m_nWidth, u));
    SetTextQuietly(m_pLength, OutputUnits::FormatTenths(m_state.m_chooser.m_nLength, u));
}

void CPageSetDlg::UpdatePicture()
{
    const bool bSheet = m_state.m_cPrintSettingConfig.m_nMediaType != 0;
    // If the icon theme has neither a matching icon nor a fallback, the icon is null, its pixmap
    // is empty and the label stays blank.
    const QIcon icon =
        QIcon::fromTheme(bSheet ? QStringLiteral("printer") : QStringLiteral("printer-network"));
    m_pPicture->setPixmap(icon.pixmap(48, 48));
}

void CPageSetDlg::EnableMarginEdits()
{
    // Takes the state from the check boxes, not from the settings, so LoadControls has to set both
    // boxes before it calls this method. Disabled edits keep their text, and ReadEdits still reads
    // it.
    const bool bMargins = m_pAdditional->isChecked();
    const bool bDeflate = m_pDeflate->isChecked();
    for (int i = 0; i < 4; ++i)
    {
        m_pMargins[i]->setEnabled(bMargins);
        m_pMarginLabels[i]->setEnabled(bMargins);
        m_pDeflates[i]->setEnabled(bDeflate);
        m_pDeflateLabels[i]->setEnabled(bDeflate);
    }
}

void CPageSetDlg::OnPrinterSelected(int nIndex)
{
    // The chooser changes first and the controls are then redrawn from it. A new printer affects
    // more than the papers: the size, whether it can be edited, and which row of the spread queues
    // is locked.
    m_state.m_chooser.OnPrinterSelected(nIndex);
    ShowChooser();
}

void CPageSetDlg::OnPaperSelected(int nIndex)
{
    m_state.m_chooser.OnPaperSelected(nIndex);
    ShowChooser();
}

void CPageSetDlg::OnPrinterProperties()
{
    CPrinterPropertiesDlg dlg(m_state.m_chooser, this);
    // On Cancel this method changes neither the printer's default paper nor the controls of the
    // page.
    if (dlg.exec() == QDialog::Accepted)
    {
        // The choice becomes the printer's default, as the driver's own dialog stores it.
        CPrinterPaperQuery::SetDefaultPaper(m_state.m_chooser.m_strPrinterName, dlg.ChosenPaper());
        m_state.m_chooser.TakeDriverPaper(dlg.ChosenPaper());
        ShowChooser();
    }
}

void CPageSetDlg::OnSizeEdited(QLineEdit* pEdit, bool bWidth)
{
    const QString strText = pEdit->text();
    // Runs at each edit of the text. An unsuitable character brings a message but the text stays,
    // and its leading number is still stored: "21a" in millimetres gives 210. An emptied field
    // brings no message and gives 0.
    if (!OutputUnits::IsSizeText(strText))
        COutputMessage::Show(this, OutputStrings::Text(253));
    const int u =
        m_state.m_cPrintSettingConfig.m_nUnitsSystem == 1 ? OutputUnits::kMetric : OutputUnits::kImperial;
    (bWidth ? m_state.m_chooser.m_nWidth : m_state.m_chooser.m_nLength) = OutputUnits::ReadTenths(strText, u);
}

void CPageSetDlg::OnUnits(int nUnits)
{
    // Must come before the unit changes, because the texts are still in the old one: "10.0" is 100
    // tenths as millimetres but 2540 as inches. A margin that cannot be read keeps its earlier
    // value, and ShowValues then puts that value back in the edit.
    ReadEdits();
    m_state.m_cPrintSettingConfig.m_nUnitsSystem = static_cast<uint16_t>(nUnits);
    ShowValues();
}

void CPageSetDlg::accept()
{
    // A server's location is stored as typed, in the user's settings file: never with a password.
    const QString strLog = m_pServerLog->isChecked() ? m_pLogLocation->text().trimmed() : QString();
    // With the local log the location is empty, which is how LoadControls recognises that choice.
    const std::string strLocation = strLog.toStdString();
    if (m_pServerLog->isChecked() &&
        (!QvIsServerLogLocation(strLocation) || strLog.size() > StringPreference::kMaxText))
    {
        // Both arguments go into one arg call, so a "%2F" in the typed location is not taken for
        // the second place marker, as it would be in chained calls. The location is masked before
        // it is shown.
        COutputMessage::Show(this, LoadResString(IDS_LOG_BAD_LOCATION)
                                       .arg(QString::fromStdString(QvMaskLogLocation(strLocation)),
                                            QStringLiteral("postgresql://...")));
        m_pLogLocation->setFocus();
        return;
    }
    // Masking changes the text when there is a password to hide, so a difference means that one
    // was typed.
    if (QvMaskLogLocation(strLocation) != strLocation)
    {
        COutputMessage::Show(this, LoadResString(IDS_LOG_PASSWORD_IN_SETTINGS));
        m_pLogLocation->setFocus();
        return;
    }
    m_state.m_strPrintLogLocation = strLog;
    // ReadEdits runs first, so Apply works on the values now in the edits and is not called when a
    // margin cannot be read. The result is 0 for success or the string id of the message to show;
    // after a message the dialog stays open.
    const int nMessage = ReadEdits() ? m_state.Apply(m_pHGap->text(), m_pVGap->text(), m_pRoll->isChecked())
                                     : OutputStrings::kMarginsTooLarge;
    if (nMessage != 0)
    {
        QString strText = OutputStrings::Text(nMessage);
        // This text marks the printer's name with "%s", which QString::arg does not fill, so the
        // mark is replaced by hand.
        if (nMessage == OutputStrings::kPrinterGone)
            strText.replace(QStringLiteral("%s"), m_state.VanishedPrinter());
        COutputMessage::Show(this, strText);
        return;
    }
    QDialog::accept();
}
