#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Writes the widget's picture under the build folder; the path written.
QString WriteGrab(QWidget* pWidget, const QString& strName);

// A one-page A3 landscape invoice whose title block (the lower right corner, as the built-in extraction
// tables place it) carries a drawing number and a name in Helvetica; a small hand-written PDF, so that
// hundreds of them are made in an instant. False when the file cannot be written.
bool WriteTitleBlockInvoice(const QString& strPath, const QString& strCode, const QString& strName);

// The drawing number of the i-th generated invoice: QV-0000, QV-0001, ...
QString InvoiceCode(int i);
// nCount such invoices in a folder (invoice-0000.pdf, ...), named GEAR-0 to GEAR-6 in turn; their paths in
// order, empty when one could not be written.
QStringList WriteTitleBlockInvoices(const QString& strFolder, int nCount);
