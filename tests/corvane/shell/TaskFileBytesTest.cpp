/*
 * Checks what a print task looks like on disk and that it survives saving and loading.
 * BuildFullTask fills a project in memory; RecordsText unpacks a saved file into plain text, which
 * is compared with an expected text kept under the folder named by QV_TEST_DATA. The later tests
 * start from a stored task file, change print options or an invoice identity, save to a temporary
 * folder and load the result into a new project. Load and Save take a context whose status tells
 * whether they were cancelled, and a saving context must first be given its project.
 */
#include "corvane/shell/PressyardProject.h"
#include "corvane/shell/TaskFile.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ProjectProperty.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/QvTrailer.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "tests/corvane/shell/BuiltInTables.h"
#include "tests/support/SettingsFolderFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Gives the whole file as bytes. The open is checked with EXPECT because ASSERT needs a function
// returning void; after a failed open the result is empty, and the failure already recorded names
// the path.
QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << strPath.toStdString();
    return file.readAll();
}

// The records of a task file as text: each record's header line without its sizes, then its XML.
QByteArray RecordsText(const QByteArray& bytes)
{
    // Gathers the records in file order, so two files with equal records in a different order give
    // different text.
    QByteArray out;
    // Skips the first line of the file, which therefore takes no part in comparisons of records.
    // Were there no line break, indexOf would give -1 and reading would start at 0.
    qsizetype nAt = bytes.indexOf('\n') + 1;
    // The records end at the first position that does not begin with this mark. Whatever follows
    // them is left out of the result, and at the end of the data mid gives a shorter piece, which
    // also ends the loop.
    while (bytes.mid(nAt, 5) == "IObj ")
    {
        const qsizetype nEol = bytes.indexOf('\n', nAt);
        // A header has five words: the mark, two that are kept in the result, the number of packed
        // bytes and the size handed to Inflate for the unpacked text.
        const QList<QByteArray> words = bytes.mid(nAt, nEol - nAt).split(' ');
        if (words.size() != 5)
            break;
        // The packed length is needed twice, to bound the input of Inflate and to find the next
        // header. The packed bytes may themselves contain line breaks, so searching for one would
        // not do.
        const qsizetype nCount = words[3].toLongLong();
        QByteArray text;
        // Unpacks straight from the file's bytes, starting just after the header's line break. A
        // record that fails is reported and the walk goes on by its stated length.
        EXPECT_TRUE(TaskFile::Inflate(bytes.constData() + nEol + 1, nCount, words[4].toLongLong(), text));
        // Both sizes are dropped because the packed one depends on the compressor: records packed
        // in two ways must still give equal text.
        out += "IObj " + words[1] + ' ' + words[2] + '\n' + text + '\n';
        // Steps over the line break, the packed bytes and two more bytes. With the header's line
        // break at 40 and 100 packed bytes, the data fills 41 to 140 and the next header starts at
        // 143.
        nAt = nEol + 1 + nCount + 2;
    }
    return out;
}

