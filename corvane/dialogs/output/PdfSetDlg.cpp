/*
 * Edits one PDF conversion configuration as a tab page and gives it back on OK. The page works on
 * its own copy: LoadConfig fetches it, LoadPage spreads it over the controls, and OnOK gathers it
 * again, checks the margins and writes it out. Margins and insets are held as millimetres in
 * double members whatever unit is shown, while the configuration keeps whole tenths of a
 * millimetre. ShowUnits redraws the texts from those members, and the edit fields write back into
 * them when editing ends. LoadPage has to run first, because until then unit clicks and OnOK are
 * ignored.
 */
#include "corvane/dialogs/output/PdfSetDlg.h"

#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/dialogs/output/OutputMessage.h"
#include "corvane/dialogs/output/OutputUnits.h"
#include "corvane/dialogs/output/PageSetState.h"
#include "corvane/dialogs/output/PrinterPaperQuery.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>

using DialogControls::kSideTexts;
using DialogControls::Named;

namespace
{
// A row's position is also its index in the sheet combo, so the order matters to BuildControls,
// SheetIndexOf and OnOK alike. Letter and the upright ANSI A have the same size, so a stored size
// cannot tell them apart.
const CPdfSheetEntry g_sheets[] = {
    {"ISO A4 (210.00 x 297.00 MM)", 210, 297, 1},   {"ISO A4 (297.00 x 210.00 MM)", 297, 210, 1},
    {"ISO A3 (297.00 x 420.00 MM)", 297, 420, 1},   {"ISO A3 (420.00 x 297.00 MM)", 420, 297, 1},
    {"ISO A2 (420.00 x 594.00 MM)", 420, 594, 1},   {"ISO A2 (594.00 x 420.00 MM)", 594, 420, 1},
    {"ISO A1 (594.00 x 841.00 MM)", 594, 841, 1},   {"ISO A1 (841.00 x 594.00 MM)", 841, 594, 1},
    {"ISO A0 (841.00 x 1189.00 MM)", 841, 1189, 1}, {"ISO A0 (1189.00 x 841.00 MM)", 1189, 841, 1},
    {"ISO B5 (182.00 x 237.00 MM)", 182, 237, 1},   {"ISO B5 (237.00 x 182.00 MM)", 237, 182, 1},
    {"ISO B4 (250.00 x 354.00 MM)", 250, 354, 1},   {"ISO B4 (354.00 x 250.00 MM)", 354, 250, 1},
    {"ISO B2 (500.00 x 707.00 MM)", 500, 707, 1},   {"ISO B2 (707.00 x 500.00 MM)", 707, 500, 1},
    {"ISO B1 (707.00 x 1000.00 MM)", 707, 1000, 1}, {"ISO B1 (1000.00 x 707.00 MM)", 1000, 707, 1},
    {"ISO C5 (229.00 x 162.00 MM)", 229, 162, 1},   {"Letter (8.50 x 11.00 Inches)", 8.5, 11, 0},
    {"Legal (8.50 x 14.00 Inches)", 8.5, 14, 0},    {"ANSI A (8.50 x 11.00 Inches)", 8.5, 11, 0},
    {"ANSI A (11.00 x 8.50 Inches)", 11, 8.5, 0},   {"ANSI B (11.00 x 17.00 Inches)", 11, 17, 0},
    {"ANSI B (17.00 x 11.00 Inches)", 17, 11, 0},   {"ANSI C (17.00 x 22.00 Inches)", 17, 22, 0},
    {"ANSI C (22.00 x 17.00 Inches)", 22, 17, 0},   {"ANSI D (22.00 x 34.00 Inches)", 22, 34, 0},
    {"ANSI D (34.00 x 22.00 Inches)", 34, 22, 0},   {"ANSI E (34.00 x 44.00 Inches)", 34, 44, 0},
    {"ANSI E (44.00 x 34.00 Inches)", 44, 34, 0},   {"ARCH C (18.00 x 24.00 Inches)", 18, 24, 0},
    {"ARCH C (24.00 x 18.00 Inches)", 24, 18, 0},   {"ARCH D (24.00 x 36.00 Inches)", 24, 36, 0},
    {"ARCH D (36.00 x 24.00 Inches)", 36, 24, 0},   {"ARCH E (36.00 x 48.00 Inches)", 36, 48, 0},
    {"ARCH E (48.00 x 36.00 Inches)", 48, 36, 0},   {"ARCH E1 (30.00 x 42.00 Inches)", 30, 42, 0},
    {"ARCH E1 (42.00 x 30.00 Inches)", 42, 30, 0},
};

// Tenths of a millimetre of a table size; inch entries are converted, so that the stored sheet is the
// one named.
int Tenths(double dValue, int nUnit)
{
    // An inch is 254 tenths of a millimetre, and the added half rounds before the cast cuts off
    // the fraction: 8.5 inches give 2159 and 11 inches give 2794. The millimetre rows hold whole
    // numbers, so 210 becomes 2100 without rounding.
    return static_cast<int>(nUnit == 0 ? dValue * 254 + 0.5 : dValue * 10);
}

// The order top, bottom, left, right is shared by the edit fields, the millimetre members and the
// arrays in OnOK. The margin check there takes 0 and 1 as the vertical pair and 2 and 3 as the
// horizontal one, so a new order would have to be made in all of them.
int32_t CPdfConvertConfig::*const kMarginFields[4] = {
    &CPdfConvertConfig::m_nTMargin, &CPdfConvertConfig::m_nBMargin, &CPdfConvertConfig::m_nLMargin,
    &CPdfConvertConfig::m_nRMargin};
// Same side order as the margins, so that one loop index serves both tables.
int32_t CPdfConvertConfig::*const kInsetFields[4] = {
    &CPdfConvertConfig::m_nTopDeflate, &CPdfConvertConfig::m_nBottomDeflate,
    &CPdfConvertConfig::m_nLeftDeflate, &CPdfConvertConfig::m_nRightDeflate};
} // namespace

