#include "corvane/dialogs/task/AddFileDialog.h"

#include "corvane/dialogs/task/OfdListingStart.h"

#include "morrowfen/objectmodel/QvFileName.h"
#include "quillstone/reader/PdfSource.h"

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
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

CAddFilePreviewFrame::CAddFilePreviewFrame(QWidget* pParent) : QGroupBox(QStringLiteral("预览"), pParent)
{
    setObjectName(QStringLiteral("preview1000"));
    setMinimumSize(160, 160);
}

QRect CAddFilePreviewFrame::PreviewRect(const QRect& rcBox)
{
    return rcBox.adjusted(10, 10 + 15, -10, -10);
}

void CAddFilePreviewFrame::resizeEvent(QResizeEvent* pEvent)
{
    QGroupBox::resizeEvent(pEvent);
    m_rcPreview = PreviewRect(rect());
    DrawPage();
    update();
}

bool CAddFilePreviewFrame::LoadFile(const QString& strPath)
{
    if (strPath == m_strPath && !m_page.isNull())
        return true;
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
    if (m_strPath.isEmpty() || rcClip.width() < 4 || rcClip.height() < 4)
        return;
    // Opened for the preview alone and let go at once: the file may never be added.
    CPdfSource source;
    if (source.Open(m_strPath) != EPdfReadError::None || source.GetPageCount() < 1)
    {
        m_strPath.clear();
        m_page = QImage();
        return;
    }
    m_pageSizeMm = source.GetPageSizeMm(0);
    if (m_pageSizeMm.width() <= 0 || m_pageSizeMm.height() <= 0)
        return;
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
    const QSize size = m_page.size().scaled(rcClip.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(rcClip.left() + (rcClip.width() - size.width()) / 2,
                                   rcClip.top() + (rcClip.height() - size.height()) / 2),
                            size),
                      m_page);
}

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

CBytesNamedFiles::CBytesNamedFiles(QObject* pParent) : QIdentityProxyModel(pParent) {}

CBytesNamedFiles::~CBytesNamedFiles() = default;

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
        entry.m_native = folder + '/' + name;
        entry.m_strShown = QvFileName::Shown(name);
        struct stat info = {};
        if (::stat(entry.m_native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (!patterns.isEmpty() && std::none_of(patterns.begin(), patterns.end(),
                                                [&entry](const QRegularExpression& pattern)
                                                { return pattern.match(entry.m_strShown).hasMatch(); }))
            continue;
        entry.m_nSize = static_cast<qint64>(info.st_size);
        entry.m_modified = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(info.st_mtime));
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.m_strShown < b.m_strShown; });
    return entries;
}

CBytesNamedFiles::Folder* CBytesNamedFiles::FolderAt(const QModelIndex& sourceParent) const
{
    const auto* pModel = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!pModel || !sourceParent.isValid() || !pModel->isDir(sourceParent))
        return nullptr;
    const QString strPath = pModel->filePath(sourceParent);
    auto it = m_folders.find(strPath);
    if (it == m_folders.end())
    {
        auto pFolder = std::make_unique<Folder>();
        pFolder->m_source = sourceParent;
        pFolder->m_strPath = strPath;
        pFolder->m_entries = Read(strPath);
        it = m_folders.emplace(strPath, std::move(pFolder)).first;
    }
    return it->second.get();
}

const CBytesNamedFiles::Folder* CBytesNamedFiles::FolderOfAdded(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    for (const auto& [strPath, pFolder] : m_folders)
    {
        if (pFolder.get() == index.internalPointer())
            return pFolder.get();
    }
    return nullptr;
}

const CBytesNamedFiles::Entry* CBytesNamedFiles::AddedEntry(const QModelIndex& index) const
{
    const Folder* pFolder = FolderOfAdded(index);
    if (!pFolder)
        return nullptr;
    const int nAt = index.row() - SourceRows(*pFolder);
    return nAt >= 0 && nAt < static_cast<int>(pFolder->m_entries.size()) ? &pFolder->m_entries[nAt] : nullptr;
}

int CBytesNamedFiles::SourceRows(const Folder& folder) const
{
    return folder.m_source.isValid() ? sourceModel()->rowCount(folder.m_source) : 0;
}