// A task holding an object of every persistent class the task file stores, each field away from its
// default, so that a change in how any field is written shows.
void BuildFullTask(CPressyardProject& project)
{
    MainUserPreference::m_cPredefineDrawingFormList.Initial();
    // The ASSERT macros leave by a plain return, which is why this helper returns void. A failure
    // in it still counts against the test that called it.
    ASSERT_EQ(project.InitNewTask(), 0);
    project.TaskType = 2;
    project.DigInformation = 1;
    // The author is the user's name: one the file below can hold.
    QvSmartPtr<CQvTrailer> trailer(project.TrailerId().SafeOpenObject());
    ASSERT_TRUE(trailer);
    QvSmartPtr<CProjectProperty> property(trailer->m_propertyId.SafeOpenObject(QvDw::eWrite));
    ASSERT_TRUE(property);
    property->SetAuthor(QStringLiteral("tester"));

    QvSmartPtr<CInforTable> table(new CInforTable);
    table->m_strName = QStringLiteral("标题栏");
    // Holds the characters that XML has to escape, so the expected text pins down how they are
    // written.
    table->Add(QStringLiteral("Name"), QStringLiteral("发票 <1> & \"2\""));
    // Leading and trailing blanks belong to the value and would be lost if the writer or reader
    // trimmed it.
    table->Add(QStringLiteral("Code"), QStringLiteral("  A-7  "));
    // A second entry under a name already used, so the file also shows how a repeated name is
    // stored.
    table->Add(QStringLiteral("Name"), QStringLiteral("second"));
    // The id is kept because the first view port refers to the table through its handle further
    // down.
    const CInforDbObjectID tableId = project.AppendInforObject(table.Get());

    // Two rounds with opposite values: the first window may be printed and the second not, the
    // first port is portrait and the second landscape. Each such flag is thus seen in both states.
    for (int i = 0; i < 2; ++i)
    {
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        doc->SetFileName(QStringLiteral("/invoices/发票%1.pdf").arg(i));
        const CInforDbObjectID docId = project.AppendInforObject(doc.Get());

        QvSmartPtr<CViewPort> viewPort(new CViewPort);
        // The view port joins the project before its fields are set, whereas the window further
        // down is filled first and appended afterwards.
        const CInforDbObjectID viewPortId = project.AppendInforObject(viewPort.Get());
        viewPort->SetDrawingDoc(docId);
        viewPort->SetLowerLeft(DwPoint(-1.25, 2.5));
        viewPort->SetUpperRight(DwPoint(210.125, 297.0 + i));
        // 1e-7 is there for the number format: written with six decimals it would turn into 0.
        viewPort->SetInnerLowerLeft(DwPoint(10.0, 1e-7));
        viewPort->SetInnerUpperRight(DwPoint(200.333333333, 287.5));
        viewPort->SetScaleName(QStringLiteral("1:2"));
        viewPort->SetScaleNumerator(1.0);
        // Two thirds has no finite decimal form, so this value shows how many digits the writer
        // keeps.
        viewPort->SetScaleDenominator(2.0 / 3.0);
        viewPort->SetOrientation(i ? eOrientLandscape : eOrientPortrait);
        // The second value has its top bit set. Taken as a signed 32-bit number it would be
        // written as -2147483647.
        viewPort->SetFlage(i ? 0x80000001u : 0u);
        // Only the first port gets a table, which leaves the second with an empty list to write.
        if (i == 0)
        {
            // The list of tables is the extraction's to fill: it is given here as a task file gives it.
            pugi::xml_document xml;
            pugi::xml_node element = xml.append_child("Object");
            // Builds an InforTables element holding one ObjHandle with the table's handle as text.
            element.append_child("InforTables")
                .append_child("ObjHandle")
                .text()
                .set(tableId.GetHandle().ToAsciiA().c_str());
            // The handle is only text, so the context names the project it belongs to.
            CKestrinContex context;
            context.m_pProject = &project;
            ASSERT_EQ(viewPort->LoadFromXML(element, &context, nullptr), 1);
            // Confirms that the handle was taken into the list; without this check an empty list
            // would show only later, as a difference in the file.
            ASSERT_EQ(viewPort->GetInforTableCount(), 1);
        }
        doc->GetViewPorts()->push_back(viewPortId);

        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(viewPortId);
        window->SetKey(QStringLiteral("K%1").arg(i));
        window->SetDeclare(QStringLiteral("声明 %1").arg(i));
        window->SetSize(DwSize(210.5, 297.25));
        window->SetPosition(DwPoint(12.5 * i, -3.75));
        window->SetAutoFitScale(0.123456789);
        window->SetRotated(i, 0);
        window->SetCanRotate(i);
        window->SetEnablePrint(1 - i);
        window->SetArranged(1);
        // Four different values, so that two sides exchanged in writing or reading would show.
        window->SetDeflate(1.5, 2.25, 3.0, 1.0 / 3.0);
        const CInforDbObjectID windowId = project.AppendInforObject(window.Get());
        project.DrawingDocList.push_back(docId);
        project.DrawingWindowList.push_back(windowId);
        // The printed list gets the second window alone. It thereby differs from the full window
        // list, and mixing the two up changes the file.
        if (i == 1)
            project.DrawingWindowPrintedList.push_back(windowId);
    }
    // Comes after the loop, when both documents and windows are already in the project's lists.
    ASSERT_EQ(project.RebuildProductStructure(nullptr), 0);

    CWaterMarkConfig waterMark;
    waterMark.m_strConfigName = QStringLiteral("水印");
    waterMark.m_nWaterMarkType = 1;
    waterMark.m_strWaterMarkText = QStringLiteral("COPY & <draft>");
    // Negative, as is the gap set on the print settings below, so the sign has to be written too.
    waterMark.m_nOffsetX = -20;
    CStampConfig stamp;
    stamp.m_strConfigName = QStringLiteral("章");
    stamp.m_strStampPictureName = QStringLiteral("/stamps/章.png");
    stamp.m_nStampScale = 75;
    CQRCodeConfig qrCode;
    qrCode.m_strConfigName = QStringLiteral("QR");
    qrCode.m_strQRCodeContents = QStringLiteral("-FileName-");
    qrCode.m_nQRCodeRotation = 900;

    QvSmartPtr<CPrintSettingConfig> print(project.PrintSettingConfig().SafeOpenObject(QvDw::eWrite));
    ASSERT_TRUE(print);
    print->m_nPaperSize = 9;
    print->m_strPrinterName = QStringLiteral("打印机 1");
    print->m_bAutoFit = 0;
    print->m_nHGap = -5;
    // The same water mark twice gives a list of two equal entries, which must not be merged into
    // one.
    print->SetWaterMarkConfigs({waterMark, waterMark});
    print->SetStampConfigs({stamp});
    print->SetQRCodeConfigs({qrCode});

    QvSmartPtr<CPdfConvertConfig> pdf(project.PdfConvertConfig().SafeOpenObject(QvDw::eWrite));
    ASSERT_TRUE(pdf);
    pdf->m_strPDFFilePath = QStringLiteral("/out/pdf");
    pdf->m_nColorMode = 2;
    // The stamp also used by the print settings, so both owners write the same values in their own
    // records.
    pdf->SetStampConfigs({stamp});
}
} // namespace

