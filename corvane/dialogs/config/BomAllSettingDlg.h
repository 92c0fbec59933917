#pragma once

#include "corvane/dialogs/config/ConfigPageOwner.h"
#include "corvane/dialogs/output/SettingsPageHost.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PredefineDrawingFormList.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "morrowfen/settings/ProportionList.h"

#include <QDialog>

#include <functional>
#include <memory>

class CBomTableSetDlg;
class CDrawingSetDlg;
class CFrameListEditDlg;
class CPDFSetDlg;
class CPltSetDlg;
class CScaleListEditDlg;
class CSignatureDlg;
class QLabel;
class QTabWidget;

// One configuration held in memory: a name and one object of each settings kind.
struct CConfigBundle
{
    QString m_strName;
    CInforKestrinConfig m_inforKestrinConfig;
    CBOMConfig m_bomConfig;
    CPrintSettingConfig m_printSettingConfig;
    CPdfConvertConfig m_pdfConvertConfig;
    CPredefineDrawingFormList m_predefineDrawingFormList;
    CProportionList m_proportionList;
    CCandidatePaperList m_candidatePaperList;
};

// Copies of the project's seven settings objects; an object of another class throws
// QvErrorNotThatKindOfClass.
void CopyProjectConfigs(CInforProject& project, CConfigBundle& bundle);

// "图纸信息提取及汇总表设置" (template 1090): every settings page of one configuration set on one tab
// control. The caller sets the set name and the flags before exec; the pages load on their first
// activation and write back on OK into the set, or into the bundle when the bundle flag is set.
class CBomAllSettingDlg : public QDialog, public CConfigPageOwner
{
    Q_OBJECT

public:
    using ActiveProjectGetter = std::function<CInforProject*()>;
    static void SetActiveProjectGetter(ActiveProjectGetter getter);

    explicit CBomAllSettingDlg(QWidget* pParent = nullptr);
    ~CBomAllSettingDlg() override;

    // Creates the pages once the caller has set the name and flags; the first show calls it.
    void InitDialog();
    void accept() override;
    void reject() override;
    void OnTabActivated(int nIndex);

    bool IsProjectMode() const override { return m_bProject; }
    QString GetSetName() const override { return m_strSetName; }
    CInforProject* GetActiveProject() const override;
    // The project the pages take their objects from in project mode, instead of the active task's.
    void SetProject(CInforProject* pProject) { m_pProject = pProject; }
    CInforKestrinConfig* GetBundleInforKestrinConfig() override;
    CBOMConfig* GetBundleBomConfig() override;

    int m_nFrameTabState = 0;
    int m_bNewSet = 0;
    QString m_strSetName;
    bool m_bBundle = false;
    std::unique_ptr<CConfigBundle> m_pBundle;
    bool m_bProject = false;

    QTabWidget* TabCtrl() const { return m_pTabCtrl; }
    CPredefineDrawingFormList& Forms() { return m_forms; }

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void FillHost();

    QLabel* m_pLabel = nullptr;
    QTabWidget* m_pTabCtrl = nullptr;
    CSettingsPageHost m_host;
    CDrawingSetDlg* m_pDrawingPage = nullptr;
    CBomTableSetDlg* m_pBomPage = nullptr;
    CSignatureDlg* m_pSignaturePage = nullptr;
    CPltSetDlg* m_pPltPage = nullptr;
    CPDFSetDlg* m_pPdfPage = nullptr;
    CFrameListEditDlg* m_pFramePage = nullptr;
    CScaleListEditDlg* m_pScalePage = nullptr;
    CPredefineDrawingFormList m_forms;
    // The project's objects the output pages show in project mode.
    CConfigBundle m_projectObjects;
    CInforProject* m_pProject = nullptr;
    bool m_bInitialised = false;
};
