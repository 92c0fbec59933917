#include "corvane/dialogs/task/BrowseFileDlg.h"

#include "corvane/dialogs/task/AddFileDialog.h"
#include "corvane/dialogs/task/OfdListingStart.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/QvNumber.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "resources/TextIds.h"

#include <QAction>
#include <QCollator>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{

QString Text(int nId, const char16_t* lpszDefault)
{
    const QString strText = CResourceString(nId, QString()).Text();
    return strText.isEmpty() ? QString::fromUtf16(lpszDefault) : strText;
}

constexpr int kCommandRemove = 332;
constexpr int kCommandClear = 333;

// Runs of digits and of other characters.
bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int Sign(int n)
{
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

int Collate(const QString& a, const QString& b)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return Sign(collator.compare(a, b));
}

// The name a row is sorted by: its name without the text from the last ".".
QString SortName(const QString& strName)
{
    const qsizetype nDot = strName.lastIndexOf(u'.');
    return nDot < 0 ? strName : strName.left(nDot);
}

} // namespace

int CompareNaturalText(const QString* pA, const QString* pB)
{
    if (!pA || !pB)
        return (pA ? 1 : 0) - (pB ? 1 : 0);
    const QString a = pA->trimmed();
    const QString b = pB->trimmed();
    if (a.isEmpty() || b.isEmpty())
        return (a.isEmpty() ? 0 : 1) - (b.isEmpty() ? 0 : 1);
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return 0;
    // Equal numbers written differently ("1.0", "1") and not-a-number are ordered as texts, so that the
    // order stays one order.
    double dA = 0, dB = 0;
    if (QvNumber::WholeDouble(a, dA) && QvNumber::WholeDouble(b, dB) && dA != dB && !std::isnan(dA) &&
        !std::isnan(dB))
        return dA > dB ? 1 : -1;

    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size())
    {
        const bool bDigitA = IsDigit(a.at(i));
        const bool bDigitB = IsDigit(b.at(j));
        if (bDigitA != bDigitB)
            return Collate(a.mid(i), b.mid(j));
        qsizetype iEnd = i, jEnd = j;
        while (iEnd < a.size() && IsDigit(a.at(iEnd)) == bDigitA)
            ++iEnd;
        while (jEnd < b.size() && IsDigit(b.at(jEnd)) == bDigitB)
            ++jEnd;
        if (bDigitA)
        {
            qsizetype i0 = i, j0 = j;
            while (i0 < iEnd && a.at(i0) == u'0')
                ++i0;
            while (j0 < jEnd && b.at(j0) == u'0')
                ++j0;
            if (iEnd - i0 != jEnd - j0)
                return iEnd - i0 > jEnd - j0 ? 1 : -1;
            for (; i0 < iEnd; ++i0, ++j0)
            {
                if (a.at(i0) != b.at(j0))
                    return a.at(i0) > b.at(j0) ? 1 : -1;
            }
        }
        else
        {
            const int nOrder = Collate(a.mid(i, iEnd - i), b.mid(j, jEnd - j));
            if (nOrder != 0)
                return nOrder;
        }
        i = iEnd;
        j = jEnd;
    }
    return (i < a.size() ? 1 : 0) - (j < b.size() ? 1 : 0);
}

const QStringList& BrowseAcceptedExtensions()
{
    static const QStringList extensions = {"dwg", "dxf", "pdf", "kmg", "gxk", "kmt", "kmi", "prj", "bom",
                                           "ijs", "out", "ksd", "chs", "xml", "cha", "plt", "emf", "ofd"};
    return extensions;
}

bool IsBrowseAcceptedPath(const QString& strPath)
{
    const QString strTail = strPath.right(4).toLower();
    if (!strTail.startsWith(u'.'))
        return false;
    return BrowseAcceptedExtensions().contains(strTail.mid(1));
}

bool IsBrowseListedFile(const QString& strFileName, int bAllFiles)
{
    if (bAllFiles)
        return true;
    const qsizetype nDot = strFileName.lastIndexOf(u'.');
    return nDot < 0 || BrowseAcceptedExtensions().contains(strFileName.mid(nDot + 1).toLower());
}

CBrowseListFilter::CBrowseListFilter(QFileSystemModel* pSource, QObject* pParent)
    : QSortFilterProxyModel(pParent), m_pSource(pSource)
{
    setSourceModel(pSource);
}

