/*
 * Drives the confirmation dialogs without running exec(): a test sets a dialog's boxes or text,
 * calls accept() or reject() itself, or clicks a button, and reads what the dialog left behind.
 * Answers land in three places: the dialog's own result members, the static members of
 * CRemoveAnswers, and the setting read by ReadShowCadDlg(). The last two outlive a dialog, so the
 * fixture resets them around each test.
 */
#include "tests/corvane/tasktree/TaskTreeTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace
{
class ConfirmDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CRemoveAnswers::Reset();
        QvRegistryStore::SetCurrent(m_pStore);
    }
    void TearDown() override
    {
        CRemoveAnswers::Reset();
        // A fresh fake replaces this test's store, so a setting written here, such as the
        // switched-off notice, cannot reach a later test.
        QvRegistryStore::SetCurrent(std::make_shared<FakeRegistryStore>());
    }
    std::shared_ptr<FakeRegistryStore> m_pStore = std::make_shared<FakeRegistryStore>();
};
} // namespace

TEST_F(ConfirmDialogsTest, CopyCountSpinsWithinItsBoundsAndReadsLeadingDigits)
{
    CDrawingPrintCopyNumDlg dialog;
    dialog.m_nCopyNum = 3;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("3"));
    dialog.OnSpin(-1);
    dialog.OnSpin(-1);
    EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("1"));
    dialog.OnSpin(-1);
    EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("1"));
    dialog.OnSpin(+1);
    EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("2"));
    SaveGrab(dialog, QStringLiteral("dialog-copies"));

    struct Case
    {
        const char* pszText;
        int nCount;
    };
    // The number is read from the start of the text: leading blanks are skipped and reading stops
    // at the first character that is no digit, so "7份" gives 7. Text without leading digits gives
    // 0, and the dialog is still accepted.
    const Case cases[] = {{"12", 12}, {"7份", 7}, {"*", 0}, {"abc", 0}, {" 5", 5}, {"", 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszText);
        CDrawingPrintCopyNumDlg edited;
        edited.OnInitDialog();
        edited.Edit()->setText(QString::fromUtf8(c.pszText));
        edited.accept();
        EXPECT_EQ(edited.m_nCopyNum, c.nCount);
        EXPECT_EQ(edited.result(), QDialog::Accepted);
    }

    // Mixed counts show "*"; the spin says the text is no integer and steps from the preset count.
    CDrawingPrintCopyNumDlg mixed;
    QStringList messages;
    mixed.m_fnMessage = [&messages](const QString& strText) { messages.append(strText); };
    mixed.m_bMixed = 1;
    mixed.m_nCopyNum = 4;
    mixed.OnInitDialog();
    EXPECT_EQ(mixed.Edit()->text(), QStringLiteral("*"));
    mixed.OnSpin(+1);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(mixed.Edit()->text(), QStringLiteral("5"));
    CDrawingPrintCopyNumDlg untouched;
    untouched.m_bMixed = 1;
    untouched.OnInitDialog();
    // Accepting the untouched "*" yields 0, like other text without a number.
    untouched.accept();
    EXPECT_EQ(untouched.m_nCopyNum, 0);
}

TEST_F(ConfirmDialogsTest, OutputKindsAreTheCheckedBoxes)
{
    CSelectOutputTypeDlg all;
    all.SelectAll(true);
    all.accept();
    EXPECT_EQ((std::vector<int>{all.m_bDwg, all.m_bPdf, all.m_bPlt}), (std::vector<int>{1, 1, 1}));
    CSelectOutputTypeDlg one;
    one.SelectAll(true);
    one.SelectAll(false);
    one.m_pPdf->setChecked(true);
    SaveGrab(one, QStringLiteral("dialog-output-types"));
    one.accept();
    EXPECT_EQ((std::vector<int>{one.m_bDwg, one.m_bPdf, one.m_bPlt}), (std::vector<int>{0, 1, 0}));
    // The result members stay 0 after reject() although the boxes are ticked; they are filled on
    // accept().
    CSelectOutputTypeDlg cancelled;
    cancelled.SelectAll(true);
    cancelled.reject();
    EXPECT_EQ((std::vector<int>{cancelled.m_bDwg, cancelled.m_bPdf, cancelled.m_bPlt}),
              (std::vector<int>{0, 0, 0}));
}

TEST_F(ConfirmDialogsTest, TheCadNoticeCanBeSwitchedOffForGood)
{
    EXPECT_EQ(ReadShowCadDlg(), 1);
    CCadOpenDlg plain;
    plain.OnInitDialog();
    EXPECT_EQ(plain.m_pInfo->toPlainText().count(QStringLiteral("\n\n")), 3);
    SaveGrab(plain, QStringLiteral("dialog-cad-notice"));
    plain.accept();
    EXPECT_EQ(plain.m_bOpenInCad, 0);
    EXPECT_EQ(ReadShowCadDlg(), 1);

    CCadOpenDlg open;
    open.m_pNoShow->setChecked(true);
    // The click records the choice and accepts the dialog by itself, so no accept() follows. The
    // ticked box is stored on the same path, taking the setting from 1 to 0.
    open.m_pCadOpen->click();
    EXPECT_EQ(open.m_bOpenInCad, 1);
    EXPECT_EQ(open.result(), QDialog::Accepted);
    EXPECT_EQ(ReadShowCadDlg(), 0);
}

TEST_F(ConfirmDialogsTest, RemoveDialogsKeepTheirAnswersOnlyOnYes)
{
    {
        CRemoveFileDlg dialog;
        dialog.m_pRemoveCompletely->setChecked(true);
        dialog.m_pNoAsk->setChecked(true);
        dialog.reject();
    }
    EXPECT_EQ(CRemoveAnswers::s_bRemoveCompletely, 0);
    EXPECT_EQ(CRemoveAnswers::s_bNoAskRemoveFile, 0);
    {
        CRemoveFileDlg dialog;
        // The box is preset from CRemoveAnswers, and the rejected dialog stored nothing there, so
        // this one starts clear.
        EXPECT_FALSE(dialog.m_pRemoveCompletely->isChecked());
        dialog.m_pRemoveCompletely->setChecked(true);
        SaveGrab(dialog, QStringLiteral("dialog-remove"));
        dialog.accept();
    }
    EXPECT_EQ(CRemoveAnswers::s_bRemoveCompletely, 1);
    EXPECT_EQ(CRemoveAnswers::s_bNoAskRemoveFile, 0);
    // The next dialog starts from the remembered answer.
    CRemoveFileDlg again;
    EXPECT_TRUE(again.m_pRemoveCompletely->isChecked());

    // This question keeps its no-ask answer in a member of its own, separate from
    // s_bNoAskRemoveFile.
    CRemoveFileNoPrinting plain;
    plain.m_pNoAsk->setChecked(true);
    SaveGrab(plain, QStringLiteral("dialog-remove-plain"));
    plain.accept();
    EXPECT_EQ(CRemoveAnswers::s_bNoAskRemoveNoPrinting, 1);
}