// The caller gets a pointer to the static table itself and must not free it; nCount is overwritten
// whatever it held.
const CPdfSheetEntry* CPDFSetDlg::SheetTable(int& nCount)
{
    nCount = static_cast<int>(std::size(g_sheets));
    return g_sheets;
}

// Compares in whole tenths, because that is how OnOK stores the size; comparing the doubles of the
// inch rows would not match.
int CPDFSetDlg::SheetIndexOf(int nWidth, int nLength)
{
    // Row 0 stands in for a size that no row has. The loop has no early exit, so the last match
    // wins: 2159 x 2794 fits Letter at index 19 and ANSI A at index 21, and 21 is returned.
    int nFound = 0;
    for (int i = 0; i < static_cast<int>(std::size(g_sheets)); ++i)
    {
        if (Tenths(g_sheets[i].dWidth, g_sheets[i].nUnit) == nWidth &&
            Tenths(g_sheets[i].dLength, g_sheets[i].nUnit) == nLength)
            nFound = i;
    }
    return nFound;
}

// Only the controls are made here. Reading the settings and asking for the printers wait for
// LoadPage, so a page that is never opened does not pay for them.
CPDFSetDlg::CPDFSetDlg(const CSettingsPageHost* pHost, QWidget* pParent) : QWidget(pParent), m_pHost(pHost)
{
    setObjectName(QStringLiteral("1400"));
    BuildControls();
}

