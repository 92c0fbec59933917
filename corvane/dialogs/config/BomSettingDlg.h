#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class CInforProject;
class QListWidget;
class QPushButton;

// "信息提取及汇总表配置管理器" (template 1079): lists the configuration sets, creates, edits, renames and
// deletes them, and exports and imports ".cfg" packages. Every button acts on the disk at once; OK and
// Cancel only close the dialog.
class CBomSettingDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CBomSettingDlg(QWidget* pParent = nullptr);

    // Removes a folder tree; true when the folder itself is gone.
    static bool DeleteFolder(const QString& strPath);

    // Seams for the host and for tests. The name asker gets the caption (empty: the template's), the prompt
    // and the proposed name, and answers false on Cancel. Choosers answer an empty path on Cancel.
    using NameAsker = std::function<bool(QWidget* pParent, const QString& strCaption,
                                         const QString& strPrompt, QString& strName)>;
    using PathChooser = std::function<QString(QWidget* pParent, const QString& strTitle)>;
    // Opens the all-settings dialog on a set, modally.
    using SettingsOpener = std::function<void(QWidget* pParent, const QString& strSetName, bool bNewSet)>;
    using ActiveProjectGetter = std::function<CInforProject*()>;
    static void SetNameAsker(NameAsker asker);
    static void SetImportChooser(PathChooser chooser);
    static void SetExportFolderChooser(PathChooser chooser);
    static void SetSettingsOpener(SettingsOpener opener);
    static void SetActiveProjectGetter(ActiveProjectGetter getter);

    // The current set name: the active project's, else the default preference's.
    static QString CurrentSetName();

    void OnSetListSelChange();
    void OnSetListDblClk();
    void OnNewSet();
    void OnEditSet();
    void OnRenameSet();
    void OnDeleteSet();
    void OnImportSet();
    void OnExportSet();
    void OnExportAllSets();

    QListWidget* SetList() const { return m_pList; }

private:
    void OnInitDialog();
    int SelectedCount() const;
    QString CaretText() const;
    int FindPrefix(const QString& strText) const;
    bool FindExact(const QString& strText) const;
    void AddSorted(const QString& strText);
    // Steps shared by both exports: the destination folder, or empty when the run ends here.
    QString ChooseExportFolder();

    QListWidget* m_pList = nullptr;
    QPushButton* m_pNew = nullptr;
    QPushButton* m_pEdit = nullptr;
    QPushButton* m_pRename = nullptr;
    QPushButton* m_pDelete = nullptr;
};
