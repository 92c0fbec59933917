#include "corvane/dialogs/config/BomAllSettingDlg.h"

#include "corvane/dialogs/config/BomTableSetDlg.h"
#include "corvane/dialogs/config/DrawingSetDlg.h"
#include "corvane/dialogs/output/FrameListDlg.h"
#include "corvane/dialogs/output/PdfSetDlg.h"
#include "corvane/dialogs/output/PltSetDlg.h"
#include "corvane/dialogs/output/ScaleListDlg.h"
#include "corvane/dialogs/output/SignatureDlg.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{
CBomAllSettingDlg::ActiveProjectGetter s_activeProject;

template <class T> void CopyProjectObject(const CInforDbObjectID& id, T& out)
{
    QvSmartPtr<CInforObject> object = id.SafeOpenObject(QvDw::eRead, false);
    if (!object)
        return;
    if (!object->GetRuntimeClass()->IsDerivedFrom(QV_RUNTIME_CLASS(T)))
        throw QvErrorNotThatKindOfClass(object->GetRuntimeClass(), QV_RUNTIME_CLASS(T));
    out = *static_cast<T*>(object.Get());
}

QString Text(int nId, const char* lpszDefault)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf8(lpszDefault) : strText;
}
} // namespace

void CopyProjectConfigs(CInforProject& project, CConfigBundle& bundle)
{
    CopyProjectObject(project.InforKestrinConfig(), bundle.m_inforKestrinConfig);
    CopyProjectObject(project.BomConfig(), bundle.m_bomConfig);
    CopyProjectObject(project.PrintSettingConfig(), bundle.m_printSettingConfig);
    CopyProjectObject(project.PdfConvertConfig(), bundle.m_pdfConvertConfig);
    CopyProjectObject(project.PredefineDrawingFormList(), bundle.m_predefineDrawingFormList);
    CopyProjectObject(project.ProportionList(), bundle.m_proportionList);
    CopyProjectObject(project.CandidatePaperList(), bundle.m_candidatePaperList);
}

void CBomAllSettingDlg::SetActiveProjectGetter(ActiveProjectGetter getter)
{
    s_activeProject = std::move(getter);
}

CBomAllSettingDlg::CBomAllSettingDlg(QWidget* pParent) : QDialog(pParent), m_pBundle(new CConfigBundle)
{
    setObjectName(QStringLiteral("1090"));
    setWindowTitle(QStringLiteral("图纸信息提取及汇总表设置"));
    auto* pMain = new QVBoxLayout(this);
    m_pLabel = new QLabel;
    m_pLabel->setObjectName(QStringLiteral("1092"));
    pMain->addWidget(m_pLabel);
    m_pTabCtrl = new QTabWidget;
    m_pTabCtrl->setObjectName(QStringLiteral("1091"));
    pMain->addWidget(m_pTabCtrl, 1);
    auto* pButtons = new QDialogButtonBox;
    pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("1"));
    pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("2"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &CBomAllSettingDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CBomAllSettingDlg::reject);
    pMain->addWidget(pButtons);
}

CBomAllSettingDlg::~CBomAllSettingDlg() = default;

CInforProject* CBomAllSettingDlg::GetActiveProject() const
{
    if (m_pProject)
        return m_pProject;
    return s_activeProject ? s_activeProject() : nullptr;
}

CInforKestrinConfig* CBomAllSettingDlg::GetBundleInforKestrinConfig()
{
    return m_bBundle ? &m_pBundle->m_inforKestrinConfig : nullptr;
}

CBOMConfig* CBomAllSettingDlg::GetBundleBomConfig()
{
    return m_bBundle ? &m_pBundle->m_bomConfig : nullptr;
}

void CBomAllSettingDlg::showEvent(QShowEvent* pEvent)
{
    InitDialog();
    QDialog::showEvent(pEvent);
}

void CBomAllSettingDlg::FillHost()
{
    m_host.m_strSetName = m_strSetName;
    m_host.m_bCurrentProject = m_bProject;
    m_host.m_bKeepInBundle = m_bBundle;
    m_host.m_pBundlePrint = &m_pBundle->m_printSettingConfig;
    m_host.m_pBundlePapers = &m_pBundle->m_candidatePaperList;
    m_host.m_pBundlePdf = &m_pBundle->m_pdfConvertConfig;
    m_host.m_pBundleScales = &m_pBundle->m_proportionList;
    if (!m_bProject)
        return;
    CInforProject* pProject = GetActiveProject();
    if (!pProject)
        return;
    CopyProjectConfigs(*pProject, m_projectObjects);
    m_host.m_pTaskPrint = &m_projectObjects.m_printSettingConfig;
    m_host.m_pTaskPapers = &m_projectObjects.m_candidatePaperList;
    m_host.m_pTaskPdf = &m_projectObjects.m_pdfConvertConfig;
    m_host.m_pTaskScales = &m_projectObjects.m_proportionList;
    m_host.m_strTaskIndustry = pProject->GetCurrentIndustry();
}

