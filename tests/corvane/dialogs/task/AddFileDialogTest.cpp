#include "corvane/dialogs/task/AddFileDialog.h"

#include "tests/corvane/dialogs/task/PictureSupport.h"
#include "tests/quillstone/ofd/OfdTwins.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace
{
class AddFileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* lpszName : {"a.pdf", "b.pdf", "c.pdf", "notes.txt"})
            QFile(m_dir.filePath(QString::fromLatin1(lpszName))).open(QIODevice::WriteOnly);
    }
    QTemporaryDir m_dir;
    const QString m_strFilter = QStringLiteral("发票文件(*.pdf)|*.pdf|所有文件 (*.*)|*.*||");
};

TEST_F(AddFileDialogTest, FiltersOfTheProgramsFormBecomeTheDialogsFilters)
{
    struct Case
    {
        QString strFilter;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("发票文件(*.pdf)|*.pdf|所有文件 (*.*)|*.*||"),
         {QStringLiteral("发票文件 (*.pdf)"), QStringLiteral("所有文件 (*.*)")}},
        {QStringLiteral("图纸|*.pdf;*.PDF||"), {QStringLiteral("图纸 (*.pdf *.PDF)")}},
        {QStringLiteral("||"), {}},
        {QString(), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strFilter.toStdString());
        EXPECT_EQ(CAddFileDialog::ToNameFilters(c.strFilter), c.expected);
    }
}

TEST_F(AddFileDialogTest, ThreeChosenFilesComeBackAndThePreviewStaysEmpty)
{
    CAddFileDialog dialog(m_strFilter);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("pdf"));
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_EQ(dialog.nameFilters(),
              (QStringList{QStringLiteral("发票文件 (*.pdf)"), QStringLiteral("所有文件 (*.*)")}));
    ASSERT_NE(dialog.PreviewFrame(), nullptr);
    EXPECT_EQ(dialog.PreviewFrame()->title(), QStringLiteral("预览"));

    dialog.setDirectory(m_dir.path());
    dialog.resize(900, 500);
    const QImage picture = GrabPicture(dialog, QStringLiteral("add-file-dialog"));
    auto* pName = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(pName, nullptr);
    pName->setText(QStringLiteral("\"b.pdf\" \"a.pdf\" \"c.pdf\""));
    static_cast<QDialog&>(dialog).accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(),
              (QStringList{m_dir.filePath(QStringLiteral("b.pdf")), m_dir.filePath(QStringLiteral("a.pdf")),
                           m_dir.filePath(QStringLiteral("c.pdf"))}));
    EXPECT_EQ(dialog.FirstSelectedPath(), m_dir.filePath(QStringLiteral("b.pdf")));

    // Nothing is drawn inside the preview's clip: one colour throughout.
    CAddFilePreviewFrame& frame = *dialog.PreviewFrame();
    const QRect clip = CAddFilePreviewFrame::ClipRect(frame.PreviewRect());
    const QImage inside = frame.grab(clip).toImage();
    ASSERT_FALSE(inside.isNull());
    const QRgb first = inside.pixel(0, 0);
    int nOther = 0;
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x)
            nOther += inside.pixel(x, y) != first ? 1 : 0;
    EXPECT_EQ(nOther, 0);
    EXPECT_FALSE(picture.isNull());
}

TEST_F(AddFileDialogTest, ResizingKeepsTheFrameTenPixelsInsideAndFifteenLowerAtTheTop)
{
    CAddFileDialog dialog(m_strFilter);
    dialog.setDirectory(m_dir.path());
    CAddFilePreviewFrame& frame = *dialog.PreviewFrame();
    for (const QSize& size : {QSize(800, 450), QSize(1100, 700), QSize(700, 520)})
    {
        SCOPED_TRACE(size.width());
        dialog.resize(size);
        const QImage picture =
            GrabPicture(dialog, QStringLiteral("add-file-dialog-%1x%2").arg(size.width()).arg(size.height()));
        const QRect box = frame.rect();
        const QRect expected(box.left() + 10, box.top() + 25, box.width() - 20, box.height() - 35);
        EXPECT_EQ(frame.PreviewRect(), expected);
        EXPECT_EQ(CAddFilePreviewFrame::ClipRect(expected), expected.adjusted(1, 1, -1, -1));
        // The 3-D border: highlight at the top left, shadow at the bottom right.
        const QImage own = frame.grab().toImage();
        EXPECT_EQ(QColor(own.pixel(expected.topLeft() + QPoint(4, 0))).rgb(),
                  frame.palette().color(QPalette::Light).rgb());
        EXPECT_EQ(QColor(own.pixel(expected.bottomRight() - QPoint(4, 0))).rgb(),
                  frame.palette().color(QPalette::Dark).rgb());
        EXPECT_FALSE(picture.isNull());
    }
}
} // namespace

// The invoice the user is on is shown in the preview whether it is PDF or OFD: an OFD invoice's page with
// its red seals.
TEST_F(AddFileDialogTest, AnOfdInvoiceIsPreviewedWithItsSeals)
{
    const QString strOfd = m_dir.filePath(QStringLiteral("电子发票.ofd"));
    QFile file(strOfd);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(OfdTwins::OfdTwin(OfdTwins::FullInvoice()));
    file.close();
    CAddFileDialog dialog(QStringLiteral("发票文件(*.pdf;*.ofd)|*.pdf;*.ofd|所有文件 (*.*)|*.*||"));
    dialog.resize(900, 500);
    dialog.show();
    CAddFilePreviewFrame& frame = *dialog.PreviewFrame();
    ASSERT_TRUE(frame.LoadFile(strOfd));
    const QImage inside = frame.grab(CAddFilePreviewFrame::ClipRect(frame.PreviewRect()))
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    inside.save(QStringLiteral(QV_PICTURE_DIR "/add-file-dialog-ofd.png"));
    int nRed = 0;
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x)
        {
            const QRgb p = inside.pixel(x, y);
            nRed += qRed(p) > 170 && qGreen(p) < 110 && qBlue(p) < 110;
        }
    EXPECT_GT(nRed, 20);
}
