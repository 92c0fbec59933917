#pragma once

#include <QObject>
#include <QString>

class QAbstractProxyModel;
class QFileSystemModel;

// Gets the workers that write OFD files ready (COfdTemplateAhead) once a file dialog lists a folder holding
// OFD files, warmed up by the first of them as listed, and as many as an intake of them all would write them
// on: the user is about to add them. Watches the dialog's
// file system model on the user-interface thread, looking only at the rows of the folder listed (through
// the proxy its view shows them by, where there is one); the start itself runs on a thread of its own. Owned
// by the dialog; does nothing more once the start was asked for in this process.
class COfdListingStart : public QObject
{
    Q_OBJECT

public:
    // pShown (may be null): the proxy over pModel that the dialog's list shows.
    COfdListingStart(QFileSystemModel* pModel, QAbstractProxyModel* pShown, QObject* pParent);

    // The first OFD file listed in the model's root folder, in the order of its rows (the order shown once
    // the model has sorted the rows that came in last); empty when none is. pCount (may be null): how many
    // are listed.
    QString FirstListedOfd(int* pCount = nullptr) const;

private:
    void ScheduleCheck();
    void Check();

    QFileSystemModel* m_pModel;
    QAbstractProxyModel* m_pShown;
    bool m_bScheduled = false;
};