void CBrowseListFilter::SetAllFiles(int bAllFiles)
{
    m_bAllFiles = bAllFiles;
    invalidateFilter();
}

bool CBrowseListFilter::filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = m_pSource->index(nSourceRow, 0, sourceParent);
    return m_pSource->isDir(index) || IsBrowseListedFile(m_pSource->fileName(index), m_bAllFiles);
}

bool CBrowseListFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const bool bLeftDir = m_pSource->isDir(left);
    if (bLeftDir != m_pSource->isDir(right))
        return bLeftDir;
    if (left.column() != 0)
        return QSortFilterProxyModel::lessThan(left, right);
    return m_pSource->fileName(left).compare(m_pSource->fileName(right), Qt::CaseInsensitive) < 0;
}

void CAddressCombo::showPopup()
{
    if (m_fnBeforePopup)
        m_fnBeforePopup();
    QComboBox::showPopup();
}

// ---- the dialog

CBrowseFileDlg::CBrowseFileDlg(QWidget* pParent)
    : QDialog(pParent), m_pAddress(new CAddressCombo(this)), m_pSplitter(new QSplitter(Qt::Horizontal, this)),
      m_pTree(new QTreeView(m_pSplitter)), m_pList(new QTreeView(m_pSplitter)),
      m_pAdd(new QPushButton(QStringLiteral(">>"), this)),
      m_pRemove(new QPushButton(QStringLiteral("<<"), this)), m_pFiles(new QTreeWidget(this)),
      m_pPreview(new CAddFilePreviewFrame(this)), m_pFileType(new QComboBox(this)),
      m_pTreeModel(new QFileSystemModel(this)), m_pListModel(new QFileSystemModel(this)),
      m_pListFilter(new CBrowseListFilter(m_pListModel, this))
{
    setWindowTitle(QStringLiteral("浏览"));
    resize(1000, 560);
    m_fnAsk = [this](const QString& strText)
    {
        return QMessageBox::question(this, windowTitle(), strText,
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    };

    // Address.
    m_pAddress->setEditable(true);
    m_pAddress->setInsertPolicy(QComboBox::NoInsert);
    m_pAddress->m_fnBeforePopup = [this] { RefillAddressDropDown(); };
    connect(m_pAddress, &QComboBox::activated, this,
            [this](int nIndex)
            {
                const QString strFolder = m_pAddress->itemText(nIndex);
                if (!strFolder.isEmpty())
                    ShowFolder(strFolder);
            });

    // Folder tree and folder list.
    m_pTreeModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_pTreeModel->setRootPath(QDir::rootPath());
    m_pTree->setModel(m_pTreeModel);
    m_pTree->setHeaderHidden(true);
    for (int i = 1; i < m_pTreeModel->columnCount(); ++i)
        m_pTree->hideColumn(i);
    m_pTree->expand(m_pTreeModel->index(QDir::rootPath()));
    connect(m_pTree, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { ShowFolder(m_pTreeModel->filePath(index)); });
    // Hidden entries stay hidden; files of other kinds are left out, not greyed.
    m_pListModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs | QDir::System);
    m_pList->setModel(m_pListFilter);
    m_pList->setRootIsDecorated(false);
    m_pList->setItemsExpandable(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSortingEnabled(true);
    m_pList->sortByColumn(0, Qt::AscendingOrder);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setColumnWidth(0, 220);
    connect(m_pList, &QTreeView::doubleClicked, this, &CBrowseFileDlg::OnFolderListDoubleClick);
    // A folder listed with OFD invoices in it: the workers that write them get ready before they are added.
    new COfdListingStart(m_pListModel, m_pListFilter, this);
    m_pSplitter->setChildrenCollapsible(false);
    m_pTree->setMinimumWidth(50);
    m_pList->setMinimumWidth(50);
    m_pSplitter->setStretchFactor(0, 1);
    m_pSplitter->setStretchFactor(1, 2);

    // Files to add.
    m_pFiles->setColumnCount(2);
    m_pFiles->setHeaderLabels({Text(40857, u"名称"), Text(40858, u"路径")});
    m_pFiles->setRootIsDecorated(false);
    m_pFiles->setUniformRowHeights(true);
    m_pFiles->setAlternatingRowColors(true);
    m_pFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pFiles->header()->setSectionsClickable(true);
    m_pFiles->header()->setSortIndicatorShown(false);
    m_pFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pFiles->header(), &QHeaderView::sectionClicked, this,
            [this](int nSection)
            {
                if (nSection == 0)
                    SortByName();
            });
    connect(m_pFiles, &QWidget::customContextMenuRequested, this, &CBrowseFileDlg::ShowContextMenu);

    m_pPreview->setTitle(QStringLiteral("预览"));
    // The invoice the user is on, in the folder or among the files to add.
    connect(m_pList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current)
            { m_pPreview->LoadFile(m_pListModel->filePath(m_pListFilter->mapToSource(current))); });
    connect(m_pFiles, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* pCurrent)
            { m_pPreview->LoadFile(pCurrent ? pCurrent->data(1, Qt::UserRole).toString() : QString()); });
    // The string is a file dialog's filter; the list shows its first name.
    m_pFileType->addItem(
        Text(IDS_INVOICE_FILE_FILTER, ProgramTextBuiltIn(IDS_INVOICE_FILE_FILTER)).section(u'|', 0, 0));
    m_pFileType->addItem(Text(40856, u"所有文件(*.*)"));
    m_pFileType->setCurrentIndex(0);
    connect(m_pFileType, &QComboBox::currentIndexChanged, this, &CBrowseFileDlg::OnFileTypeChanged);

    auto* pButtons = new QDialogButtonBox(this);
    QPushButton* pOk = pButtons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    QPushButton* pCancel = pButtons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CBrowseFileDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CBrowseFileDlg::reject);
    connect(m_pAdd, &QPushButton::clicked, this, &CBrowseFileDlg::AddSelectedItems);
    connect(m_pRemove, &QPushButton::clicked, this, &CBrowseFileDlg::RemoveSelected);
    // Enter never closes the dialog: it goes to the address.
    for (QPushButton* pButton : {pOk, pCancel, m_pAdd, m_pRemove})
    {
        pButton->setAutoDefault(false);
        pButton->setDefault(false);
    }

    auto* pAddressRow = new QHBoxLayout;
    auto* pAddressLabel = new QLabel(QStringLiteral("地址:"), this);
    pAddressLabel->setBuddy(m_pAddress);
    pAddressRow->addWidget(pAddressLabel);
    pAddressRow->addWidget(m_pAddress, 1);
    auto* pMoveButtons = new QVBoxLayout;
    pMoveButtons->addStretch(1);
    pMoveButtons->addWidget(m_pAdd);
    pMoveButtons->addWidget(m_pRemove);
    pMoveButtons->addStretch(1);
    auto* pRight = new QVBoxLayout;
    pRight->addWidget(new QLabel(QStringLiteral("要添加的文件:"), this));
    pRight->addWidget(m_pFiles, 3);
    pRight->addWidget(m_pPreview, 1);
    auto* pTypeRow = new QHBoxLayout;
    auto* pTypeLabel = new QLabel(QStringLiteral("文件类型(&T):"), this);
    pTypeLabel->setBuddy(m_pFileType);
    pTypeRow->addWidget(pTypeLabel);
    pTypeRow->addWidget(m_pFileType, 1);
    pTypeRow->addWidget(pButtons);
    auto* pMiddle = new QHBoxLayout;
    pMiddle->addWidget(m_pSplitter, 3);
    pMiddle->addLayout(pMoveButtons);
    pMiddle->addLayout(pRight, 2);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pAddressRow);
    pLayout->addLayout(pMiddle, 1);
    pLayout->addLayout(pTypeRow);

    for (QWidget* pWidget :
         std::initializer_list<QWidget*>{m_pAddress, m_pAddress->lineEdit(), m_pTree, m_pList, m_pFiles,
                                         m_pFileType, pOk, pCancel, m_pAdd, m_pRemove})
        pWidget->installEventFilter(this);

    const QString strStart = MainUserPreference::m_strDefaultAddFilePath;
    const QFileInfo start(strStart);
    ShowFolder(start.isDir() ? strStart : start.absolutePath());
}

