#pragma once

#include <QAbstractProxyModel>
#include <QDateTime>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QPersistentModelIndex>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

// The preview box "预览" of the add-invoices and add-folder dialogs: a 3-D frame drawn 10 pixels inside the
// box, 15 more below its top, in which the first page of the chosen invoice is drawn, fitted and centred.
class CAddFilePreviewFrame : public QGroupBox
{
    Q_OBJECT

public:
    explicit CAddFilePreviewFrame(QWidget* pParent = nullptr);
    // The frame's rectangle for a box rectangle, and the clip a preview draws in.
    static QRect PreviewRect(const QRect& rcBox);
    static QRect ClipRect(const QRect& rcPreview) { return rcPreview.adjusted(1, 1, -1, -1); }
    QRect PreviewRect() const { return m_rcPreview; }

    // Shows the first page of the file; a path that is no readable PDF (or empty) leaves the frame empty.
    // False when nothing is shown.
    bool LoadFile(const QString& strPath);
    const QString& ShownPath() const { return m_strPath; }
    // The page drawn at the box's size, null while nothing is shown.
    const QImage& Page() const { return m_page; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void DrawPage();

    QRect m_rcPreview;
    QString m_strPath;
    QSizeF m_pageSizeMm;
    QImage m_page;
};

class QAbstractItemView;

// The add-invoices dialog's view of the file system: Qt's file system model, which leaves out the files and
// folders whose names are not UTF-8 (no QString names them), with them among the others of their folder, each
// shown as a file is shown (QvFileName) and naming the path it is opened by (a folder's, a link under which
// its files open by their bytes), in the order of the column the list is sorted by as Qt's model orders its
// own. The files follow the model's name filters, the folders are listed whatever they are; a folder's are
// read when a view first asks for its rows, and again when the filters change.
class CBytesNamedFiles : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit CBytesNamedFiles(QObject* pParent = nullptr);
    ~CBytesNamedFiles() override;

    // The path a file or folder of a folder listed here opens by, found by its shown name; empty when none is.
    QString PathOfShown(const QString& strFolder, const QString& strName) const;
    // Reads the listed folders' files again under the model's name filters.
    void Refilter();
    // Whether the index is one of the files added here.
    bool IsAdded(const QModelIndex& index) const { return AddedEntry(index) != nullptr; }
    // Whether the index is one of the folders added here.
    bool IsAddedFolder(const QModelIndex& index) const
    {
        const Entry* pEntry = AddedEntry(index);
        return pEntry && pEntry->m_bDir;
    }

    void setSourceModel(QAbstractItemModel* pSource) override;
    QModelIndex index(int nRow, int nColumn, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int nRow, int nColumn, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    void sort(int nColumn, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Entry
    {
        QByteArray m_native;
        QString m_strShown;
        bool m_bDir = false;
        qint64 m_nSize = 0;
        QDateTime m_modified;
    };
    // The rows listed under one parent of the source: each a row of the source (from 0) or an added file
    // (~k for the kth of m_entries), merged in the sort's order.
    struct Folder
    {
        bool m_bRoot = false;
        QPersistentModelIndex m_source;
        QString m_strPath;
        std::vector<Entry> m_entries;
        bool m_bMapped = false;
        std::vector<int> m_rows;
        std::vector<int> m_ofSourceRow;
    };
    // What a file is sorted by.
    struct SortKey
    {
        bool m_bDir = false;
        QString m_strName;
        qint64 m_nSize = 0;
        QString m_strType;
        QDateTime m_modified;
    };
    // A persistent index of the proxy, held across a change of the source by what it stands for.
    struct Held
    {
        QPersistentModelIndex m_source;
        Folder* m_pFolder = nullptr;
        QByteArray m_native;
        int m_nColumn = 0;
    };

    const Entry* AddedEntry(const QModelIndex& index) const;
    Folder* FolderOfIndex(const QModelIndex& index) const;
    // The rows under a parent of the source, the added files of a folder read the first time it is asked for.
    Folder* FolderAt(const QModelIndex& sourceParent) const;
    Folder& Mapped(Folder& folder) const;
    std::vector<Entry> Read(const QString& strFolder) const;
    bool SortsBefore(const SortKey& a, const SortKey& b) const;
    SortKey KeyOf(const Entry& entry) const;
    SortKey KeyOf(const QModelIndex& source) const;
    // Qt's model changes its rows: the proxy's are laid out again, its persistent indexes kept on what they
    // stood for.
    void BeginChange();
    void EndChange();

    mutable std::map<QString, std::unique_ptr<Folder>> m_folders;
    mutable std::unique_ptr<Folder> m_pRoot;
    std::vector<QMetaObject::Connection> m_connections;
    int m_nSortColumn = 0;
    Qt::SortOrder m_eSortOrder = Qt::AscendingOrder;
    bool m_bChanging = false;
    QModelIndexList m_changing;
    std::vector<Held> m_held;
};

// The add-invoices dialog: a resizable multi-selection open dialog (Qt's own, so that tests can drive
// it) for existing files, default extension "pdf", with the preview box "预览" beside the file list showing
// the first chosen file.
class CAddFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    // strFilter in the program's form "text|patterns|text|patterns||".
    explicit CAddFileDialog(const QString& strFilter, QWidget* pParent = nullptr);

    // The filters of the program's form as the dialog takes them.
    static QStringList ToNameFilters(const QString& strFilter);
    // The file whose name the selection starts with: the first of a multiple choice.
    QString FirstSelectedPath() const;
    // The files chosen on OK, each by the path it opens by: a name typed as a file whose name is not UTF-8
    // is shown names that file.
    QStringList ChosenFiles() const;
    void accept() override;

    CAddFilePreviewFrame* PreviewFrame() const { return m_pPreview; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void ShowSelectedNames(QAbstractItemView& list);

    CAddFilePreviewFrame* m_pPreview = nullptr;
    CBytesNamedFiles* m_pNames = nullptr;
    QStringList m_chosen;
    // The link a folder whose name is not UTF-8 was last gone into by.
    QString m_strEnteredLink;
};