// Creates the controls empty and connects them; the values follow in LoadPage. The widgets are
// made without a parent and get one from the layout they end up in, which also makes Qt delete
// them with the page.
void CPDFSetDlg::BuildControls()
{
    auto* pMain = new QVBoxLayout(this);
    auto* pTop = new QHBoxLayout;
    // Both unit buttons become direct children of the page, while the sheet and colour buttons
    // live in group boxes. Qt excludes radio buttons per parent, so the choices do not disturb one
    // another.
    m_pMetric = Named(new QRadioButton(QStringLiteral("公制")), 1152);
    m_pImperial = Named(new QRadioButton(QStringLiteral("英制")), 1153);
    auto* pWaterMarks = Named(new QPushButton(QStringLiteral("打印底纹设置...")), 1274);
    pTop->addWidget(m_pMetric);
    pTop->addWidget(m_pImperial);
    pTop->addStretch();
    pTop->addWidget(pWaterMarks);
    pMain->addLayout(pTop);

    auto* pPrinterRow = new QHBoxLayout;
    m_pPrinter = Named(new QComboBox, 1154);
    m_pPrinter->setMinimumWidth(200);
    pPrinterRow->addWidget(new QLabel(QStringLiteral("PDF打印机：")));
    pPrinterRow->addWidget(m_pPrinter, 1);
    pMain->addLayout(pPrinterRow);

    auto* pSheetGroup = new QGroupBox(QStringLiteral("输出幅面"));
    auto* pSheetGrid = new QGridLayout(pSheetGroup);
    m_pGivenSheet = Named(new QRadioButton(QStringLiteral("使用指定幅面")), 1213);
    m_pOriginalSheet = Named(new QRadioButton(QStringLiteral("使用图纸原始幅面")), 1214);
    m_pSheet = Named(new QComboBox, 1215);
    int nCount = 0;
    // Filled straight from the table, so the combo index can be used as a row number in OnOK.
    const CPdfSheetEntry* pSheets = SheetTable(nCount);
    for (int i = 0; i < nCount; ++i)
        m_pSheet->addItem(QString::fromLatin1(pSheets[i].pszName));
    pSheetGrid->addWidget(m_pGivenSheet, 0, 0);
    pSheetGrid->addWidget(m_pSheet, 0, 1);
    pSheetGrid->addWidget(m_pOriginalSheet, 1, 0);
    pMain->addWidget(pSheetGroup);

    auto* pMarginGroup = new QGroupBox;
    auto* pMarginGrid = new QGridLayout(pMarginGroup);
    m_pHaveMargin = Named(new QCheckBox(QStringLiteral("页边距")), 1230);
    m_pDeflate = Named(new QCheckBox(QStringLiteral("图纸打印范围内缩")), 1243);
    pMarginGrid->addWidget(m_pHaveMargin, 0, 0, 1, 12);
    pMarginGrid->addWidget(m_pDeflate, 2, 0, 1, 12);
    // Each side takes three grid columns and three consecutive ids for label, edit and unit. For i
    // = 2 the margin controls are 1237, 1238 and 1239 in columns 6 to 8, and the inset controls
    // are 1250, 1251 and 1252 below them.
    for (int i = 0; i < 4; ++i)
    {
        auto* pMarginLabel = Named(new QLabel(QString::fromUtf8(kSideTexts[i])), 1231 + 3 * i);
        m_pMarginEdits[i] = Named(new QLineEdit, 1232 + 3 * i);
        m_pMarginUnits[i] = Named(new QLabel, 1233 + 3 * i);
        auto* pInsetLabel = Named(new QLabel(QString::fromUtf8(kSideTexts[i])), 1244 + 3 * i);
        m_pInsetEdits[i] = Named(new QLineEdit, 1245 + 3 * i);
        m_pInsetUnits[i] = Named(new QLabel, 1246 + 3 * i);
        pMarginGrid->addWidget(pMarginLabel, 1, 3 * i);
        pMarginGrid->addWidget(m_pMarginEdits[i], 1, 3 * i + 1);
        pMarginGrid->addWidget(m_pMarginUnits[i], 1, 3 * i + 2);
        pMarginGrid->addWidget(pInsetLabel, 3, 3 * i);
        pMarginGrid->addWidget(m_pInsetEdits[i], 3, 3 * i + 1);
        pMarginGrid->addWidget(m_pInsetUnits[i], 3, 3 * i + 2);
        // Label, edit and unit are collected together so that EnableGroups can switch a whole row
        // at once.
        m_marginControls << pMarginLabel << m_pMarginEdits[i] << m_pMarginUnits[i];
        m_insetControls << pInsetLabel << m_pInsetEdits[i] << m_pInsetUnits[i];
        // Keeps the typed value as millimetres, so 0.5 typed in inches is stored as 12.7. A text
        // that gives no finite number leaves the member alone, and the next ShowUnits brings the
        // former value back.
        connect(m_pMarginEdits[i], &QLineEdit::editingFinished, this,
                [this, i]
                {
                    const double d = OutputUnits::TextToDouble(m_pMarginEdits[i]->text());
                    if (std::isfinite(d))
                        m_dMargins[i] = m_nUnits == OutputUnits::kMetric ? d : d * 25.4;
                });
        connect(m_pInsetEdits[i], &QLineEdit::editingFinished, this,
                [this, i]
                {
                    const double d = OutputUnits::TextToDouble(m_pInsetEdits[i]->text());
                    if (std::isfinite(d))
                        m_dInsets[i] = m_nUnits == OutputUnits::kMetric ? d : d * 25.4;
                });
    }
    pMain->addWidget(pMarginGroup);

    auto* pLower = new QHBoxLayout;
    auto* pColorGroup = new QGroupBox(QStringLiteral("色彩模式"));
    auto* pColorColumn = new QVBoxLayout(pColorGroup);
    // In the order of the colour modes, so a button's index is the mode it stands for.
    const char* const kColors[3] = {"黑白模式", "彩色模式", "灰度模式"};
    auto* pColorButtons = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i)
    {
        m_pColors[i] = Named(new QRadioButton(QString::fromUtf8(kColors[i])), 1257 + i);
        pColorButtons->addButton(m_pColors[i]);
        pColorColumn->addWidget(m_pColors[i]);
    }
    pLower->addWidget(pColorGroup);
    // The group gets the address of m_nPrecision, not its value. LoadPage therefore sets the
    // member before it calls ShowValue, and OnOK takes the precision from the member.
    m_pQuality = new CQualityGroup(-1, 1262, &m_nPrecision);
    pLower->addWidget(m_pQuality);
    pMain->addLayout(pLower);

    m_pLineWidth = new CLineWidthGroup(-1, 1269, &m_nLineWithScale);
    pMain->addWidget(m_pLineWidth);
    pMain->addStretch();

    // The clicked signal comes from the user and not from setChecked, so LoadPage can tick a unit
    // button without running this. Before the page is loaded the members hold no settings worth
    // showing, hence the early return.
    connect(m_pMetric, &QRadioButton::clicked, this,
            [this]
            {
                if (!m_bPageLoaded)
                    return;
                m_nUnits = OutputUnits::kMetric;
                ShowUnits();
            });
    connect(m_pImperial, &QRadioButton::clicked, this,
            [this]
            {
                if (!m_bPageLoaded)
                    return;
                m_nUnits = OutputUnits::kImperial;
                ShowUnits();
            });
    // Listening to one button of the pair is enough: choosing the original sheet unticks this one,
    // which also emits toggled.
    connect(m_pGivenSheet, &QRadioButton::toggled, this, &CPDFSetDlg::EnableGroups);
    connect(m_pHaveMargin, &QCheckBox::toggled, this, &CPDFSetDlg::EnableGroups);
    connect(m_pDeflate, &QCheckBox::toggled, this, &CPDFSetDlg::EnableGroups);
    connect(pWaterMarks, &QPushButton::clicked, this, &CPDFSetDlg::OnWaterMarks);
}