QModelIndex CBytesNamedFiles::mapToSource(const QModelIndex& proxyIndex) const
{
    if (FolderOfAdded(proxyIndex))
        return QModelIndex();
    return QIdentityProxyModel::mapToSource(proxyIndex);
}

QModelIndex CBytesNamedFiles::index(int nRow, int nColumn, const QModelIndex& parent) const
{
    if (FolderOfAdded(parent) || nRow < 0 || nColumn < 0)
        return QModelIndex();
    const QModelIndex sourceParent = mapToSource(parent);
    if (sourceModel() && nRow >= sourceModel()->rowCount(sourceParent))
    {
        const Folder* pFolder = FolderAt(sourceParent);
        const int nAt = nRow - sourceModel()->rowCount(sourceParent);
        if (!pFolder || nAt >= static_cast<int>(pFolder->m_entries.size()) || nColumn >= columnCount(parent))
            return QModelIndex();
        return createIndex(nRow, nColumn, const_cast<Folder*>(pFolder));
    }
    return QIdentityProxyModel::index(nRow, nColumn, parent);
}

QModelIndex CBytesNamedFiles::parent(const QModelIndex& child) const
{
    if (const Folder* pFolder = FolderOfAdded(child))
        return mapFromSource(pFolder->m_source);
    return QIdentityProxyModel::parent(child);
}

QModelIndex CBytesNamedFiles::sibling(int nRow, int nColumn, const QModelIndex& index) const
{
    return index.isValid() ? this->index(nRow, nColumn, parent(index)) : QModelIndex();
}

int CBytesNamedFiles::rowCount(const QModelIndex& parent) const
{
    if (FolderOfAdded(parent))
        return 0;
    const Folder* pFolder = FolderAt(mapToSource(parent));
    return QIdentityProxyModel::rowCount(parent) +
           (pFolder ? static_cast<int>(pFolder->m_entries.size()) : 0);
}

bool CBytesNamedFiles::hasChildren(const QModelIndex& parent) const
{
    return !FolderOfAdded(parent) && QIdentityProxyModel::hasChildren(parent);
}

bool CBytesNamedFiles::canFetchMore(const QModelIndex& parent) const
{
    return !FolderOfAdded(parent) && QIdentityProxyModel::canFetchMore(parent);
}

QVariant CBytesNamedFiles::data(const QModelIndex& index, int nRole) const
{
    const Entry* pEntry = AddedEntry(index);
    if (!pEntry)
        return FolderOfAdded(index) ? QVariant() : QIdentityProxyModel::data(index, nRole);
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
            return pModel->iconProvider()->icon(QAbstractFileIconProvider::File);
        break;
    case 1:
        if (nRole == Qt::DisplayRole)
            return QLocale::system().formattedDataSize(pEntry->m_nSize);
        if (nRole == Qt::TextAlignmentRole)
            return QVariant(Qt::AlignTrailing | Qt::AlignVCenter);
        break;
    case 2:
        if (nRole == Qt::DisplayRole)
        {
            // As Qt's model names a file's kind: by its extension.
            const QMimeType type =
                QMimeDatabase().mimeTypeForFile(pEntry->m_strShown, QMimeDatabase::MatchExtension);
            return type.comment().isEmpty() ? type.name() : type.comment();
        }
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
    return FolderOfAdded(index) ? QAbstractItemModel::itemData(index) : QIdentityProxyModel::itemData(index);
}

Qt::ItemFlags CBytesNamedFiles::flags(const QModelIndex& index) const
{
    if (FolderOfAdded(index))
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return QIdentityProxyModel::flags(index);
}

void CBytesNamedFiles::Refilter()
{
    for (auto& [strPath, pFolder] : m_folders)
    {
        Folder& folder = *pFolder;
        if (!folder.m_source.isValid())
        {
            folder.m_entries.clear();
            continue;
        }
        const QModelIndex parent = mapFromSource(folder.m_source);
        const int nFirst = SourceRows(folder);
        if (!folder.m_entries.empty())
        {
            beginRemoveRows(parent, nFirst, nFirst + static_cast<int>(folder.m_entries.size()) - 1);
            folder.m_entries.clear();
            endRemoveRows();
        }
        std::vector<Entry> entries = Read(folder.m_strPath);
        if (!entries.empty())
        {
            beginInsertRows(parent, nFirst, nFirst + static_cast<int>(entries.size()) - 1);
            folder.m_entries = std::move(entries);
            endInsertRows();
        }
    }
}

