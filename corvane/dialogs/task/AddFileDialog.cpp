/*
 * Runs a file chooser that previews a document's first page and also lists files whose names are
 * not UTF-8. A proxy over the file system model merges those extra entries into the sorted rows of
 * each folder, while the source's own rows pass through it. Changes of the source are bracketed by
 * BeginChange and EndChange, which carry persistent indexes over to the rebuilt row maps. The
 * dialog itself handles opening the extra entries, writing their names and accepting them, and
 * leaves the rest to Qt. Callers read the result from ChosenFiles.
 */
#include "corvane/dialogs/task/AddFileDialog.h"

#include "corvane/dialogs/task/OfdListingStart.h"

#include "morrowfen/objectmodel/QvFileName.h"
#include "quillstone/reader/PdfSource.h"

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QMimeType>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>
#include <numeric>

CAddFilePreviewFrame::CAddFilePreviewFrame(QWidget* pParent) : QGroupBox(QStringLiteral("预览"), pParent)
{
    setObjectName(QStringLiteral("preview1000"));
    setMinimumSize(160, 160);
}

QRect CAddFilePreviewFrame::PreviewRect(const QRect& rcBox)
{
    // Leaves 10 pixels on each side and 15 more at the top for the group box's title: a box of 200
    // by 200 gives 180 by 165, starting at (10, 25).
    return rcBox.adjusted(10, 10 + 15, -10, -10);
}

void CAddFilePreviewFrame::resizeEvent(QResizeEvent* pEvent)
{
    QGroupBox::resizeEvent(pEvent);
    m_rcPreview = PreviewRect(rect());
    // The page is rendered to fit the box, so a new size needs a new rendering to stay sharp. With
    // no file loaded, DrawPage returns at once.
    DrawPage();
    update();
}

bool CAddFilePreviewFrame::LoadFile(const QString& strPath)
{
    // The same file is not opened again once its page is there. A file that gave no page is tried
    // again.
    if (strPath == m_strPath && !m_page.isNull())
        return true;
    // Everything is cleared first, so a path that is empty, of another type or not a file leaves
    // an empty box and returns false.
    m_strPath.clear();
    m_page = QImage();
    m_pageSizeMm = QSizeF();
    if (!strPath.isEmpty() &&
        (strPath.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ||
         strPath.endsWith(QStringLiteral(".ofd"), Qt::CaseInsensitive)) &&
        QFileInfo(strPath).isFile())
    {
        m_strPath = strPath;
        DrawPage();
    }
    update();
    return !m_page.isNull();
}

void CAddFilePreviewFrame::DrawPage()
{
    const QRect rcClip = ClipRect(m_rcPreview);
    // A box too small to draw in keeps the path, so that a later resize can still render the page.
    if (m_strPath.isEmpty() || rcClip.width() < 4 || rcClip.height() < 4)
        return;
    // Opened for the preview alone and let go at once: the file may never be added.
    CPdfSource source;
    if (source.Open(m_strPath) != EPdfReadError::None || source.GetPageCount() < 1)
    {
        // A file that cannot be read is forgotten, so the next resize does not open it again.
        m_strPath.clear();
        m_page = QImage();
        return;
    }
    m_pageSizeMm = source.GetPageSizeMm(0);
    if (m_pageSizeMm.width() <= 0 || m_pageSizeMm.height() <= 0)
        return;
    // Pixels per millimetre, the smaller ratio winning so that the whole page fits. A page of 210
    // by 297 mm in 420 by 297 pixels gives the ratios 2 and 1, hence 1, which is 25.4 dpi.
    const double dScale =
        std::min(rcClip.width() / m_pageSizeMm.width(), rcClip.height() / m_pageSizeMm.height());
    const double dDpi = dScale * 25.4;
    m_page = source.RenderPage(0, dDpi, dDpi);
}

void CAddFilePreviewFrame::paintEvent(QPaintEvent* pEvent)
{
    QGroupBox::paintEvent(pEvent);
    QPainter painter(this);
    const QRect& rc = m_rcPreview;
    // Highlight on the top and left edges, shadow on the bottom and right ones.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(rc.topLeft(), rc.topRight());
    painter.drawLine(rc.topLeft(), rc.bottomLeft());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(rc.bottomLeft(), rc.bottomRight());
    painter.drawLine(rc.topRight(), rc.bottomRight());
    if (m_page.isNull())
        return;
    const QRect rcClip = ClipRect(rc);
    painter.setClipRect(rcClip);
    // Fits the image into the area with its proportions kept and centres it: 100 by 200 in an area
    // of 300 by 300 becomes 150 by 300, with 75 pixels free on either side.
    const QSize size = m_page.size().scaled(rcClip.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(rcClip.left() + (rcClip.width() - size.width()) / 2,
                                   rcClip.top() + (rcClip.height() - size.height()) / 2),
                            size),
                      m_page);
}