CBrowseFileDlg::~CBrowseFileDlg() = default;

bool CBrowseFileDlg::ShowFolder(const QString& strFolder)
{
    const QFileInfo info(strFolder);
    if (strFolder.isEmpty() || !info.isDir())
        return false;
    m_strCurrentFolder = QDir(strFolder).absolutePath();
    m_pList->setRootIndex(m_pListFilter->mapFromSource(m_pListModel->setRootPath(m_strCurrentFolder)));
    const QModelIndex treeIndex = m_pTreeModel->index(m_strCurrentFolder);
    if (treeIndex.isValid())
    {
        m_pTree->setCurrentIndex(treeIndex);
        m_pTree->scrollTo(treeIndex);
    }
    RememberInAddressCombo(m_strCurrentFolder);
    return true;
}

void CBrowseFileDlg::RememberInAddressCombo(const QString& strFolder)
{
    for (int i = 0; i < m_pAddress->count(); ++i)
    {
        if (m_pAddress->itemText(i).startsWith(strFolder, Qt::CaseInsensitive))
        {
            m_pAddress->setCurrentIndex(i);
            return;
        }
    }
    QStringList entries;
    for (int i = 0; i < m_pAddress->count(); ++i)
        entries << m_pAddress->itemText(i);
    entries << strFolder;
    entries.sort();
    m_pAddress->clear();
    m_pAddress->addItems(entries);
    m_pAddress->setCurrentIndex(static_cast<int>(entries.indexOf(strFolder)));
}