// With no saved configuration set, a new task takes the built-in settings.
using TaskFileBytes = SettingsFolderTest;

// Every class's fields are written exactly as the file below shows, and a task read back from its file
// saves into the same bytes again.
TEST_F(TaskFileBytes, AFullTaskKeepsItsBytesThroughSaveAndLoad)
{
    // Declared first and so destroyed last, after the projects and the temporary folder.
    BuiltInTables tables;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strFirst = dir.filePath(QStringLiteral("first.qzt"));
    const QString strSecond = dir.filePath(QStringLiteral("second.qzt"));

    CPressyardProject project;
    BuildFullTask(project);
    CKestrinContex context;
    context.m_pProject = &project;
    project.Save(strFirst, &context);
    // Checked before the file is read, so a cancelled save is reported as such and not as a
    // difference in content.
    ASSERT_NE(context.m_nStatus, QvStatus::Cancelled);
    const QByteArray first = ReadAll(strFirst);

    const QByteArray expected =
        ReadAll(QString::fromLocal8Bit(qgetenv("QV_TEST_DATA")) + QStringLiteral("/taskfile/full-task.txt"));
    // Turned into std::string so that a failure prints readable lines instead of raw byte arrays.
    EXPECT_EQ(RecordsText(first).toStdString(), expected.toStdString());

    // A new project filled from the file alone; nothing can reach the second file through objects
    // still held by the first.
    CPressyardProject loaded;
    CKestrinContex loadContext;
    loaded.Load(strFirst, &loadContext);
    ASSERT_NE(loadContext.m_nStatus, QvStatus::Cancelled);
    CKestrinContex saveContext;
    saveContext.m_pProject = &loaded;
    loaded.Save(strSecond, &saveContext);
    ASSERT_NE(saveContext.m_nStatus, QvStatus::Cancelled);
    // Compares the whole files, including the first line and the packed form that RecordsText
    // leaves out. Saving must therefore give the same result each time: a time stamp or a newly
    // numbered handle would break this.
    EXPECT_EQ(ReadAll(strSecond), first);
}

