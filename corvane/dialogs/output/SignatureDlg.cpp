/*
 * Builds the signature layout page and the question that asks which drawings to open in CAD. On
 * the page, two groups of the same shape come from one helper, each around a field table made
 * beforehand; no signal is connected there, so the controls only show and hold what is entered.
 * The question answers through m_nResult as well as the dialog code: a button changes the number
 * or leaves the opener's start value, then ends the dialog, so the number has to be set before the
 * base class closes it.
 */
#include "corvane/dialogs/output/SignatureDlg.h"

#include "corvane/dialogs/output/DialogControls.h"
#include "corvane/shell/HostCallbacks.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

using DialogControls::Named;

namespace
{
QTableWidget* MakeFieldTable(int nId)
{
    auto* pTable = Named(new QTableWidget(1, 3), nId);
    pTable->setHorizontalHeaderLabels(
        {QStringLiteral("字段"), QStringLiteral("左边界位置"), QStringLiteral("右边界位置")});
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->verticalHeader()->hide();
    pTable->verticalHeader()->setDefaultSectionSize(19);
    pTable->setMinimumWidth(270);
    // The unit is 270 / 9 = 30, so the columns get 60, 90 and 90; together they use 240 of the 270
    // minimum width.
    const int w = 270 / 9;
    pTable->setColumnWidth(0, 2 * w);
    pTable->setColumnWidth(1, 3 * w);
    pTable->setColumnWidth(2, 3 * w);
    return pTable;
}

// Control ids count up from nFirstId: +0 and +1 orientation, +2 to +5 corners, +7 and +8 offsets,
// +9 and +10 heights. The callers give the table +11, so the groups fill 1341 to 1352 and 1353 to
// 1364 without overlapping.
QGroupBox* MakeGroup(const QString& strTitle, int nFirstId, QTableWidget* pTable)
{
    auto* pGroup = new QGroupBox(strTitle);
    auto* pGrid = new QGridLayout(pGroup);
    // Radio buttons under one parent exclude each other by default. Orientation and docking corner
    // share this group box, so without separate button groups choosing a corner would clear the
    // orientation.
    auto* pOrientation = new QButtonGroup(pGroup);
    auto* pAcross = Named(new QRadioButton(QStringLiteral("横放")), nFirstId);
    auto* pAlong = Named(new QRadioButton(QStringLiteral("竖放")), nFirstId + 1);
    pOrientation->addButton(pAcross);
    pOrientation->addButton(pAlong);
    pGrid->addWidget(pAcross, 0, 0);
    pGrid->addWidget(pAlong, 0, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("停靠位置:")), 1, 0);
    auto* pDock = new QButtonGroup(pGroup);
    const char* const kCorners[4] = {"右下", "右上", "左上", "左下"};
    for (int i = 0; i < 4; ++i)
    {
        auto* pCorner = Named(new QRadioButton(QString::fromUtf8(kCorners[i])), nFirstId + 2 + i);
        pDock->addButton(pCorner);
        pGrid->addWidget(pCorner, 1, 1 + i);
    }
    pGrid->addWidget(new QLabel(QStringLiteral("右下角偏移:")), 2, 0);
    pGrid->addWidget(Named(new QLineEdit, nFirstId + 7), 2, 1, 1, 2);
    pGrid->addWidget(Named(new QLineEdit, nFirstId + 8), 2, 3, 1, 2);
    pGrid->addWidget(new QLabel(QStringLiteral("表头高度:")), 3, 0);
    pGrid->addWidget(Named(new QLineEdit, nFirstId + 9), 3, 1, 1, 2);
    pGrid->addWidget(new QLabel(QStringLiteral("表项高度:")), 4, 0);
    pGrid->addWidget(Named(new QLineEdit, nFirstId + 10), 4, 1, 1, 2);
    pGrid->addWidget(pTable, 5, 0, 1, 5);
    return pGroup;
}
} // namespace

CSignatureDlg::CSignatureDlg(QWidget* pParent) : QWidget(pParent)
{
    setObjectName(QStringLiteral("1365"));
    auto* pMain = new QVBoxLayout(this);
    auto* pKind = new QGridLayout;
    auto* pText = Named(new QRadioButton(QStringLiteral("文字签名")), 1335);
    auto* pPicture = Named(new QRadioButton(QStringLiteral("图片签名")), 1336);
    pKind->addWidget(pText, 0, 0);
    pKind->addWidget(Named(new QPushButton(QStringLiteral("文字样式...")), 1337), 0, 1);
    pKind->addWidget(Named(new QLabel, 1339), 0, 2);
    pKind->addWidget(pPicture, 1, 0);
    pKind->addWidget(Named(new QPushButton(QStringLiteral("选择图片...")), 1338), 1, 1);
    pKind->addWidget(Named(new QLabel, 1340), 1, 2);
    pMain->addLayout(pKind);
    // The tables are created first because the page keeps pointers to them for its accessors,
    // while the group layouts make them children of the group boxes.
    m_pSignature = MakeFieldTable(1352);
    m_pCountersign = MakeFieldTable(1364);
    auto* pGroups = new QHBoxLayout;
    pGroups->addWidget(MakeGroup(QStringLiteral("签名配置"), 1341, m_pSignature));
    pGroups->addWidget(MakeGroup(QStringLiteral("会签配置"), 1353, m_pCountersign));
    pMain->addLayout(pGroups);
}

CTipsCadOpenDlg::CTipsCadOpenDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("385"));
    setWindowTitle(QString::fromUtf16(CorvaneNames::kProductName));
    auto* pMain = new QVBoxLayout(this);
    pMain->addWidget(
        new QLabel(QStringLiteral("当前选择了多张图纸，是打开勾选的图纸还是打开当前节点对应的图纸?")));
    auto* pRow = new QHBoxLayout;
    auto* pChecked = Named(new QPushButton(QStringLiteral("勾选的")), 1);
    auto* pCurrent = Named(new QPushButton(QStringLiteral("当前节点")), 1041);
    auto* pCancel = Named(new QPushButton(QStringLiteral("取消")), 2);
    pChecked->setDefault(true);
    pRow->addStretch();
    for (QPushButton* p : {pChecked, pCurrent, pCancel})
        pRow->addWidget(p);
    pMain->addLayout(pRow);
    connect(pChecked, &QPushButton::clicked, this, &CTipsCadOpenDlg::accept);
    connect(pCurrent, &QPushButton::clicked, this,
            [this]
            {
                // Set before accept, as accept ends the dialog and the opener may then read the
                // result.
                m_nResult = 2;
                QDialog::accept();
            });
    connect(pCancel, &QPushButton::clicked, this, &CTipsCadOpenDlg::reject);
}

// Escape and closing the window also arrive here, not just the Cancel button, so they give 3 too.
void CTipsCadOpenDlg::reject()
{
    m_nResult = 3;
    QDialog::reject();
}