void CBrowseFileDlg::RefillAddressDropDown()
{
    QStringList entries;
    if (!m_strCurrentFolder.isEmpty())
        entries << m_strCurrentFolder;
    for (const QString& strFolder : m_history)
    {
        if (strFolder != m_strCurrentFolder && !entries.contains(strFolder))
            entries << strFolder;
    }
    entries.sort();
    m_pAddress->clear();
    m_pAddress->addItems(entries);
    m_pAddress->setCurrentIndex(static_cast<int>(entries.indexOf(m_strCurrentFolder)));
}

void CBrowseFileDlg::OnAddressEnter()
{
    QString strAddress = m_pAddress->currentText().trimmed();
    m_pAddress->lineEdit()->selectAll();
    if (strAddress.isEmpty() || !QFileInfo(strAddress).isDir())
        return;
    if (!strAddress.endsWith(u'/'))
        strAddress += u'/';
    if (ShowFolder(strAddress))
    {
        m_pAddress->setEditText(QString());
        m_history << m_strCurrentFolder;
    }
}

void CBrowseFileDlg::OnFileTypeChanged(int nIndex)
{
    m_bAllFiles = nIndex == 1 ? 1 : 0;
    m_pListFilter->SetAllFiles(m_bAllFiles);
}

QStringList CBrowseFileDlg::ListedPaths() const
{
    QStringList paths;
    for (int i = 0; i < m_pFiles->topLevelItemCount(); ++i)
        paths << m_pFiles->topLevelItem(i)->data(1, Qt::UserRole).toString();
    return paths;
}

bool CBrowseFileDlg::AddToSelection(const QString& strName, const QString& strPath)
{
    const QFileInfo info(strPath);
    if (!info.isFile() || m_listed.contains(strPath))
        return false;
    static QFileIconProvider provider;
    static QHash<QString, QIcon> icons;
    const QString strSuffix = info.suffix().toLower();
    auto it = icons.find(strSuffix);
    if (it == icons.end())
        it = icons.insert(strSuffix, provider.icon(info));
    // A name that is not UTF-8 is shown as it is shown everywhere, not by the link the program opens it by.
    auto* pItem = new QTreeWidgetItem({strName, QvFileName::Shown(strPath)});
    pItem->setData(1, Qt::UserRole, strPath);
    pItem->setIcon(0, it.value());
    m_pFiles->addTopLevelItem(pItem);
    m_listed.insert(strPath);
    return true;
}

void CBrowseFileDlg::AddSelectedItems()
{
    QModelIndexList selected = m_pList->selectionModel()->selectedRows(0);
    if (selected.isEmpty())
        return;
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    bool bAsk = true;
    for (const QModelIndex& index : selected)
    {
        const QModelIndex source = m_pListFilter->mapToSource(index);
        const QFileInfo info = m_pListModel->fileInfo(source);
        if (info.isDir())
            bAsk = AddFolderFiles(info.absoluteFilePath(), bAsk);
        else if (IsBrowseAcceptedPath(info.absoluteFilePath()))
            AddToSelection(m_pListModel->data(source, Qt::DisplayRole).toString(), info.absoluteFilePath());
    }
}