// A task file written by the earlier build, whose records zlib compressed, loads whole: saved again, it
// holds the same records.
TEST_F(TaskFileBytes, AFileOfTheEarlierBuildLoads)
{
    BuiltInTables tables;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strData = QString::fromLocal8Bit(qgetenv("QV_TEST_DATA"));
    const QByteArray earlier = ReadAll(strData + QStringLiteral("/taskfile/full-task-zlib.qzt"));
    const QByteArray expected = ReadAll(strData + QStringLiteral("/taskfile/full-task.txt"));
    // Options added since, left at their defaults, are not written: the records are those of before.
    ASSERT_EQ(RecordsText(earlier).toStdString(), expected.toStdString());

    CPressyardProject loaded;
    CKestrinContex context;
    loaded.Load(strData + QStringLiteral("/taskfile/full-task-zlib.qzt"), &context);
    ASSERT_NE(context.m_nStatus, QvStatus::Cancelled);
    // Two documents and two windows, as many as the loop in BuildFullTask makes.
    EXPECT_EQ(loaded.DrawingDocList.size(), 2u);
    EXPECT_EQ(loaded.DrawingWindowList.size(), 2u);
    const QString strSaved = dir.filePath(QStringLiteral("again.qzt"));
    CKestrinContex saveContext;
    saveContext.m_pProject = &loaded;
    loaded.Save(strSaved, &saveContext);
    ASSERT_NE(saveContext.m_nStatus, QvStatus::Cancelled);
    const QByteArray saved = ReadAll(strSaved);
    // The bytes must differ while the records agree, which shows that saving packs the records
    // anew instead of passing on the old packed data.
    EXPECT_NE(saved, earlier);
    EXPECT_EQ(RecordsText(saved).toStdString(), expected.toStdString());
}

// The sheet options a user sets are written right after the options of before, each only while it is away
// from its default, and read back; set back to their defaults, the records are those of before again.
TEST_F(TaskFileBytes, SheetOptionsAreWrittenOnlyAwayFromTheirDefaults)
{
    BuiltInTables tables;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strData = QString::fromLocal8Bit(qgetenv("QV_TEST_DATA"));
    const QByteArray expected = ReadAll(strData + QStringLiteral("/taskfile/full-task.txt"));
    CPressyardProject task;
    CKestrinContex context;
    task.Load(strData + QStringLiteral("/taskfile/full-task-zlib.qzt"), &context);
    ASSERT_NE(context.m_nStatus, QvStatus::Cancelled);
    // Stays open for writing through all the saves below; each one writes the values the object
    // holds at that moment.
    QvSmartPtr<CPrintSettingConfig> print(task.PrintSettingConfig().SafeOpenObject(QvDw::eWrite));
    ASSERT_TRUE(print);
    // Supplies the values for setting the options back, so the test need not repeat them as
    // numbers.
    const CPrintSettingConfig defaults;
    // Saves the task under the given name with a fresh context, so no status carries over from an
    // earlier save, and gives back the records as text. It returns a value, hence EXPECT for the
    // status.
    const auto Save = [&](const QString& strName)
    {
        CKestrinContex saveContext;
        saveContext.m_pProject = &task;
        task.Save(dir.filePath(strName), &saveContext);
        EXPECT_NE(saveContext.m_nStatus, QvStatus::Cancelled);
        return RecordsText(ReadAll(dir.filePath(strName)));
    };

    print->m_nCutLines = 2;
    print->m_bCutOrder = 1;
    print->m_bStackOrder = 1;
    print->m_nDuplex = 1;
    print->m_bBlankBacks = 1;
    print->m_nShrinkFloor = 55;
    print->m_bSummarySheet = 1;
    const QByteArray set = Save(QStringLiteral("set.qzt"));
    // The expected result is made from the stored text by adding the new lines, so any other
    // change in the records fails as well.
    QByteArray withOptions = expected;
    const QByteArray after = "\t\t<AutoOpenPLTFilePath>1</AutoOpenPLTFilePath>\n";
    // The insertion relies on this line being there exactly once: indexOf takes the first match,
    // and without one it would give -1 and a wrong place.
    ASSERT_EQ(withOptions.count(after), 1);
    // The place is the start of the line plus its length, just past its line break. The seven
    // fields are listed in the order they must be written.
    withOptions.insert(
        withOptions.indexOf(after) + after.size(),
        "\t\t<CutLines>2</CutLines>\n\t\t<CutOrder>1</CutOrder>\n\t\t<StackOrder>1</StackOrder>\n"
        "\t\t<Duplex>1</Duplex>\n\t\t<BlankBacks>1</BlankBacks>\n\t\t<ShrinkFloor>55</ShrinkFloor>\n"
        "\t\t<SummarySheet>1</SummarySheet>\n");
    EXPECT_EQ(set.toStdString(), withOptions.toStdString());

    CPressyardProject again;
    CKestrinContex againContext;
    again.Load(dir.filePath(QStringLiteral("set.qzt")), &againContext);
    ASSERT_NE(againContext.m_nStatus, QvStatus::Cancelled);
    QvSmartPtr<CPrintSettingConfig> read(again.PrintSettingConfig().SafeOpenObject(QvDw::eRead));
    ASSERT_TRUE(read);
    // Compare gives 0 when it finds no difference. The two direct checks after it keep the test
    // from resting on Compare alone.
    EXPECT_EQ(read->Compare(*print), 0u);
    EXPECT_EQ(read->m_nShrinkFloor, 55);
    EXPECT_EQ(read->m_nCutLines, 2);

    print->m_nCutLines = defaults.m_nCutLines;
    print->m_bCutOrder = defaults.m_bCutOrder;
    print->m_bStackOrder = defaults.m_bStackOrder;
    print->m_nDuplex = defaults.m_nDuplex;
    print->m_bBlankBacks = defaults.m_bBlankBacks;
    print->m_nShrinkFloor = defaults.m_nShrinkFloor;
    print->m_bSummarySheet = defaults.m_bSummarySheet;
    // Equal to the stored text again, so a field at its default leaves no empty element or blank
    // line behind.
    EXPECT_EQ(Save(QStringLiteral("back.qzt")).toStdString(), expected.toStdString());
    // A floor of 0 is a choice of its own, not the default.
    print->m_nShrinkFloor = 0;
    // The other options are back at their defaults, so this field is the one addition. It shows
    // that the writer compares with the default and not with zero.
    EXPECT_EQ(Save(QStringLiteral("floor.qzt")).count("\t\t<ShrinkFloor>0</ShrinkFloor>\n"), 1);
}