void CBomAllSettingDlg::InitDialog()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    if (!m_strSetName.isEmpty())
        m_pLabel->setText(Text(40726, "配置名称") + QLatin1Char('\t') + m_strSetName);
    if (m_bProject)
    {
        if (CInforProject* pProject = GetActiveProject())
        {
            QvSmartPtr<CInforObject> pObject = pProject->PredefineDrawingFormList().SafeOpenObject();
            if (const auto* pForms = dynamic_cast<const CPredefineDrawingFormList*>(pObject.Get()))
                m_forms = *pForms;
        }
    }
    else
    {
        m_forms.Load(m_strSetName);
        m_pBundle->m_predefineDrawingFormList = m_forms;
    }
    FillHost();

    m_pDrawingPage = new CDrawingSetDlg(this);
    m_pSignaturePage = new CSignatureDlg;
    m_pPltPage = new CPltSetDlg(&m_host);
    m_pPdfPage = new CPDFSetDlg(&m_host);
    m_pBomPage = new CBomTableSetDlg(this);
    m_pFramePage = new CFrameListEditDlg(&m_forms);
    m_pScalePage = new CScaleListEditDlg(&m_host);
    m_nFrameTabState = 2;
    // The signature page is made with the others but has no tab.
    m_pSignaturePage->setParent(m_pTabCtrl);
    m_pSignaturePage->hide();

    m_pTabCtrl->addTab(m_pPltPage, Text(40730, "图纸打印/PLT"));
    m_pTabCtrl->addTab(m_pPdfPage, Text(40731, "PDF转换"));
    m_pTabCtrl->addTab(m_pDrawingPage, Text(40728, "图信息提取"));
    m_pTabCtrl->addTab(m_pBomPage, Text(40729, "汇总表"));
    m_pTabCtrl->addTab(m_pFramePage, Text(40732, "图纸幅面"));
    m_pTabCtrl->addTab(m_pScalePage, Text(40733, "图纸比例"));
    m_pPltPage->LoadPage();
    // The pages are dialogs of their own whose group boxes give way below their preferred size; the
    // tabs must never be smaller than the largest page wants.
    setMinimumSize(sizeHint());
    connect(m_pTabCtrl, &QTabWidget::currentChanged, this, &CBomAllSettingDlg::OnTabActivated);
}

void CBomAllSettingDlg::OnTabActivated(int nIndex)
{
    QWidget* pPage = m_pTabCtrl->widget(nIndex);
    if (!pPage)
        return;
    if (pPage == m_pFramePage)
    {
        if (m_nFrameTabState == 2)
        {
            m_pFramePage->MarkRefill();
            m_pFramePage->OnTabActivated();
        }
        m_nFrameTabState = 1;
    }
    else if (pPage == m_pDrawingPage)
    {
        m_pDrawingPage->LoadPage();
    }
    else if (pPage == m_pPltPage)
    {
        m_pPltPage->LoadPage();
    }
    else if (pPage == m_pPdfPage)
    {
        m_pPdfPage->LoadPage();
    }
    else if (pPage == m_pBomPage)
    {
        m_pBomPage->LoadPage();
    }
}

void CBomAllSettingDlg::accept()
{
    InitDialog();
    m_pBomPage->OnOK();
    if (!m_pDrawingPage->OnOK())
        return;
    if (m_pPltPage->OnOK() == CPltSetDlg::eStopped || !m_pPdfPage->OnOK() || !m_pFramePage->OnOK())
        return;
    m_pScalePage->OnOK();
    if (m_bBundle)
        m_pBundle->m_predefineDrawingFormList = m_forms;
    else
        m_forms.Save(m_strSetName);
    MainUserPreference::m_cPredefineDrawingFormList = m_forms;
    m_bBundle = false;
    m_bProject = false;
    QDialog::accept();
}

void CBomAllSettingDlg::reject()
{
    InitDialog();
    if (m_bNewSet)
    {
        // A new set gets every page's object, so that its folder holds a whole configuration.
        CBOMConfig(m_pBomPage->Working()).Save(m_strSetName);
        CInforKestrinConfig(m_pDrawingPage->Config()).Save(m_strSetName);
        m_pPltPage->OnOK();
        m_pPdfPage->LoadConfig();
        CPdfConvertConfig(m_pPdfPage->Config()).Save(m_strSetName);
        m_pFramePage->OnOK();
        m_pScalePage->OnOK();
        m_forms.Save(m_strSetName);
    }
    m_bBundle = false;
    m_bProject = false;
    QDialog::reject();
}
