#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class CBomAllSettingDlg;
class CPressyardDoc;
class CSettingConfig;
class QComboBox;
struct CConfigBundle;

// "修改项目配置" (template 438): picks the task's own configuration or a configuration set, edits it in the
// all-settings dialog into a bundle in memory, and on OK hands the changed objects to the task document.
// Writes no set folder itself.
class CModifyCurConfig : public QDialog
{
    Q_OBJECT

public:
    // Shows the all-settings dialog modally and returns its result; tests replace it.
    using SettingsRunner = std::function<int(CBomAllSettingDlg&)>;
    static void SetSettingsRunner(SettingsRunner runner);
    // Takes the collected objects into the document's project; tests replace it to see what is handed.
    using ConfigApplier = std::function<int(CPressyardDoc&, CSettingConfig**, int)>;
    static void SetConfigApplier(ConfigApplier applier);

    // The task document of the view that opens the dialog; null when there is none.
    explicit CModifyCurConfig(CPressyardDoc* pDocument, QWidget* pParent = nullptr);
    ~CModifyCurConfig() override;

    void InitDialog();
    void OnModifyConfig();
    void accept() override;

    QComboBox* Combo() const { return m_pCombo; }
    QString CurrentEntry() const { return m_strCurrentEntry; }
    const std::vector<std::unique_ptr<CConfigBundle>>& LoadedList() const { return m_loaded; }
    const std::vector<std::unique_ptr<CConfigBundle>>& EditedList() const { return m_edited; }

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    CConfigBundle* FindBundle(std::vector<std::unique_ptr<CConfigBundle>>& list, const QString& strName);

    CPressyardDoc* m_pDocument;
    QComboBox* m_pCombo = nullptr;
    QString m_strCurrentSet;
    QString m_strCurrentEntry;
    std::vector<std::unique_ptr<CConfigBundle>> m_loaded;
    std::vector<std::unique_ptr<CConfigBundle>> m_edited;
    bool m_bInitialised = false;
};