// Reads the filter as pairs of text and patterns split at the bars. "Docs
// (*.pdf;*.ofd)|*.pdf;*.ofd||" becomes "Docs (*.pdf *.ofd)": the patterns already in the text are
// cut off, with the two parentheses counted by the 2, and put back separated by spaces. Pairs with
// an empty half, such as the one the closing bars leave, are skipped.
QStringList CAddFileDialog::ToNameFilters(const QString& strFilter)
{
    QStringList filters;
    const QStringList parts = strFilter.split(u'|');
    for (int i = 0; i + 1 < parts.size(); i += 2)
    {
        const QString strText = parts[i].trimmed();
        const QString strPatterns = parts[i + 1].trimmed();
        if (strText.isEmpty() || strPatterns.isEmpty())
            continue;
        QString strPatternList = strPatterns;
        strPatternList.replace(u';', u' ');
        // The dialog reads the patterns from the parentheses at the end of the text.
        filters.append(strText.endsWith(u'(' + strPatterns + u')')
                           ? strText.left(strText.size() - strPatterns.size() - 2).trimmed() +
                                 QStringLiteral(" (") + strPatternList + u')'
                           : strText + QStringLiteral(" (") + strPatternList + u')');
    }
    return filters;
}

CBytesNamedFiles::CBytesNamedFiles(QObject* pParent) : QAbstractProxyModel(pParent) {}

CBytesNamedFiles::~CBytesNamedFiles() = default;

// Swaps the source within one model reset. The connections to the old source are cut and the
// folder records freed inside it, because indexes point at those records and a reset makes all
// earlier indexes invalid.
void CBytesNamedFiles::setSourceModel(QAbstractItemModel* pSource)
{
    beginResetModel();
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_folders.clear();
    m_pRoot.reset();
    // A change the old source had begun gets no end any more; left set, the flag would make
    // BeginChange ignore the new source's first change.
    m_bChanging = false;
    QAbstractProxyModel::setSourceModel(pSource);
    if (pSource)
    {
        using M = QAbstractItemModel;
        // Insertions, removals, moves and layout changes of the source are all passed on as one
        // layout change, since a changed source row can shift the added rows around it. The begin
        // half runs while the source still has its old rows, so indexes can still be mapped then.
        const auto begin = [this] { BeginChange(); };
        const auto end = [this] { EndChange(); };
        m_connections = {
            connect(pSource, &M::rowsAboutToBeInserted, this, begin),
            connect(pSource, &M::rowsInserted, this, end),
            connect(pSource, &M::rowsAboutToBeRemoved, this, begin),
            connect(pSource, &M::rowsRemoved, this, end),
            connect(pSource, &M::rowsAboutToBeMoved, this, begin),
            connect(pSource, &M::rowsMoved, this, end),
            connect(pSource, &M::layoutAboutToBeChanged, this, begin),
            connect(pSource, &M::layoutChanged, this, end),
            connect(pSource, &M::columnsAboutToBeInserted, this, begin),
            connect(pSource, &M::columnsInserted, this, end),
            connect(pSource, &M::columnsAboutToBeRemoved, this, begin),
            connect(pSource, &M::columnsRemoved, this, end),
            connect(pSource, &M::modelAboutToBeReset, this, [this] { beginResetModel(); }),
            connect(pSource, &M::modelReset, this,
                    [this]
                    {
                        // The records are freed between the begin and the end of the reset, when
                        // no earlier index may be used any longer.
                        m_folders.clear();
                        m_pRoot.reset();
                        endResetModel();
                    }),
            connect(
                pSource, &M::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
                {
                    // The rows of a range of the source need not stand together here.
                    for (int nRow = topLeft.row(); nRow <= bottomRight.row(); ++nRow)
                    {
                        const QModelIndex first = mapFromSource(topLeft.siblingAtRow(nRow));
                        const QModelIndex last = mapFromSource(bottomRight.siblingAtRow(nRow));
                        if (first.isValid() && last.isValid())
                            emit dataChanged(first, last, roles);
                    }
                }),
            connect(pSource, &M::headerDataChanged, this, &M::headerDataChanged),
        };
    }
    endResetModel();
}

