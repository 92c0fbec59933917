#pragma once

#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <functional>

class QFileSystemModel;
class QPushButton;
class QSplitter;
class QTreeView;
class QTreeWidget;
class CAddFilePreviewFrame;

// Natural order of two texts: a missing text before a present one, texts trimmed, empty before non-empty,
// equal without regard to case; two numbers by value (equal values give -1); otherwise run by run, digit
// runs by value (leading zeros skipped) and other runs by the current locale's collation without regard
// to case. Negative, 0 or positive.
int CompareNaturalText(const QString* pA, const QString* pB);

// The kinds of file the browse dialog lists and adds, in the order in which they are tested.
const QStringList& BrowseAcceptedExtensions();
// Whether a path ends, lower-cased, in "." and one of the accepted extensions.
bool IsBrowseAcceptedPath(const QString& strPath);

// Whether the folder list shows a file of that name: every file with the all-files flag, otherwise files
// without a "." and those whose text after the last "." is, lower-cased, an accepted extension.
bool IsBrowseListedFile(const QString& strFileName, int bAllFiles);

// The folder list's view of the file system: folders, and the files that IsBrowseListedFile lets through;
// folders before files, then by name.
class CBrowseListFilter : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit CBrowseListFilter(QFileSystemModel* pSource, QObject* pParent = nullptr);
    void SetAllFiles(int bAllFiles);

protected:
    bool filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QFileSystemModel* m_pSource;
    int m_bAllFiles = 0;
};

// The address combo: refills its drop-down from the dialog before it opens.
class CAddressCombo : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> m_fnBeforePopup;
    void showPopup() override;
};

// The file-browse dialog of the add-folder command: a folder tree and a folder list on the left, the
// files to add on the right, buttons and keys to move files and whole folders across. It reads no file:
// it lists, filters and collects paths. One modal run on the user-interface thread.
class CBrowseFileDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CBrowseFileDlg(QWidget* pParent = nullptr);
    ~CBrowseFileDlg() override;

    // OK: the rows give the result.
    void accept() override;
    // The paths collected on OK, in list order.
    const QStringList& Result() const { return m_result; }

    // Shows a folder in the folder list; false when it is no existing folder.
    bool ShowFolder(const QString& strFolder);
    QString CurrentFolder() const { return m_strCurrentFolder; }
    // ">>": the selected items of the folder list, in list order.
    void AddSelectedItems();
    // Adds the accepted files of a folder (and, by the answer to the sub-folder question, of its
    // sub-folders); returns the ask flag at the end.
    bool AddFolderFiles(const QString& strFolder, bool bAsk);
    // One row; false when the file does not exist or the exact path is listed already.
    bool AddToSelection(const QString& strName, const QString& strPath);
    void RemoveSelected();
    void RemoveAll();
    // A click on the header of the name column: sorts, alternating the direction on every call.
    void SortByName();
    // Enter in the dialog: shows the typed address when it is an existing folder.
    void OnAddressEnter();
    void OnFileTypeChanged(int nIndex);
    // A double click in the folder list on the item.
    void OnFolderListDoubleClick(const QModelIndex& index);

    // The paths of the rows, top to bottom.
    QStringList ListedPaths() const;
    QStringList AddressHistory() const { return m_history; }

    QTreeView* FolderTree() const { return m_pTree; }
    QTreeView* FolderList() const { return m_pList; }
    QTreeWidget* FilesToAdd() const { return m_pFiles; }
    QComboBox* AddressCombo() const { return m_pAddress; }
    QComboBox* FileTypeCombo() const { return m_pFileType; }
    // The all-files flag of the folder list: 0 lists the accepted kinds, 1 every file.
    int AllFiles() const { return m_bAllFiles; }
    // The model of the folder list's view (the filter over the file system).
    QAbstractItemModel* ListModel() const { return m_pListFilter; }

    // The sub-folder question (Yes, No or Cancel); tests answer it.
    std::function<QMessageBox::StandardButton(const QString&)> m_fnAsk;
    // The direction of the next sort: ascending first in the program's run.
    static inline bool s_bSortAscending = true;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    void RefillAddressDropDown();
    void RememberInAddressCombo(const QString& strFolder);
    void ShowContextMenu(const QPoint& pos);

    CAddressCombo* m_pAddress;
    QSplitter* m_pSplitter;
    QTreeView* m_pTree;
    QTreeView* m_pList;
    QPushButton* m_pAdd;
    QPushButton* m_pRemove;
    QTreeWidget* m_pFiles;
    CAddFilePreviewFrame* m_pPreview;
    QComboBox* m_pFileType;
    QFileSystemModel* m_pTreeModel;
    QFileSystemModel* m_pListModel;
    CBrowseListFilter* m_pListFilter;
    int m_bAllFiles = 0;
    QString m_strCurrentFolder;
    QStringList m_history;
    QStringList m_result;
    QSet<QString> m_listed;
    QMessageBox::StandardButton m_eSubfolderAnswer = QMessageBox::No;
};