// Fetches the configuration once, from the defaults without a host, from the task for a current
// project, or else from the named set. It may run ahead of LoadPage, which calls it again without
// effect; a second real load would drop watermark changes already made in m_config.
void CPDFSetDlg::LoadConfig()
{
    if (m_bConfigLoaded)
        return;
    m_bConfigLoaded = true;
    if (!m_pHost)
        m_config = MainUserPreference::m_cPdfConvertConfig;
    else if (m_pHost->m_bCurrentProject)
    {
        // Without task settings m_config keeps its constructed values.
        if (m_pHost->m_pTaskPdf)
            m_config = *m_pHost->m_pTaskPdf;
    }
    else
        m_config.Load(m_pHost->m_strSetName);
}

// Copies the configuration into members and controls once. The unit and the millimetre values are
// set first because ShowUnits at the end draws from them, and m_bPageLoaded is raised last so that
// unit clicks are not acted on halfway through.
void CPDFSetDlg::LoadPage()
{
    if (m_bPageLoaded)
        return;
    LoadConfig();
    const CPdfConvertConfig& c = m_config;
    m_nUnits = c.m_nUnitsSystem ? OutputUnits::kMetric : OutputUnits::kImperial;
    for (int i = 0; i < 4; ++i)
    {
        // Tenths become millimetres here: a stored 55 turns into 5.5.
        m_dMargins[i] = (c.*kMarginFields[i]) / 10.0;
        m_dInsets[i] = (c.*kInsetFields[i]) / 10.0;
    }
    for (const QString& strName : CPrinterPaperQuery::EnumPrinterNames())
    {
        if (CPrinterPaperQuery::IsPdfPrinterName(strName))
            m_pPrinter->addItem(strName);
    }
    // A mode other than colour or grey falls back to black and white, so an odd stored number
    // never indexes past the three buttons.
    m_pColors[c.m_nColorMode == QvColorMode::Colour ? QvColorMode::Colour
              : c.m_nColorMode == QvColorMode::Grey ? QvColorMode::Grey
                                                    : QvColorMode::BlackWhite]
        ->setChecked(true);
    m_nLineWithScale = c.m_nLineWithScale;
    m_pLineWidth->ShowValue();
    m_nPrecision = c.m_nPrintPrecision;
    m_pQuality->ShowValue(c.m_nPrintQuality);
    m_pDeflate->setChecked(c.m_bDeflate != 0);
    m_pHaveMargin->setChecked(c.m_bHaveMargin != 0);
    (c.m_nOutputFormSizeOption ? m_pGivenSheet : m_pOriginalSheet)->setChecked(true);
    m_pSheet->setCurrentIndex(SheetIndexOf(c.m_nPaperWidth, c.m_nPaperLength));
    const QString strPrinter =
        c.m_strVirtualPrinterName.isEmpty() ? QStringLiteral("PDFCreator") : c.m_strVirtualPrinterName;
    // The stored name needs only to be the beginning of a listed one, in any letter case, and the
    // first hit is taken. If nothing matches, the combo keeps the selection it had after filling.
    for (int i = 0; i < m_pPrinter->count(); ++i)
    {
        if (m_pPrinter->itemText(i).startsWith(strPrinter, Qt::CaseInsensitive))
        {
            m_pPrinter->setCurrentIndex(i);
            break;
        }
    }
    (m_nUnits == OutputUnits::kMetric ? m_pMetric : m_pImperial)->setChecked(true);
    // Called directly because toggled is emitted on a change only: a box that was unticked and is
    // set to unticked would leave its fields enabled.
    EnableGroups();
    ShowUnits();
    m_bPageLoaded = true;
}