// Lists the entries of a folder whose names are not UTF-8, with what the view shows and sorts by.
// Files have to pass the model's current name filters, so a listing goes stale when the filter
// changes, and Refilter reads it again.
std::vector<CBytesNamedFiles::Entry> CBytesNamedFiles::Read(const QString& strFolder) const
{
    std::vector<Entry> entries;
    const auto* pModel = qobject_cast<const QFileSystemModel*>(sourceModel());
    QList<QRegularExpression> patterns;
    for (const QString& strFilter : pModel ? pModel->nameFilters() : QStringList())
        patterns.append(QRegularExpression::fromWildcard(strFilter, Qt::CaseInsensitive));
    const QByteArray folder = QvFileName::ToNative(strFolder);
    for (const QByteArray& name : QvFileName::NamesNotUtf8(strFolder))
    {
        Entry entry;
        // The path is kept as bytes, because the system finds the file only by its exact name; the
        // shown form serves display, sorting, filtering and comparison with typed names.
        entry.m_native = folder + '/' + name;
        entry.m_strShown = QvFileName::Shown(name);
        struct stat info = {};
        // stat follows links, so a link counts as what it leads to, and one that leads nowhere is
        // left out, as are sockets and devices.
        if (::stat(entry.m_native.constData(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
            continue;
        // Folders are listed whatever the filter, as Qt lists its own.
        entry.m_bDir = S_ISDIR(info.st_mode);
        // With no patterns set, every file passes. The patterns are matched against the shown
        // name, case aside.
        if (!entry.m_bDir && !patterns.isEmpty() && std::none_of(patterns.begin(), patterns.end(),
                                                [&entry](const QRegularExpression& pattern)
                                                { return pattern.match(entry.m_strShown).hasMatch(); }))
            continue;
        entry.m_nSize = entry.m_bDir ? 0 : static_cast<qint64>(info.st_size);
        entry.m_modified = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(info.st_mtime));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Finds the record of the folder a source index stands for and makes it on first use, which reads
// that folder from the disk. Source models other than QFileSystemModel have a record for the root
// alone, and the root gets no added entries.
CBytesNamedFiles::Folder* CBytesNamedFiles::FolderAt(const QModelIndex& sourceParent) const
{
    if (!sourceParent.isValid())
    {
        if (!m_pRoot)
        {
            m_pRoot = std::make_unique<Folder>();
            m_pRoot->m_bRoot = true;
        }
        return m_pRoot.get();
    }
    const auto* pModel = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!pModel)
        return nullptr;
    // Column 0 stands for the whole row, so the record's parent index is the same whichever column
    // was asked for.
    const QModelIndex source = sourceParent.siblingAtColumn(0);
    const QString strPath = pModel->filePath(source);
    auto it = m_folders.find(strPath);
    if (it == m_folders.end())
    {
        // Held by pointer, so its address stays the same as the map grows: createIndex stores that
        // address in the indexes.
        auto pFolder = std::make_unique<Folder>();
        pFolder->m_source = source;
        pFolder->m_strPath = strPath;
        if (pModel->isDir(source))
            pFolder->m_entries = Read(strPath);
        it = m_folders.emplace(strPath, std::move(pFolder)).first;
    }
    else if (!it->second->m_source.isValid())
    {
        // Gone and there again under the same name.
        it->second->m_source = source;
        // A map built while the folder was gone has no source rows, so it must be built again. The
        // entries read earlier stay until Refilter.
        it->second->m_bMapped = false;
    }
    return it->second.get();
}

// Gives an added entry the same key that the overload below takes from a source row, so that
// SortsBefore can compare the two kinds with each other.
CBytesNamedFiles::SortKey CBytesNamedFiles::KeyOf(const Entry& entry) const
{
    SortKey key;
    key.m_bDir = entry.m_bDir;
    key.m_strName = entry.m_strShown;
    key.m_nSize = entry.m_nSize;
    if (entry.m_bDir)
        // The word Qt's model gives its own folders.
        key.m_strType = QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms");
    else
    {
        // The type is told from the extension of the shown name alone, without opening the file; a
        // type that has no description shows its name.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(entry.m_strShown, QMimeDatabase::MatchExtension);
        key.m_strType = type.comment().isEmpty() ? type.name() : type.comment();
    }
    key.m_modified = entry.m_modified;
    return key;
}

// The values come from the source model itself, so its rows are compared by what it shows. With
// any other kind of model the key keeps its defaults.
CBytesNamedFiles::SortKey CBytesNamedFiles::KeyOf(const QModelIndex& source) const
{
    SortKey key;
    if (const auto* pModel = qobject_cast<const QFileSystemModel*>(sourceModel()))
    {
        key.m_bDir = pModel->isDir(source);
        key.m_strName = pModel->fileName(source);
        key.m_nSize = pModel->size(source);
        key.m_strType = pModel->type(source);
        key.m_modified = pModel->lastModified(source);
    }
    return key;
}

bool CBytesNamedFiles::SortsBefore(const SortKey& a, const SortKey& b) const
{
    // As Qt's model orders its rows: folders first by name and size, names compared as a person reads
    // them (numbers by their value, case aside), ties by name.
    static thread_local const QCollator collator = []
    {
        QCollator natural;
        natural.setNumericMode(true);
        natural.setCaseSensitivity(Qt::CaseInsensitive);
        return natural;
    }();
    const auto less = [&](const SortKey& l, const SortKey& r)
    {
        // Column 1 is the size, 2 the type and 3 the time of change; anything else sorts by name.
        // Folders lead by name and size only, and mix with files by type and time. In each case
        // equal values fall through to the names, where "file2" comes before "file10".
        switch (m_nSortColumn)
        {
        case 1:
            if (l.m_bDir != r.m_bDir)
                return l.m_bDir;
            if (l.m_nSize != r.m_nSize)
                return l.m_nSize < r.m_nSize;
            break;
        case 2:
            if (const int n = collator.compare(l.m_strType, r.m_strType); n != 0)
                return n < 0;
            break;
        case 3:
            if (l.m_modified != r.m_modified)
                return l.m_modified < r.m_modified;
            break;
        default:
            if (l.m_bDir != r.m_bDir)
                return l.m_bDir;
            break;
        }
        return collator.compare(l.m_strName, r.m_strName) < 0;
    };
    // Descending order swaps the arguments instead of negating the result, so equal keys compare
    // false both ways, as std::stable_sort requires. It also puts folders last by name and size.
    return m_eSortOrder == Qt::AscendingOrder ? less(a, b) : less(b, a);
}

// Builds the folder's row map if it is stale. In m_rows a value of 0 or more is a source row, and
// a negative one is ~k for entry k, so entry 0 is -1 and cannot be taken for source row 0.
// m_ofSourceRow is the way back. Source rows A and C with the added entry B give {0, -1, 1} and
// {0, 2}.
CBytesNamedFiles::Folder& CBytesNamedFiles::Mapped(Folder& folder) const
{
    if (folder.m_bMapped)
        return folder;
    folder.m_bMapped = true;
    folder.m_rows.clear();
    folder.m_ofSourceRow.clear();
    // An invalid parent would mean the root to the source, so a folder that is gone counts 0 rows
    // instead of borrowing the root's.
    const QModelIndex parent = folder.m_bRoot ? QModelIndex() : QModelIndex(folder.m_source);
    const int nSource =
        sourceModel() && (folder.m_bRoot || parent.isValid()) ? sourceModel()->rowCount(parent) : 0;
    std::vector<int> order(folder.m_entries.size());
    std::vector<SortKey> keys;
    for (size_t k = 0; k < folder.m_entries.size(); ++k)
    {
        order[k] = static_cast<int>(k);
        keys.push_back(KeyOf(folder.m_entries[k]));
    }
    // Only the order is sorted; m_entries stays as it is, because the ~k values in m_rows are
    // positions in it.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return SortsBefore(keys[size_t(a)], keys[size_t(b)]); });
    // Qt's rows stand in its order already: the added files go in among them.
    folder.m_rows.reserve(static_cast<size_t>(nSource) + order.size());
    size_t nAdded = 0;
    for (int nRow = 0; nRow < nSource; ++nRow)
    {
        // One pass merges the two sorted lists. An entry goes in only if it sorts strictly before
        // the source row, so on a tie the source row comes first. Once the entries are used up, no
        // more keys are read from the source.
        if (nAdded < order.size())
        {
            const SortKey key = KeyOf(sourceModel()->index(nRow, 0, parent));
            while (nAdded < order.size() && SortsBefore(keys[size_t(order[nAdded])], key))
                folder.m_rows.push_back(~order[nAdded++]);
        }
        folder.m_rows.push_back(nRow);
    }
    while (nAdded < order.size())
        folder.m_rows.push_back(~order[nAdded++]);
    folder.m_ofSourceRow.assign(static_cast<size_t>(nSource), -1);
    for (size_t i = 0; i < folder.m_rows.size(); ++i)
    {
        if (folder.m_rows[i] >= 0)
            folder.m_ofSourceRow[size_t(folder.m_rows[i])] = static_cast<int>(i);
    }
    return folder;
}

CBytesNamedFiles::Folder* CBytesNamedFiles::FolderOfIndex(const QModelIndex& index) const
{
    // The internal pointer is a folder record only in this model's own indexes, so those of other
    // models are refused before the cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Folder*>(index.internalPointer());
}

// Null for a source row, an invalid index or a row beyond the map; this is how an added row is
// told from a source row. The pointer leads into the folder's entries, so it must not be kept
// across Refilter, which replaces them.
const CBytesNamedFiles::Entry* CBytesNamedFiles::AddedEntry(const QModelIndex& index) const
{
    Folder* pFolder = FolderOfIndex(index);
    if (!pFolder)
        return nullptr;
    const Folder& folder = Mapped(*pFolder);
    if (index.row() >= static_cast<int>(folder.m_rows.size()) || folder.m_rows[size_t(index.row())] >= 0)
        return nullptr;
    return &folder.m_entries[size_t(~folder.m_rows[size_t(index.row())])];
}

// Gives an invalid index for an added entry, which has no counterpart in the source, and for a row
// whose folder is gone. Callers must tell this from the root, which is invalid too.
QModelIndex CBytesNamedFiles::mapToSource(const QModelIndex& proxyIndex) const
{
    Folder* pFolder = FolderOfIndex(proxyIndex);
    if (!pFolder || !sourceModel())
        return QModelIndex();
    const Folder& folder = Mapped(*pFolder);
    if (proxyIndex.row() >= static_cast<int>(folder.m_rows.size()) ||
        folder.m_rows[size_t(proxyIndex.row())] < 0 || (!folder.m_bRoot && !folder.m_source.isValid()))
        return QModelIndex();
    return sourceModel()->index(folder.m_rows[size_t(proxyIndex.row())], proxyIndex.column(),
                                folder.m_bRoot ? QModelIndex() : QModelIndex(folder.m_source));
}

QModelIndex CBytesNamedFiles::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel())
        return QModelIndex();
    // The folder's record is made here if need be, so mapping the first row of a folder can read
    // that folder from the disk.
    Folder* pFolder = FolderAt(sourceIndex.parent());
    if (!pFolder)
        return QModelIndex();
    const Folder& folder = Mapped(*pFolder);
    if (sourceIndex.row() >= static_cast<int>(folder.m_ofSourceRow.size()))
        return QModelIndex();
    return createIndex(folder.m_ofSourceRow[size_t(sourceIndex.row())], sourceIndex.column(), pFolder);
}

QModelIndex CBytesNamedFiles::index(int nRow, int nColumn, const QModelIndex& parent) const
{
    if (nRow < 0 || nColumn < 0 || IsAdded(parent) || nColumn >= columnCount(parent))
        return QModelIndex();
    const QModelIndex sourceParent = mapToSource(parent);
    // A valid parent without a source index is a folder that is gone. Passing it on would show the
    // root's rows under it.
    if (parent.isValid() && !sourceParent.isValid())
        return QModelIndex();
    Folder* pFolder = FolderAt(sourceParent);
    if (!pFolder || nRow >= static_cast<int>(Mapped(*pFolder).m_rows.size()))
        return QModelIndex();
    // The index carries the record of the folder that holds the row, not one of the row itself;
    // parent() and mapToSource depend on that.
    return createIndex(nRow, nColumn, pFolder);
}

QModelIndex CBytesNamedFiles::parent(const QModelIndex& child) const
{
    const Folder* pFolder = FolderOfIndex(child);
    if (!pFolder || pFolder->m_bRoot)
        return QModelIndex();
    // The record keeps its folder's source index in column 0, so the parent is in column 0 as
    // well, whatever column the child has.
    return mapFromSource(pFolder->m_source);
}

QModelIndex CBytesNamedFiles::sibling(int nRow, int nColumn, const QModelIndex& index) const
{
    // Goes by the parent's rows in this model, so added rows and source rows are siblings of one
    // another.
    return index.isValid() ? this->index(nRow, nColumn, parent(index)) : QModelIndex();
}

int CBytesNamedFiles::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children. An added folder shows none here; the dialog goes into it by
    // changing its directory.
    if (!sourceModel() || parent.column() > 0 || IsAdded(parent))
        return 0;
    const QModelIndex sourceParent = mapToSource(parent);
    if (parent.isValid() && !sourceParent.isValid())
        return 0;
    // A file holds no rows: no need to look for any.
    if (sourceParent.isValid() && !sourceModel()->hasChildren(sourceParent))
        return 0;
    Folder* pFolder = FolderAt(sourceParent);
    return pFolder ? static_cast<int>(Mapped(*pFolder).m_rows.size()) : 0;
}