QString CBytesNamedFiles::PathOfShown(const QString& strFolder, const QString& strName) const
{
    const auto it = m_folders.find(QDir::cleanPath(strFolder));
    const std::vector<Entry> read = it == m_folders.end() ? Read(strFolder) : std::vector<Entry>();
    for (const Entry& entry : it == m_folders.end() ? read : it->second->m_entries)
    {
        if (entry.m_strShown == strName)
            return QvFileName::FromNative(entry.m_native);
    }
    return QString();
}

CAddFileDialog::CAddFileDialog(const QString& strFilter, QWidget* pParent) : QFileDialog(pParent)
{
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
    setProxyModel(m_pNames);
    connect(this, &QFileDialog::filterSelected, m_pNames, &CBytesNamedFiles::Refilter, Qt::QueuedConnection);
    for (auto* pView : findChildren<QAbstractItemView*>())
    {
        if (pView->model() != m_pNames)
            continue;
        pView->installEventFilter(this);
        pView->viewport()->installEventFilter(this);
    }
    if (auto* pList = findChild<QAbstractItemView*>(QStringLiteral("listView")))
        connect(pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, pList] { ShowSelectedNames(*pList); });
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
    if (std::none_of(rows.begin(), rows.end(),
                     [this](const QModelIndex& row) { return m_pNames->IsAdded(row); }))
        return;
    auto* pName = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!pName || pName->hasFocus())
        return;
    const auto* pModel = findChild<QFileSystemModel*>();
    QStringList names;
    for (const QModelIndex& row : rows)
    {
        if (m_pNames->IsAdded(row) || (pModel && !pModel->isDir(m_pNames->mapToSource(row))))
            names.append(row.data().toString());
    }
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
    if (!pView && pWatched->parent())
        pView = qobject_cast<QAbstractItemView*>(pWatched->parent());
    if (pView && pView->model() == m_pNames)
    {
        QModelIndex index;
        if (pEvent->type() == QEvent::MouseButtonDblClick && pWatched == pView->viewport())
            index = pView->indexAt(static_cast<QMouseEvent*>(pEvent)->position().toPoint());
        else if (pEvent->type() == QEvent::KeyPress && pWatched == pView &&
                 (static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Return ||
                  static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Enter))
            index = pView->currentIndex();
        if (m_pNames->IsAdded(index))
        {
            accept();
            return true;
        }
    }
    return QFileDialog::eventFilter(pWatched, pEvent);
}

void CAddFileDialog::accept()
{
    m_chosen.clear();
    // The names in the name field, read as Qt reads them, each the file it names or, typed as a file whose
    // name is not UTF-8 is shown, that file. Qt's own reading takes the rows it has selected for the names
    // typed, which it cannot keep to those names through the list's proxy.
    auto* pNameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString strText = pNameEdit ? pNameEdit->text() : QString();
    QStringList typed;
    if (!strText.contains(u'"'))
        typed.append(strText);
    else
    {
        const QStringList parts = strText.split(u'"');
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
        if (!defaultSuffix().isEmpty() && !QFileInfo(strName).fileName().contains(u'.') &&
            !QFileInfo(absolute(strName)).isDir())
            strName += u'.' + defaultSuffix();
        const QFileInfo typedFile(absolute(strName));
        QString strPath = typedFile.isFile() ? typedFile.absoluteFilePath() : QString();
        if (strPath.isEmpty() && !typedFile.exists())
            strPath = m_pNames->PathOfShown(typedFile.absolutePath(), typedFile.fileName());
        if (strPath.isEmpty())
        {
            bAll = false;
            break;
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
    QDialog::accept();
}

QStringList CAddFileDialog::ChosenFiles() const
{
    return m_chosen.isEmpty() ? selectedFiles() : m_chosen;
}