// Converts from the millimetre members and not from the texts on screen, so the two-decimal
// rounding of one display is not the input of the next. A member of 10 shows as 10.00 in metric
// and as 0.39 in inches.
void CPDFSetDlg::ShowUnits()
{
    const double dFactor = m_nUnits == OutputUnits::kMetric ? 1.0 : 1.0 / 25.4;
    for (int i = 0; i < 4; ++i)
    {
        m_pMarginUnits[i]->setText(OutputUnits::UnitLabel(m_nUnits));
        m_pInsetUnits[i]->setText(OutputUnits::UnitLabel(m_nUnits));
        m_pMarginEdits[i]->setText(QString::asprintf("%.2f", m_dMargins[i] * dFactor));
        m_pInsetEdits[i]->setText(QString::asprintf("%.2f", m_dInsets[i] * dFactor));
    }
    m_pQuality->ShowUnits(m_nUnits);
}

// Disabling changes access only. The texts stay in the fields, and OnOK reads and stores them even
// when their box is unticked.
void CPDFSetDlg::EnableGroups()
{
    m_pSheet->setEnabled(m_pGivenSheet->isChecked());
    for (QWidget* p : m_marginControls)
        p->setEnabled(m_pHaveMargin->isChecked());
    for (QWidget* p : m_insetControls)
        p->setEnabled(m_pDeflate->isChecked());
}

// The dialog gets copies of the watermarks, so cancelling leaves m_config untouched. Accepted
// marks stay in m_config until OnOK stores the whole configuration.
void CPDFSetDlg::OnWaterMarks()
{
    std::list<CWaterMarkConfig> list;
    for (const CWaterMarkConfig* pItem : *m_config.GetWaterMarkList())
        list.push_back(*pItem);
    CWaterMarkSettingsDlg dlg(list, this);
    if (dlg.exec() == QDialog::Accepted)
        m_config.SetWaterMarkConfigs(dlg.m_list);
}