int CBytesNamedFiles::columnCount(const QModelIndex& parent) const
{
    if (!sourceModel() || IsAdded(parent))
        return 0;
    return sourceModel()->columnCount(mapToSource(parent));
}

bool CBytesNamedFiles::hasChildren(const QModelIndex& parent) const
{
    if (!sourceModel() || IsAdded(parent))
        return false;
    const QModelIndex sourceParent = mapToSource(parent);
    return (!parent.isValid() || sourceParent.isValid()) && sourceModel()->hasChildren(sourceParent);
}

bool CBytesNamedFiles::canFetchMore(const QModelIndex& parent) const
{
    // An added entry maps to an invalid source index, which the source would take for its root, so
    // it is held back here and in fetchMore.
    return !IsAdded(parent) && QAbstractProxyModel::canFetchMore(parent);
}

void CBytesNamedFiles::fetchMore(const QModelIndex& parent)
{
    if (!IsAdded(parent))
        QAbstractProxyModel::fetchMore(parent);
}

void CBytesNamedFiles::sort(int nColumn, Qt::SortOrder order)
{
    m_nSortColumn = nColumn;
    m_eSortOrder = order;
    // Qt's model lays its rows out again, and the added files with them; where it has nothing to do, they are
    // placed here.
    BeginChange();
    if (sourceModel())
        sourceModel()->sort(nColumn, order);
    // If the source laid out its rows again, its own signals have already ended the change and
    // this does nothing; otherwise the maps are rebuilt here.
    EndChange();
}

