#include "corvane/dialogs/task/OfdListingStart.h"

#include "quillstone/reader/OfdTemplateAhead.h"

#include <QAbstractProxyModel>
#include <QDir>
#include <QFileSystemModel>
#include <QTimer>

COfdListingStart::COfdListingStart(QFileSystemModel* pModel, QAbstractProxyModel* pShown, QObject* pParent)
    : QObject(pParent), m_pModel(pModel), m_pShown(pShown)
{
    if (!m_pModel || COfdTemplateAhead::Asked())
        return;
    // The folder's rows come in batches from the model's own thread, and again when the folder or the
    // filter changes: each looked at once the event loop is back.
    connect(m_pModel, &QFileSystemModel::directoryLoaded, this,
            [this](const QString& strFolder)
            {
                if (strFolder == m_pModel->rootPath())
                    ScheduleCheck();
            });
    connect(m_pModel, &QFileSystemModel::rootPathChanged, this, [this] { ScheduleCheck(); });
    connect(m_pModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent)
            {
                if (parent == m_pModel->index(m_pModel->rootPath()))
                    ScheduleCheck();
            });
    connect(m_pModel, &QAbstractItemModel::layoutChanged, this, [this] { ScheduleCheck(); });
    connect(m_pModel, &QAbstractItemModel::modelReset, this, [this] { ScheduleCheck(); });
    if (m_pShown)
    {
        connect(m_pShown, &QAbstractItemModel::layoutChanged, this, [this] { ScheduleCheck(); });
        connect(m_pShown, &QAbstractItemModel::modelReset, this, [this] { ScheduleCheck(); });
    }
    ScheduleCheck();
}

QString COfdListingStart::FirstListedOfd(int* pCount) const
{
    if (pCount)
        *pCount = 0;
    // A model not yet given a folder lists none.
    const QString strFolder = m_pModel->rootPath();
    const QModelIndex root = QDir::isAbsolutePath(strFolder) ? m_pModel->index(strFolder) : QModelIndex();
    if (!root.isValid())
        return QString();
    const QAbstractItemModel& listed = m_pShown ? static_cast<const QAbstractItemModel&>(*m_pShown)
                                                : static_cast<const QAbstractItemModel&>(*m_pModel);
    const QModelIndex listedRoot = m_pShown ? m_pShown->mapFromSource(root) : root;
    if (!listedRoot.isValid())
        return QString();
    QString strFirst;
    const int nRows = listed.rowCount(listedRoot);
    for (int nRow = 0; nRow < nRows; ++nRow)
    {
        const QModelIndex row = listed.index(nRow, 0, listedRoot);
        const QModelIndex file = m_pShown ? m_pShown->mapToSource(row) : row;
        if (!COfdTemplateAhead::IsOfdNamed(m_pModel->fileName(file)) || m_pModel->isDir(file))
            continue;
        if (strFirst.isEmpty())
            strFirst = m_pModel->filePath(file);
        if (!pCount)
            break;
        ++*pCount;
    }
    return strFirst;
}

void COfdListingStart::ScheduleCheck()
{
    if (m_bScheduled)
        return;
    m_bScheduled = true;
    // After the model has sorted the new rows (on a timer of its own), so that the first listed is the first
    // shown.
    QTimer::singleShot(50, this, &COfdListingStart::Check);
}

void COfdListingStart::Check()
{
    m_bScheduled = false;
    if (!COfdTemplateAhead::Asked())
    {
        int nListed = 0;
        const QString strFirst = FirstListedOfd(&nListed);
        if (strFirst.isEmpty())
            return;
        COfdTemplateAhead::Start(strFirst, nListed);
    }
    // Asked for once a process: nothing more to look at.
    disconnect(m_pModel, nullptr, this, nullptr);
    if (m_pShown)
        disconnect(m_pShown, nullptr, this, nullptr);
}