// Everything is read into locals and checked before m_config is touched, so a refusal leaves no
// half-written configuration. A page that was never loaded has nothing to say and agrees.
bool CPDFSetDlg::OnOK()
{
    if (!m_bPageLoaded)
        return true;
    int nCount = 0;
    const CPdfSheetEntry* pSheets = SheetTable(nCount);
    // An empty selection gives -1, which must not reach the table; row 0 is used instead.
    const int nSheet = m_pSheet->currentIndex() < 0 ? 0 : m_pSheet->currentIndex();
    const int nWidth = Tenths(pSheets[nSheet].dWidth, pSheets[nSheet].nUnit);
    const int nLength = Tenths(pSheets[nSheet].dLength, pSheets[nSheet].nUnit);
    int nMargins[4] = {}, nInsets[4] = {};
    bool bMarginsRead = true;
    for (int i = 0; i < 4; ++i)
    {
        // The flag stands last in the chain, so a failure on one side does not stop the reading of
        // the following sides.
        bMarginsRead =
            OutputUnits::ReadMillimetreMarginTenths(m_pMarginEdits[i]->text(), m_nUnits, nMargins[i]) &&
            OutputUnits::ReadMillimetreMarginTenths(m_pInsetEdits[i]->text(), m_nUnits, nInsets[i]) &&
            bMarginsRead;
    }
    // Margins that leave nothing of the chosen sheet cannot be printed, and margins beyond any stored value
    // cannot be kept; the configuration stays as it was.
    if (!bMarginsRead || (m_pGivenSheet->isChecked() && m_pHaveMargin->isChecked() &&
                          (int64_t{nMargins[2]} + nMargins[3] >= std::min(nWidth, nLength) ||
                           int64_t{nMargins[0]} + nMargins[1] >= std::max(nWidth, nLength))))
    {
        // Left plus right is held against the shorter side and top plus bottom against the longer
        // one, whichever way the sheet lies. Equality is refused too: 1050 + 1050 on a sheet 2100
        // wide leaves nothing. The sums are made in 64 bits so that large entries cannot overflow.
        COutputMessage::Show(this, OutputStrings::Text(OutputStrings::kMarginsTooLarge));
        return false;
    }
    CPdfConvertConfig& c = m_config;
    c.m_nColorMode = m_pColors[QvColorMode::Colour]->isChecked() ? QvColorMode::Colour
                     : m_pColors[QvColorMode::Grey]->isChecked() ? QvColorMode::Grey
                                                                 : QvColorMode::BlackWhite;
    c.m_nUnitsSystem = m_nUnits == OutputUnits::kMetric ? 1 : 0;
    c.m_nOutputFormSizeOption = m_pGivenSheet->isChecked() ? 1 : 0;
    // The size is stored even when the original sheet is chosen, so the combo shows the same entry
    // next time.
    c.m_nPaperWidth = nWidth;
    c.m_nPaperLength = nLength;
    c.m_bDeflate = m_pDeflate->isChecked() ? 1 : 0;
    c.m_bHaveMargin = m_pHaveMargin->isChecked() ? 1 : 0;
    for (int i = 0; i < 4; ++i)
    {
        c.*kMarginFields[i] = nMargins[i];
        c.*kInsetFields[i] = nInsets[i];
    }
    c.m_nLineWithScale = m_nLineWithScale;
    c.m_nPrintQuality = m_pQuality->GetQuality(c.m_nPrintQuality);
    c.m_nPrintPrecision = m_nPrecision;
    c.m_strVirtualPrinterName = m_pPrinter->currentText();
    // The bundle is written only when the host asks for it and provides one; otherwise the named
    // set is saved. Without a host neither happens.
    if (m_pHost && m_pHost->m_bKeepInBundle && m_pHost->m_pBundlePdf)
        *m_pHost->m_pBundlePdf = c;
    else if (m_pHost)
        c.Save(m_pHost->m_strSetName);
    // The defaults receive a copy in each of these cases; they are also what a page without a host
    // loads from.
    MainUserPreference::m_cPdfConvertConfig = c;
    return true;
}