// Opens a change and notes what each persistent index stands for, since row numbers will not hold
// after it. Changes may nest: only the first call counts, and the first EndChange closes it.
void CBytesNamedFiles::BeginChange()
{
    if (m_bChanging)
        return;
    m_bChanging = true;
    emit layoutAboutToBeChanged();
    // Taken after the signal, because views may still create persistent indexes while handling it,
    // and those have to be carried over too.
    m_changing = persistentIndexList();
    m_held.clear();
    m_held.reserve(static_cast<size_t>(m_changing.size()));
    for (const QModelIndex& index : std::as_const(m_changing))
    {
        Held held;
        held.m_nColumn = index.column();
        if (const Entry* pEntry = AddedEntry(index))
        {
            // An added row is remembered by its folder and the bytes of its name; a source row is
            // remembered by its source index.
            held.m_pFolder = FolderOfIndex(index);
            held.m_native = pEntry->m_native;
        }
        else
            held.m_source = mapToSource(index);
        m_held.push_back(std::move(held));
    }
}

void CBytesNamedFiles::EndChange()
{
    if (!m_bChanging)
        return;
    m_bChanging = false;
    // The maps are only marked stale here; Mapped builds each one again when it is next needed.
    if (m_pRoot)
        m_pRoot->m_bMapped = false;
    for (auto& [strPath, pFolder] : m_folders)
        pFolder->m_bMapped = false;
    // Has to run parallel to m_changing, so an index whose file is gone still gets its place, as
    // an invalid index.
    QModelIndexList now;
    now.reserve(m_changing.size());
    for (const Held& held : m_held)
    {
        if (!held.m_pFolder)
        {
            now.append(mapFromSource(held.m_source));
            continue;
        }
        const Folder& folder = Mapped(*held.m_pFolder);
        QModelIndex found;
        for (size_t i = 0; i < folder.m_rows.size() && !found.isValid(); ++i)
        {
            // Entries may have been read again since BeginChange, so the file is looked up by its
            // bytes and not by its old position.
            if (folder.m_rows[i] < 0 && folder.m_entries[size_t(~folder.m_rows[i])].m_native == held.m_native)
                found = createIndex(static_cast<int>(i), held.m_nColumn, held.m_pFolder);
        }
        now.append(found);
    }
    // The persistent indexes must be right before layoutChanged goes out, because views read them
    // again on that signal.
    changePersistentIndexList(m_changing, now);
    m_changing.clear();
    m_held.clear();
    emit layoutChanged();
}

