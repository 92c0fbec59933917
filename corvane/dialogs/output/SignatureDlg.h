#pragma once

#include <QDialog>
#include <QWidget>

class QTableWidget;

// The signature layout page (template 1365): a text or picture signature and, for the signature and the
// countersignature, orientation, docking corner, offsets, heights and a field table. Its host creates it
// hidden and never stores it, so it changes no setting.
class CSignatureDlg : public QWidget
{
    Q_OBJECT

public:
    explicit CSignatureDlg(QWidget* pParent = nullptr);

    QTableWidget* SignatureTable() const { return m_pSignature; }
    QTableWidget* CountersignTable() const { return m_pCountersign; }

private:
    QTableWidget* m_pSignature = nullptr;
    QTableWidget* m_pCountersign = nullptr;
};

// The question of the open-in-CAD command when several drawings are selected (template 385): open the
// checked drawings (result 1, OK), the current node's drawing (result 2, OK) or nothing (result 3,
// Cancel). The opener sets the result to 1 before running it.
class CTipsCadOpenDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CTipsCadOpenDlg(QWidget* pParent = nullptr);

    void reject() override;

    int m_nResult = 1;
};