// A task file of today's build, without identities, loads as before; the identity read into a document is
// saved as a field of its own and loaded back, every other record as it was.
TEST_F(TaskFileBytes, AnInvoiceIdentityIsSavedBesideTheRecordsOfBefore)
{
    BuiltInTables tables;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strData = QString::fromLocal8Bit(qgetenv("QV_TEST_DATA"));
    const QByteArray expected = ReadAll(strData + QStringLiteral("/taskfile/full-task.txt"));
    CPressyardProject loaded;
    CKestrinContex context;
    loaded.Load(strData + QStringLiteral("/taskfile/full-task-zlib.qzt"), &context);
    ASSERT_NE(context.m_nStatus, QvStatus::Cancelled);
    ASSERT_FALSE(loaded.DrawingDocList.empty());
    QvSmartPtr<CDrawingDoc> document =
        QvSmartPtr<CDrawingDoc>(loaded.DrawingDocList.front().SafeOpenObject(QvDw::eWrite, false));
    ASSERT_TRUE(document);
    // The stored file has no identity, so the document must start without one; otherwise the field
    // found later could be an old one.
    EXPECT_FALSE(document->GetInvoiceIdentity().IsKnown());

    DwInvoiceIdentity identity;
    // Code and number begin with zeros, as in 00012345, which would be lost if they were held as
    // integers.
    ASSERT_TRUE(InvoiceIdentity::ParseQrPayload(
        QStringLiteral("01,04,044031900111,00012345,-7.10,20261201,00000000000000000001,77AA,"), identity));
    // Set by hand after parsing: 00012340 does not occur in the payload.
    identity.m_strCancelledCode = QStringLiteral("044031900111");
    identity.m_strCancelledNumber = QStringLiteral("00012340");
    document->SetInvoiceIdentity(identity);
    const QString strSaved = dir.filePath(QStringLiteral("identity.qzt"));
    CKestrinContex saveContext;
    saveContext.m_pProject = &loaded;
    loaded.Save(strSaved, &saveContext);
    ASSERT_NE(saveContext.m_nStatus, QvStatus::Cancelled);

    QByteArray records = RecordsText(ReadAll(strSaved));
    const QByteArray field =
        "<InvoiceIdentity>" + InvoiceIdentity::ToStored(identity).toUtf8() + "</InvoiceIdentity>";
    // Exactly one match means that the other document, which has no identity, writes no such
    // field. The opening tag is sought without attributes, as no seller is set here.
    ASSERT_EQ(records.count(field), 1) << records.toStdString();
    // Without the new field (and the blank line it stands on) the records are the ones of before.
    const qsizetype nAt = records.indexOf(field);
    // The last line break before the field, plus one, is the start of its line.
    const qsizetype nLineStart = records.lastIndexOf('\n', nAt) + 1;
    // Removes the line with its closing line break. If the line starts at 100 and its break is at
    // 180, that is 180 + 1 - 100 = 81 bytes.
    records.remove(nLineStart, records.indexOf('\n', nAt) + 1 - nLineStart);
    EXPECT_EQ(records.toStdString(), expected.toStdString());

    CPressyardProject again;
    CKestrinContex againContext;
    again.Load(strSaved, &againContext);
    ASSERT_NE(againContext.m_nStatus, QvStatus::Cancelled);
    ASSERT_EQ(again.DrawingDocList.size(), loaded.DrawingDocList.size());
    QvSmartPtr<CDrawingDoc> reloaded =
        QvSmartPtr<CDrawingDoc>(again.DrawingDocList.front().SafeOpenObject(QvDw::eRead, false));
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->GetInvoiceIdentity(), identity);
    // The document read back must give the same hash as the one in memory, so saving and loading
    // does not change how it is recognised.
    EXPECT_EQ(reloaded->GetHashValue(0), document->GetHashValue(0));
}