QVariant CBytesNamedFiles::data(const QModelIndex& index, int nRole) const
{
    const Entry* pEntry = AddedEntry(index);
    // Rows of the source answer for themselves; an invalid index or one of another model gives an
    // empty value.
    if (!pEntry)
        return FolderOfIndex(index) ? QAbstractProxyModel::data(index, nRole) : QVariant();
    // The path is made from the bytes on disk, because the shown name need not lead back to the
    // file.
    if (nRole == QFileSystemModel::FilePathRole)
        return QvFileName::FromNative(pEntry->m_native);
    if (nRole == QFileSystemModel::FileNameRole)
        return pEntry->m_strShown;
    const auto* pModel = qobject_cast<const QFileSystemModel*>(sourceModel());
    switch (index.column())
    {
    case 0:
        if (nRole == Qt::DisplayRole || nRole == Qt::EditRole)
            return pEntry->m_strShown;
        if (nRole == Qt::DecorationRole && pModel && pModel->iconProvider())
            return pModel->iconProvider()->icon(pEntry->m_bDir ? QAbstractFileIconProvider::Folder
                                                               : QAbstractFileIconProvider::File);
        break;
    case 1:
        if (nRole == Qt::DisplayRole)
            return pEntry->m_bDir ? QString() : QLocale::system().formattedDataSize(pEntry->m_nSize);
        if (nRole == Qt::TextAlignmentRole)
            return QVariant(Qt::AlignTrailing | Qt::AlignVCenter);
        break;
    case 2:
        // Takes the type from the sort key, so that the word shown is the one the column is sorted
        // by.
        if (nRole == Qt::DisplayRole)
            return KeyOf(*pEntry).m_strType;
        break;
    case 3:
        if (nRole == Qt::DisplayRole)
            return QLocale::system().toString(pEntry->m_modified, QLocale::ShortFormat);
        break;
    default:
        break;
    }
    return QVariant();
}

QMap<int, QVariant> CBytesNamedFiles::itemData(const QModelIndex& index) const
{
    // The proxy's version would ask the source, which has no row for an added entry; the base
    // version collects the values from data() above.
    return IsAdded(index) ? QAbstractItemModel::itemData(index) : QAbstractProxyModel::itemData(index);
}

Qt::ItemFlags CBytesNamedFiles::flags(const QModelIndex& index) const
{
    // Without the editable flag, views offer no renaming of an added entry in place.
    if (const Entry* pEntry = AddedEntry(index))
        return pEntry->m_bDir ? Qt::ItemIsSelectable | Qt::ItemIsEnabled
                              : Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return QAbstractProxyModel::flags(index);
}