bool CBrowseFileDlg::AddFolderFiles(const QString& strFolder, bool bAsk)
{
    QSet<QString> visited;
    std::function<bool(const QString&, bool)> add = [&](const QString& strDir, bool bAskHere)
    {
        visited.insert(QFileInfo(strDir).canonicalFilePath());
        // Listed by their bytes: a name that is not UTF-8 would come back from QDir as one naming no file.
        for (const QString& strEntry : QvFileName::ListEntries(strDir))
        {
            const QFileInfo info(strEntry);
            if (info.isDir())
            {
                if (bAskHere)
                {
                    m_eSubfolderAnswer =
                        m_fnAsk ? m_fnAsk(Text(40854, u"是否添加子文件夹下的文件")) : QMessageBox::No;
                    bAskHere = false;
                }
                if (m_eSubfolderAnswer == QMessageBox::Cancel)
                    return false;
                // A link back up the tree would never end.
                if (m_eSubfolderAnswer == QMessageBox::Yes && !visited.contains(info.canonicalFilePath()))
                    add(info.absoluteFilePath(), false);
                continue;
            }
            if (IsBrowseAcceptedPath(info.absoluteFilePath()))
                AddToSelection(info.fileName(), info.absoluteFilePath());
        }
        return bAskHere;
    };
    return add(strFolder, bAsk);
}

void CBrowseFileDlg::RemoveSelected()
{
    const QList<QTreeWidgetItem*> items = m_pFiles->selectedItems();
    for (QTreeWidgetItem* pItem : items)
    {
        m_listed.remove(pItem->data(1, Qt::UserRole).toString());
        delete pItem;
    }
}

void CBrowseFileDlg::RemoveAll()
{
    m_pFiles->clear();
    m_listed.clear();
}

void CBrowseFileDlg::SortByName()
{
    const bool bAscending = s_bSortAscending;
    s_bSortAscending = !s_bSortAscending;
    QList<QTreeWidgetItem*> items;
    while (m_pFiles->topLevelItemCount() > 0)
        items << m_pFiles->takeTopLevelItem(0);
    std::stable_sort(items.begin(), items.end(),
                     [bAscending](const QTreeWidgetItem* a, const QTreeWidgetItem* b)
                     {
                         const QString strA = SortName(a->text(0));
                         const QString strB = SortName(b->text(0));
                         const int nOrder = CompareNaturalText(&strA, &strB);
                         return bAscending ? nOrder < 0 : nOrder > 0;
                     });
    m_pFiles->addTopLevelItems(items);
}

void CBrowseFileDlg::OnFolderListDoubleClick(const QModelIndex& /*index*/)
{
    QModelIndexList selected = m_pList->selectionModel()->selectedRows(0);
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : selected)
    {
        const QModelIndex source = m_pListFilter->mapToSource(index);
        const QFileInfo info = m_pListModel->fileInfo(source);
        if (info.isDir() || !info.fileName().contains(u'.'))
            continue;
        const QString strName = m_pListModel->data(source, Qt::DisplayRole).toString();
        const qsizetype nDot = strName.lastIndexOf(u'.');
        if (nDot >= 0 && BrowseAcceptedExtensions().contains(strName.mid(nDot + 1).toLower()))
            AddToSelection(strName, info.absoluteFilePath());
        return;
    }
    // Only folders (or files without an extension): a folder opens.
    for (const QModelIndex& index : selected)
    {
        const QFileInfo info = m_pListModel->fileInfo(m_pListFilter->mapToSource(index));
        if (info.isDir())
        {
            ShowFolder(info.absoluteFilePath());
            return;
        }
    }
}

void CBrowseFileDlg::ShowContextMenu(const QPoint& pos)
{
    QMenu menu(this);
    menu.setTitle(QStringLiteral("列表控制"));
    QAction* pRemove = menu.addAction(QStringLiteral("移除(&R)"));
    pRemove->setData(kCommandRemove);
    menu.addSeparator();
    QAction* pClear = menu.addAction(QStringLiteral("清空(&E)"));
    pClear->setData(kCommandClear);
    QAction* pChosen = menu.exec(m_pFiles->viewport()->mapToGlobal(pos));
    if (pChosen == pRemove)
        RemoveSelected();
    else if (pChosen == pClear)
        RemoveAll();
}

bool CBrowseFileDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::KeyPress)
    {
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        if (pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter)
        {
            OnAddressEnter();
            return true;
        }
        // Delete in a text field edits the text; elsewhere it also removes the chosen rows.
        if (pKey->key() == Qt::Key_Delete && !qobject_cast<QLineEdit*>(pWatched))
            RemoveSelected();
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CBrowseFileDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)
    {
        OnAddressEnter();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CBrowseFileDlg::accept()
{
    m_result = ListedPaths();
    QDialog::accept();
}