// The seller travels as attributes of the identity's element, so that the element's text stays the line an
// earlier version reads; names with the file's own special characters come back as written.
TEST_F(TaskFileBytes, TheSellerIsSavedBesideTheIdentityAndReadBack)
{
    BuiltInTables tables;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strData = QString::fromLocal8Bit(qgetenv("QV_TEST_DATA"));
    CPressyardProject loaded;
    CKestrinContex context;
    loaded.Load(strData + QStringLiteral("/taskfile/full-task-zlib.qzt"), &context);
    ASSERT_FALSE(loaded.DrawingDocList.empty());
    QvSmartPtr<CDrawingDoc> document =
        QvSmartPtr<CDrawingDoc>(loaded.DrawingDocList.front().SafeOpenObject(QvDw::eWrite, false));
    ASSERT_TRUE(document);
    DwInvoiceIdentity identity;
    // The third and seventh fields are empty and must still parse. The number has twenty digits,
    // too many for a 64-bit integer, so it has to stay text.
    ASSERT_TRUE(InvoiceIdentity::ParseQrPayload(
        QStringLiteral("01,32,,26442000000012345678,113.00,20261130,,8F3C,"), identity));
    identity.m_strSellerName = QStringLiteral("A&B <示例> \"科技\" 有限公司");
    identity.m_strSellerTaxId = QStringLiteral("91440300MA5FABCDE1");
    document->SetInvoiceIdentity(identity);
    const QString strSaved = dir.filePath(QStringLiteral("seller.qzt"));
    CKestrinContex saveContext;
    saveContext.m_pProject = &loaded;
    loaded.Save(strSaved, &saveContext);
    ASSERT_NE(saveContext.m_nStatus, QvStatus::Cancelled);

    const QByteArray records = RecordsText(ReadAll(strSaved));
    // Sought from the text to the closing tag, because the opening tag now carries attributes and
    // no longer has a fixed form.
    const QByteArray line = InvoiceIdentity::ToStored(identity).toUtf8() + "</InvoiceIdentity>";
    ASSERT_EQ(records.count(line), 1) << records.toStdString();
    const qsizetype nAt = records.indexOf(line);
    // Cuts out the opening tag: from the last <InvoiceIdentity before the text up to the text
    // itself. A closing tag cannot be caught, since it begins with </.
    const QByteArray element = records.mid(records.lastIndexOf("<InvoiceIdentity", nAt),
                                           nAt - records.lastIndexOf("<InvoiceIdentity", nAt));
    // Each attribute is sought on its own, so their order in the tag does not matter.
    EXPECT_NE(element.indexOf("SellerTaxId=\"91440300MA5FABCDE1\""), -1) << element.toStdString();
    // The ampersand, the less-than sign and the quotes are escaped, while > stays as it is, which
    // XML allows in an attribute value.
    EXPECT_NE(element.indexOf("SellerName=\"A&amp;B &lt;示例> &quot;科技&quot; 有限公司\""), -1)
        << element.toStdString();

    CPressyardProject again;
    CKestrinContex againContext;
    again.Load(strSaved, &againContext);
    ASSERT_NE(againContext.m_nStatus, QvStatus::Cancelled);
    QvSmartPtr<CDrawingDoc> reloaded =
        QvSmartPtr<CDrawingDoc>(again.DrawingDocList.front().SafeOpenObject(QvDw::eRead, false));
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->GetInvoiceIdentity(), identity);
}