// Reads the added files again under the current name filters. BeginChange must come first, because
// it looks up the old entries that are replaced here. Folders that are gone or no longer folders
// lose their entries.
void CBytesNamedFiles::Refilter()
{
    BeginChange();
    for (auto& [strPath, pFolder] : m_folders)
    {
        const auto* pModel = qobject_cast<const QFileSystemModel*>(sourceModel());
        pFolder->m_entries = pFolder->m_source.isValid() && pModel && pModel->isDir(pFolder->m_source)
                                 ? Read(pFolder->m_strPath)
                                 : std::vector<Entry>();
    }
    EndChange();
}

QString CBytesNamedFiles::PathOfShown(const QString& strFolder, const QString& strName) const
{
    const auto it = m_folders.find(QDir::cleanPath(strFolder));
    // A folder already listed is answered from its last reading; any other is read from the disk
    // for this call alone. In both cases only files that pass the name filters are found.
    const std::vector<Entry> read = it == m_folders.end() ? Read(strFolder) : std::vector<Entry>();
    for (const Entry& entry : it == m_folders.end() ? read : it->second->m_entries)
    {
        // The comparison is exact, case included, and the first match wins; with no match the
        // result is empty.
        if (entry.m_strShown == strName)
            return QvFileName::FromNative(entry.m_native);
    }
    return QString();
}

CAddFileDialog::CAddFileDialog(const QString& strFilter, QWidget* pParent) : QFileDialog(pParent)
{
    // Comes first, because the layout, the views and the name field used below exist only in Qt's
    // own dialog, not in the platform's.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    setDefaultSuffix(QStringLiteral("pdf"));
    setNameFilters(ToNameFilters(strFilter));
    setSizeGripEnabled(true);

    m_pPreview = new CAddFilePreviewFrame(this);
    if (auto* pGrid = qobject_cast<QGridLayout*>(layout()))
        pGrid->addWidget(m_pPreview, 0, pGrid->columnCount(), pGrid->rowCount(), 1);
    // Files whose names are not UTF-8 are listed too. Qt's own handling of the list knows only the rows of
    // its model: it would leave their names out of the name field, and take a double click or Enter on one
    // for a folder to go to.
    m_pNames = new CBytesNamedFiles(this);
    // Must come before the loop and the selection connection below: it puts the views on this
    // model, and a view gets a new selection model along with a new model.
    setProxyModel(m_pNames);
    // Queued, so that the dialog has finished changing the filter and Read finds the model's new
    // patterns.
    connect(this, &QFileDialog::filterSelected, m_pNames, &CBytesNamedFiles::Refilter, Qt::QueuedConnection);
    for (auto* pView : findChildren<QAbstractItemView*>())
    {
        if (pView->model() != m_pNames)
            continue;
        // Keys arrive at the view and mouse clicks at its viewport, so both are watched.
        pView->installEventFilter(this);
        pView->viewport()->installEventFilter(this);
    }
    if (auto* pList = findChild<QAbstractItemView*>(QStringLiteral("listView")))
        connect(pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, pList] { ShowSelectedNames(*pList); });
    // Up from a folder gone into by its link leads to the folder that holds it, not to the links' own folder.
    connect(this, &QFileDialog::directoryEntered, this,
            [this](const QString& strFolder)
            {
                // Acts only when the folder entered is the one the link itself lies in; any other
                // move leaves the link remembered.
                if (m_strEnteredLink.isEmpty() ||
                    QDir::cleanPath(strFolder) != QDir::cleanPath(QFileInfo(m_strEnteredLink).path()))
                    return;
                const QString strHolder = QvFileName::Folder(m_strEnteredLink);
                // Cleared before the directory is set, so that if this handler is called again by
                // that it returns at the check above.
                m_strEnteredLink.clear();
                setDirectory(strHolder);
            });
    // A folder listed with OFD invoices in it: the workers that write them get ready before they are added.
    new COfdListingStart(findChild<QFileSystemModel*>(), nullptr, this);
    // The first of the chosen files, as its name stands first in the selection.
    connect(this, &QFileDialog::currentChanged, this,
            [this](const QString& strPath)
            { m_pPreview->LoadFile(FirstSelectedPath().isEmpty() ? strPath : FirstSelectedPath()); });
}

QString CAddFileDialog::FirstSelectedPath() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void CAddFileDialog::ShowSelectedNames(QAbstractItemView& list)
{
    // Qt has written the names of the selected files of its model; the others' are added in the same form.
    QModelIndexList rows = list.selectionModel()->selectedRows();
    // Without an added row in the selection, the text Qt has written already stands.
    if (std::none_of(rows.begin(), rows.end(),
                     [this](const QModelIndex& row) { return m_pNames->IsAdded(row); }))
        return;
    auto* pName = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // While the field has the focus the user may be typing in it, and that text must not be
    // overwritten.
    if (!pName || pName->hasFocus())
        return;
    const auto* pModel = findChild<QFileSystemModel*>();
    QStringList names;
    for (const QModelIndex& row : rows)
    {
        // Folders are left out, whichever model they come from, because the field names the files
        // to open.
        if (m_pNames->IsAdded(row) ? !m_pNames->IsAddedFolder(row)
                                   : pModel && !pModel->isDir(m_pNames->mapToSource(row)))
            names.append(row.data().toString());
    }
    // Several names are put in quotes, as in "a.pdf" "b.pdf", which accept() splits again; a
    // single one stands bare, spaces and all.
    if (names.size() > 1)
    {
        for (QString& strName : names)
            strName = u'"' + strName + u'"';
    }
    pName->setText(names.join(u' '));
}

bool CAddFileDialog::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    auto* pView = qobject_cast<QAbstractItemView*>(pWatched);
    // The viewport is a child of its view, so an event on it leads to the view through the parent.
    if (!pView && pWatched->parent())
        pView = qobject_cast<QAbstractItemView*>(pWatched->parent());
    if (pView && pView->model() == m_pNames)
    {
        // Stays invalid for all other events, which then go on to Qt's own filter.
        QModelIndex index;
        if (pEvent->type() == QEvent::MouseButtonDblClick && pWatched == pView->viewport())
            index = pView->indexAt(static_cast<QMouseEvent*>(pEvent)->position().toPoint());
        else if (pEvent->type() == QEvent::KeyPress && pWatched == pView &&
                 (static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Return ||
                  static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Enter))
            index = pView->currentIndex();
        if (m_pNames->IsAddedFolder(index))
        {
            // Gone into through the link that opens it, under which its files open by their bytes.
            m_strEnteredLink = index.data(QFileSystemModel::FilePathRole).toString();
            setDirectory(m_strEnteredLink);
            return true;
        }
        if (m_pNames->IsAdded(index))
        {
            // accept() works from the name field and not from this index, so it relies on the name
            // ShowSelectedNames has written there.
            accept();
            return true;
        }
    }
    return QFileDialog::eventFilter(pWatched, pEvent);
}

void CAddFileDialog::accept()
{
    // An earlier choice must not remain: if Qt's own handling takes over below, ChosenFiles has to
    // give Qt's selection.
    m_chosen.clear();
    // The names in the name field, read as Qt reads them, each the file it names or, typed as a file whose
    // name is not UTF-8 is shown, that file. Qt's own reading takes the rows it has selected for the names
    // typed, which it cannot keep to those names through the list's proxy.
    auto* pNameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString strText = pNameEdit ? pNameEdit->text() : QString();
    QStringList typed;
    // Without quotes the whole text is one name, so a name with spaces needs none.
    if (!strText.contains(u'"'))
        typed.append(strText);
    else
    {
        const QStringList parts = strText.split(u'"');
        // The odd parts are those between quotes: "a.pdf" "b.pdf" splits into an empty part,
        // a.pdf, a space, b.pdf and an empty part, so 1 and 3 are taken.
        for (int i = 1; i < parts.size(); i += 2)
            typed.append(parts[i]);
    }
    QStringList files;
    bool bAll = true;
    for (QString strName : std::as_const(typed))
    {
        if (strName.isEmpty())
            continue;
        const auto absolute = [this](const QString& strTyped)
        { return QDir::isAbsolutePath(strTyped) ? strTyped : directory().absoluteFilePath(strTyped); };
        // "report" becomes "report.pdf", while a name with a dot stays as typed. An existing
        // folder is left alone too, so that it can still be gone to.
        if (!defaultSuffix().isEmpty() && !QFileInfo(strName).fileName().contains(u'.') &&
            !QFileInfo(absolute(strName)).isDir())
            strName += u'.' + defaultSuffix();
        const QFileInfo typedFile(absolute(strName));
        QString strPath = typedFile.isFile() ? typedFile.absoluteFilePath() : QString();
        // Only a name that finds nothing on the disk is looked up among the shown ones. An
        // existing folder leaves the path empty, and so goes to Qt's handling below.
        if (strPath.isEmpty() && !typedFile.exists())
            strPath = m_pNames->PathOfShown(typedFile.absolutePath(), typedFile.fileName());
        if (strPath.isEmpty())
        {
            // One name that cannot be resolved hands the whole entry to Qt; the files found so far
            // are not accepted by themselves.
            bAll = false;
            break;
        }
        if (typed.size() == 1 && QFileInfo(strPath).isDir())
        {
            // A folder whose name is not UTF-8, typed as it is shown: gone to, as Qt goes to its own.
            setDirectory(strPath);
            if (pNameEdit)
                pNameEdit->clear();
            return;
        }
        files.append(strPath);
    }
    if (!bAll || files.isEmpty())
    {
        // Qt's own checks: a folder named is gone to, a name that names nothing said; with the field empty,
        // the rows chosen.
        QFileDialog::accept();
        return;
    }
    m_chosen = files;
    // Closes through QDialog, because QFileDialog::accept would read the selection again instead
    // of keeping to the files resolved here.
    QDialog::accept();
}

QStringList CAddFileDialog::ChosenFiles() const
{
    // Empty when Qt's own accept closed the dialog, in which case Qt's selection is the answer.
    return m_chosen.isEmpty() ? selectedFiles() : m_chosen;
}
