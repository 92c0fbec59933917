/*
 * Asks a viewport for what its page says: the title block's declare and key, records of its
 * tables, and system fields such as the form size, file name or invoice data. The fixtures build
 * both sides of each question, a configuration that names tables and flags their fields, and page
 * tables holding the values; the viewport matches them by table name. Results come back as a
 * return code plus an output argument, so many tests fill the output with a marker first to tell
 * an untouched value from an emptied one. The system field tests also change application-wide
 * settings, which are saved before and restored after each test.
 */
#include "tests/morrowfen/drawing/DrawingFixture.h"

#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/QvFileName.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace
{
// Builds one table configuration in which each field's name also serves as its second text; the
// rectangles are left at their default, as no test here reads them.
CInforTableConfig TableConfig(const QString& strName, uint32_t nFlag,
                              std::vector<std::pair<QString, int>> fields)
{
    CInforTableConfig table(strName);
    table.m_nFlag = nFlag;
    for (const auto& [strField, nFieldFlag] : fields)
        table.m_fields.emplace_back(strField, strField, VT_BSTR, nFieldFlag, DwRect());
    return table;
}

// Gives a value as text, so that expectations can be written as plain strings whatever type the
// value holds.
QString Text(const QvVariant& value)
{
    QString str;
    value.ToText(str);
    return str;
}
} // namespace

// A page with the title block 标题栏 (代号 A-01, 名称 Bracket, 材料 Steel) and a parts list; the
// configuration has the built-in title configuration and a detail list.
class ViewPortInfoTest : public DrawingFixture
{
protected:
    void SetUp() override
    {
        DrawingFixture::SetUp();
        m_pViewPort = AddViewPort(0, 0);
        // The order matters: the detail list becomes configuration 0 and the title block 1, and
        // later tests reach the title block as m_tables[1].
        AddConfig(TableConfig(QStringLiteral("明细表"), CInforTableConfig::eDetailList,
                              {{QStringLiteral("序号"), 0}}));
        // Of the field flags, 5 makes 代号 part of the drawing's key and 2 makes 名称 its declare
        // text.
        AddConfig(TableConfig(QStringLiteral("标题栏"), 6,
                              {{QStringLiteral("代号"), 5}, {QStringLiteral("名称"), 2}}));
    }

    // m_tables stays the master list: a test may change an entry there and call BuildConfig again,
    // and the whole configuration is written and read anew.
    void AddConfig(const CInforTableConfig& table)
    {
        m_tables.push_back(table);
        BuildConfig();
    }

    // The configuration keeps its tables to itself: it reads them from XML, as from its file.
    void BuildConfig()
    {
        pugi::xml_document xml;
        pugi::xml_node root = xml.append_child("InforKestrinConfig");
        pugi::xml_node list = root.append_child("InforTableConfigs");
        for (const CInforTableConfig& table : m_tables)
        {
            pugi::xml_node element = list.append_child("InforTableConfig");
            // A failed ASSERT leaves this helper alone and not the test, so the configuration
            // would keep its earlier tables while the test goes on.
            ASSERT_EQ(table.SaveToXML(element, 2, nullptr), 1);
        }
        // Loading must replace the tables and not add to them: SetUp builds twice, first with one
        // table and then with two, and the count expected afterwards is 2, not 3.
        m_config.LoadFromXML(root, nullptr, nullptr);
    }

    // Puts a table into the project and its id into the viewport, so page indexes follow the order
    // of the calls. Values belong to fields by position; give each record as many values as there
    // are fields. The returned raw pointer owns nothing and is good as long as the project holds
    // the table.
    CInforTable* AddTable(const QString& strName, const std::vector<QString>& fields,
                          const std::vector<std::vector<QString>>& records)
    {
        QvSmartPtr<CInforTable> table(new CInforTable);
        table->m_strName = strName;
        for (const QString& strField : fields)
            table->m_prototype.m_fields.emplace_back(strField, strField, VT_BSTR, 0);
        for (const auto& values : records)
        {
            CTableRecord record;
            for (const QString& strValue : values)
                record.m_values.emplace_back(strValue);
            table->m_records.push_back(record);
        }
        m_pViewPort->AddTable(m_project.AppendInforObject(table));
        return table.Get();
    }

    void AddTitle(const QString& strName = QStringLiteral("标题栏"))
    {
        AddTable(strName, {QStringLiteral("代号"), QStringLiteral("名称"), QStringLiteral("材料")},
                 {{QStringLiteral("A-01"), QStringLiteral("Bracket"), QStringLiteral("Steel")}});
    }

    CScriptedViewPort* m_pViewPort = nullptr;
    CInforKestrinConfig m_config;
    // The tables BuildConfig writes out; a change here has no effect on m_config until BuildConfig
    // runs.
    std::vector<CInforTableConfig> m_tables;
};

// Guards the tests below: if the trip through XML lost a table or a flag, their failures would
// point at the viewport instead of the configuration.
TEST_F(ViewPortInfoTest, ConfigurationUnderTestHasBothTables)
{
    ASSERT_EQ(m_config.GetTableConfigsCount(), 2);
    EXPECT_EQ(m_config.GetTableConfigAt(1).m_nFlag, 6u);
    EXPECT_EQ(m_config.GetTableConfigAt(1).m_fields.at(0).m_nFlag, 5);
}

TEST_F(ViewPortInfoTest, PageWithoutTablesAnswersMinusOne)
{
    // The marker shows that a page without tables leaves the text alone and does not clear it.
    QString strText = QStringLiteral("old");
    EXPECT_EQ(m_pViewPort->GetDrawingDeclare(strText, &m_config), -1);
    EXPECT_EQ(m_pViewPort->GetDrawingKey(strText, &m_config), -1);
    EXPECT_EQ(strText, QStringLiteral("old"));
    CTablePrototype prototype;
    std::vector<QvVariant> values;
    EXPECT_EQ(m_pViewPort->GetDrawingProperties(prototype, values, &m_config), -1);
    QvVariant value;
    EXPECT_EQ(m_pViewPort->GetDrawingProperties(QStringLiteral("名称"), value, &m_config), -1);
    EXPECT_EQ(m_pViewPort->GetSubListTableIndex(&m_config), -1);
    m_pViewPort->SetScaleName(QStringLiteral("1:5"));
    // The scale name is the viewport's own data, so this field is answered without tables and
    // without a configuration.
    EXPECT_EQ(m_pViewPort->GetSysProperty(QStringLiteral("-Proportion-"), value, nullptr), 0);
    EXPECT_EQ(Text(value), QStringLiteral("1:5"));
}

TEST_F(ViewPortInfoTest, DeclareAndKeyFromTheTitleBlock)
{
    // The detail list goes first, so the title block is the page's second table and has to be
    // found by name rather than taken as the first.
    AddTable(QStringLiteral("明细表"), {QStringLiteral("序号")},
             {{QStringLiteral("1")}, {QStringLiteral("2")}});
    AddTitle();
    QString strDeclare;
    QString strKey;
    EXPECT_EQ(m_pViewPort->GetDrawingDeclare(strDeclare, &m_config), 0);
    EXPECT_EQ(strDeclare, QStringLiteral("Bracket"));
    EXPECT_EQ(m_pViewPort->GetDrawingKey(strKey, &m_config), 0);
    EXPECT_EQ(strKey, QStringLiteral("A-01"));
    EXPECT_EQ(m_pViewPort->GetSubListTableIndex(&m_config), 0);
}

// The blank goes in front of a later key field whenever the key so far is not empty, even if that
// field is empty itself. So an empty first field gives "01" with no leading blank, while an empty
// last one gives "A " with a trailing blank. 名称 carries flag 2 and stays out of the key.
TEST_F(ViewPortInfoTest, KeyJoinsKeyFieldsWithOneBlank)
{
    m_tables[1] =
        TableConfig(QStringLiteral("标题栏"), 6,
                    {{QStringLiteral("代号"), 1}, {QStringLiteral("名称"), 2}, {QStringLiteral("版本"), 1}});
    BuildConfig();
    struct Case
    {
        QString first;
        QString third;
        QString key;
    };
    const Case cases[] = {
        {QStringLiteral("A"), QStringLiteral("01"), QStringLiteral("A 01")},
        {QString(), QStringLiteral("01"), QStringLiteral("01")},
        {QStringLiteral("A"), QString(), QStringLiteral("A ")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key.toStdString());
        // Without this the title block of the previous round would still be on the page, ahead of
        // the new one.
        m_pViewPort->ClearInforTables(nullptr);
        AddTable(QStringLiteral("标题栏"),
                 {QStringLiteral("代号"), QStringLiteral("名称"), QStringLiteral("版本")},
                 {{c.first, QStringLiteral("n"), c.third}});
        // The old text must be gone afterwards: the key is built afresh, not appended to what the
        // caller passed in.
        QString strKey = QStringLiteral("old");
        EXPECT_EQ(m_pViewPort->GetDrawingKey(strKey, &m_config), 0);
        EXPECT_EQ(strKey, c.key);
    }
}

// Three spellings meet here: TITLE in the configuration, Title on the page and tItLe in the direct
// lookup.
TEST_F(ViewPortInfoTest, TableNamesMatchRegardlessOfCase)
{
    m_tables[1].m_strName = QStringLiteral("TITLE");
    BuildConfig();
    AddTitle(QStringLiteral("Title"));
    QString strDeclare;
    EXPECT_EQ(m_pViewPort->GetDrawingDeclare(strDeclare, &m_config), 0);
    EXPECT_EQ(strDeclare, QStringLiteral("Bracket"));
    EXPECT_NE(m_pViewPort->GetInforTableFromName(QStringLiteral("tItLe")), nullptr);
    // The lookup goes by the page's own tables; that the configuration knows this name does not
    // help.
    EXPECT_EQ(m_pViewPort->GetInforTableFromName(QStringLiteral("明细表")), nullptr);
}

// The two calls answer differently when no page table matches: the declare reports 0 and leaves
// the text, the key reports -1 and empties it. Callers cannot take 0 from the declare as proof
// that a text was found.
TEST_F(ViewPortInfoTest, WithoutAMatchingTableDeclareKeepsTextAndKeyEmpties)
{
    AddTitle(QStringLiteral("其他"));
    QString strDeclare = QStringLiteral("old");
    QString strKey = QStringLiteral("old");
    EXPECT_EQ(m_pViewPort->GetDrawingDeclare(strDeclare, &m_config), 0);
    EXPECT_EQ(strDeclare, QStringLiteral("old"));
    EXPECT_EQ(m_pViewPort->GetDrawingKey(strKey, &m_config), -1);
    EXPECT_TRUE(strKey.isEmpty());

    // A matching table without records: both -1.
    AddTable(QStringLiteral("标题栏"), {QStringLiteral("代号")}, {});
    EXPECT_EQ(m_pViewPort->GetDrawingDeclare(strDeclare, &m_config), -1);
    EXPECT_EQ(m_pViewPort->GetDrawingKey(strKey, &m_config), -1);
}

TEST_F(ViewPortInfoTest, TitleBlockAsARecord)
{
    AddTitle();
    CTablePrototype all;
    std::vector<QvVariant> values;
    ASSERT_EQ(m_pViewPort->GetDrawingProperties(all, values, &m_config), 0);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(Text(values[2]), QStringLiteral("Steel"));
    // An empty prototype asks for the full record; the caller's prototype is not filled in, so the
    // values have to be matched to fields by their order in the table.
    EXPECT_EQ(all.GetSize(), 0);

    // One known field is enough for success. The unknown one still takes its place as an empty
    // value, so values and prototype fields stay in step; the size of 2 also shows that the three
    // earlier values were replaced.
    CTablePrototype some;
    some.m_fields.emplace_back(QStringLiteral("材料"), QString(), VT_BSTR, 0);
    some.m_fields.emplace_back(QStringLiteral("Weight"), QString(), VT_BSTR, 0);
    ASSERT_EQ(m_pViewPort->GetDrawingProperties(some, values, &m_config), 0);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(Text(values[0]), QStringLiteral("Steel"));
    EXPECT_TRUE(values[1].IsEmpty());

    // When not one of the fields asked for exists in the table, the answer is -1 rather than a row
    // of empty values.
    CTablePrototype none;
    none.m_fields.emplace_back(QStringLiteral("Weight"), QString(), VT_BSTR, 0);
    EXPECT_EQ(m_pViewPort->GetDrawingProperties(none, values, &m_config), -1);

    QvVariant value;
    EXPECT_EQ(m_pViewPort->GetDrawingProperties(QStringLiteral("名称"), value, &m_config), 0);
    EXPECT_EQ(Text(value), QStringLiteral("Bracket"));
    EXPECT_EQ(m_pViewPort->GetDrawingProperties(QStringLiteral("Weight"), value, &m_config), -1);
}

TEST_F(ViewPortInfoTest, TableRecordsByIndex)
{
    AddTable(QStringLiteral("明细表"), {QStringLiteral("序号"), QStringLiteral("名称")},
             {{QStringLiteral("1"), QStringLiteral("Bolt")}, {QStringLiteral("2"), QStringLiteral("Nut")}});
    // A null id still counts as a table of the page: index 1 is valid and has size 0, while index
    // 2 is out of range.
    m_pViewPort->AddTable(CInforDbObjectID());
    EXPECT_EQ(m_pViewPort->GetInforTableSize(0), 2);
    EXPECT_EQ(m_pViewPort->GetInforTableSize(1), 0);
    EXPECT_THROW(m_pViewPort->GetInforTableSize(2), std::out_of_range);

    CTablePrototype prototype;
    prototype.m_fields.emplace_back(QStringLiteral("名称"), QString(), VT_BSTR, 0);
    prototype.m_fields.emplace_back(QStringLiteral("x"), QString(), VT_BSTR, 0);
    std::vector<QvVariant> values;
    EXPECT_EQ(m_pViewPort->GetTableRecordAt(prototype, 0, 1, values), 0);
    EXPECT_EQ(Text(values[0]), QStringLiteral("Nut"));
    // With two records the valid record indexes are 0 and 1. An index out of range throws, for
    // records and tables alike, whereas a null table at a valid index gives -1.
    EXPECT_THROW(m_pViewPort->GetTableRecordAt(prototype, 0, 2, values), std::out_of_range);
    EXPECT_THROW(m_pViewPort->GetTableRecordAt(prototype, -1, 0, values), std::out_of_range);
    EXPECT_EQ(m_pViewPort->GetTableRecordAt(prototype, 1, 0, values), -1);

    CTablePrototype unknown;
    unknown.m_fields.emplace_back(QStringLiteral("x"), QString(), VT_BSTR, 0);
    // Record 99 does not exist, yet nothing is thrown: the fields are matched before the record
    // index is used, and no match ends the call with -1.
    EXPECT_EQ(m_pViewPort->GetTableRecordAt(unknown, 0, 99, values), -1);
}

// The page's table list holds bare ids, so an id can lead to an object of another class. That is
// raised as an error and not skipped like a table with a foreign name.
TEST_F(ViewPortInfoTest, TableIdOfAnotherClassThrows)
{
    QvSmartPtr<CViewPort> notATable(new CViewPort);
    m_pViewPort->AddTable(m_project.AppendInforObject(notATable));
    QString strText;
    EXPECT_THROW(m_pViewPort->GetDrawingDeclare(strText, &m_config), QvErrorNotThatKindOfClass);
}

// The application-wide form list holds ISO A4 and A3; the base paper for sums is A4.
class SystemFieldTest : public ViewPortInfoTest
{
protected:
    // The form list and the unit system are shared by the whole process, so they are saved before
    // being changed. The base paper name is saved by itself as well, so that its restoring does
    // not depend on what assigning the list carries along.
    void SetUp() override
    {
        ViewPortInfoTest::SetUp();
        m_savedForms = MainUserPreference::m_cPredefineDrawingFormList;
        m_savedBase = MainUserPreference::m_cPredefineDrawingFormList.m_strBasePaperNameForSum;
        CPredefineDrawingFormList& forms = MainUserPreference::m_cPredefineDrawingFormList;
        forms.m_forms.clear();
        forms.m_forms.emplace_back(QStringLiteral("A4"), 210, 297, 0, eMillimeters);
        forms.m_forms.emplace_back(QStringLiteral("A3"), 297, 420, 0, eMillimeters);
        forms.m_strBasePaperNameForSum = QStringLiteral("A4");
        m_nSavedUnits = MainUserPreference::m_cPrintSettingConfig.m_nUnitsSystem;
        MainUserPreference::m_cPrintSettingConfig.m_nUnitsSystem = 1;
    }
    // Runs even when a failed ASSERT has ended the test early. The resource table a test sets is a
    // local of that test, so the global pointer to it must be cleared before the next one starts.
    void TearDown() override
    {
        MainUserPreference::m_cPredefineDrawingFormList = m_savedForms;
        MainUserPreference::m_cPredefineDrawingFormList.m_strBasePaperNameForSum = m_savedBase;
        MainUserPreference::m_cPrintSettingConfig.m_nUnitsSystem = m_nSavedUnits;
        CSharedGlobals::SetResourceInstance(nullptr);
    }

    // Starts from a marker because a field can be recognised, with code 0, and still have nothing
    // to give: "unchanged" then means the value was not touched, and an empty text means it was
    // set to empty.
    QString Field(const char* lpszName)
    {
        QvVariant value(QStringLiteral("unchanged"));
        EXPECT_EQ(m_pViewPort->GetSysProperty(QString::fromUtf8(lpszName), value, nullptr), 0) << lpszName;
        return Text(value);
    }

    CPredefineDrawingFormList m_savedForms;
    QString m_savedBase;
    // Unit system 1 measures pages in millimetres and 0 in inches.
    uint16_t m_nSavedUnits = 1;
};

TEST_F(SystemFieldTest, FormSizesCountBaseSheetsInEighths)
{
    struct Case
    {
        const char* name;
        DwPoint upperRight;
        const char* normal;
    };
    // The size is the page's area over the base sheet's, in steps of an eighth: 1.1 sheets are 8.8
    // eighths, which become 9 and so 1.125. A3 has twice the area of A4 and gives 2.
    const Case cases[] = {
        {"A3 page", {420, 297}, "2"},
        {"1.1 times A4", {210 * 1.1, 297}, "1.125"},
        {"A4 page", {210, 297}, "1"},
        {"half of A4", {105, 297}, "0.5"},
        {"corners coincide: read as A3", {0, 0}, "2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The lower left corner stays at (0, 0) from SetUp, so the upper right corner is the
        // page's width and height.
        m_pViewPort->SetUpperRight(c.upperRight);
        EXPECT_EQ(Field("-NormalFormSize-"), QString::fromUtf8(c.normal));
    }
    m_pViewPort->SetUpperRight(DwPoint(0, 0));
    EXPECT_EQ(Field("-FormSize-"), QStringLiteral("A3"));
    m_pViewPort->SetUpperRight(DwPoint(210, 297));
    EXPECT_EQ(Field("-FormSize-"), QStringLiteral("A4"));

    // Without a base paper the normal size is the form size.
    MainUserPreference::m_cPredefineDrawingFormList.m_strBasePaperNameForSum.clear();
    EXPECT_EQ(Field("-NormalFormSize-"), QStringLiteral("A4"));

    // A page in inches is converted first.
    MainUserPreference::m_cPrintSettingConfig.m_nUnitsSystem = 0;
    m_pViewPort->SetUpperRight(DwPoint(210 / 25.4, 297 / 25.4));
    EXPECT_EQ(Field("-FormSize-"), QStringLiteral("A4"));
}

TEST_F(SystemFieldTest, FileFieldsSignatureAndUnknownNames)
{
    QTemporaryDir dir;
    // Two dots in the name show that the field keeps the full name and does not cut it at the
    // first dot.
    const QString strPath = dir.filePath(QStringLiteral("invoice.2022.pdf"));
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    m_doc->SetFileName(strPath);
    EXPECT_EQ(Field("-FilePath-"), strPath);
    EXPECT_EQ(Field("-FileName-"), QStringLiteral("invoice.2022.pdf"));
    EXPECT_EQ(Field("-FileDate-"), QFileInfo(strPath).lastModified().toString(QStringLiteral("yy.MM.dd")));
    // A path with backslashes is split at the last of them on this platform too. No such file
    // exists here, so the date field leaves its value untouched.
    m_doc->SetFileName(QStringLiteral("C:\\票据\\a.pdf"));
    EXPECT_EQ(Field("-FileName-"), QStringLiteral("a.pdf"));
    EXPECT_EQ(Field("-FileDate-"), QStringLiteral("unchanged"));

    // A name that is not UTF-8 is opened through a link of the program's own: the fields give the name as it
    // is shown, whose escapes hold backslashes that part nothing.
    const QByteArray latin1 = QFile::encodeName(dir.path()) + "/factur\xe9 \xe9t\xe9.pdf";
    {
        const int nFile = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(nFile, 0);
        ::close(nFile);
    }
    const QString strLinked = QvFileName::FromNative(latin1);
    ASSERT_TRUE(QvFileName::IsLinked(strLinked));
    // Placed after the IsLinked check, so the removal can hit nothing but the link. The link has
    // to go first, since rmdir takes an empty directory only.
    const auto removeLink = qScopeGuard(
        [&strLinked]
        {
            QFile::remove(strLinked);
            QDir().rmdir(QFileInfo(strLinked).path());
        });
    m_doc->SetFileName(strLinked);
    EXPECT_EQ(Field("-FileName-"), QStringLiteral("factur\\xe9 \\xe9t\\xe9.pdf"));
    EXPECT_EQ(Field("-FilePath-"), dir.path() + QStringLiteral("/factur\\xe9 \\xe9t\\xe9.pdf"));

    // Without a document the file fields still count as known and return 0, but they leave the
    // value as it was.
    m_pViewPort->SetDrawingDoc(CInforDbObjectID());
    EXPECT_EQ(Field("-FilePath-"), QStringLiteral("unchanged"));
    EXPECT_EQ(Field("-FileName-"), QStringLiteral("unchanged"));

    // The texts for -Signed- come from the resource table: 207 while the flag is unset, 206 once
    // it is 1.
    QvHashStringTable strings({{206, QStringLiteral("是")}, {207, QStringLiteral("否")}});
    CSharedGlobals::SetResourceInstance(&strings);
    EXPECT_EQ(Field("-Signed-"), QStringLiteral("否"));
    m_pViewPort->SetFlage(1);
    EXPECT_EQ(Field("-Signed-"), QStringLiteral("是"));

    QvVariant value(QStringLiteral("unchanged"));
    // Field names are compared exactly, case included, unlike table names; an unknown name gives
    // -1 and leaves the value alone.
    EXPECT_EQ(m_pViewPort->GetSysProperty(QStringLiteral("-filename-"), value, nullptr), -1);
    EXPECT_EQ(m_pViewPort->GetSysProperty(QStringLiteral("Anything"), value, nullptr), -1);
    EXPECT_EQ(Text(value), QStringLiteral("unchanged"));
}

// The invoice's identity as system fields: codes and numbers as texts keeping their leading zeros, the
// date as text, the amount as a number; empty where the identity was not read.
TEST_F(SystemFieldTest, InvoiceFieldsComeFromTheIdentity)
{
    // Before an identity is set, these fields overwrite the marker with an empty text, where the
    // file fields without a document leave it.
    for (const char* pszName :
         {"-InvoiceType-", "-InvoiceCode-", "-InvoiceNumber-", "-InvoiceDate-", "-InvoiceAmount-",
          "-InvoiceCheck-", "-InvoiceSeller-", "-InvoiceSellerTaxId-"})
        EXPECT_EQ(Field(pszName), QString()) << pszName;
    DwInvoiceIdentity identity;
    ASSERT_TRUE(InvoiceIdentity::ParseQrPayload(
        QStringLiteral("01,04,044031900111,00012345,-7.10,20261201,00000000000000000001,77AA,"), identity));
    // The payload above carries no seller, so name and tax id are set on the identity directly.
    identity.m_strSellerName = QStringLiteral("深圳市示例科技有限公司");
    identity.m_strSellerTaxId = QStringLiteral("0144030000000000XY");
    m_doc->SetInvoiceIdentity(identity);
    EXPECT_EQ(Field("-InvoiceSeller-"), QStringLiteral("深圳市示例科技有限公司"));
    EXPECT_EQ(Field("-InvoiceSellerTaxId-"), QStringLiteral("0144030000000000XY"));
    EXPECT_EQ(Field("-InvoiceType-"), QStringLiteral("04"));
    EXPECT_EQ(Field("-InvoiceCode-"), QStringLiteral("044031900111"));
    EXPECT_EQ(Field("-InvoiceNumber-"), QStringLiteral("00012345"));
    EXPECT_EQ(Field("-InvoiceDate-"), QStringLiteral("2026-12-01"));
    EXPECT_EQ(Field("-InvoiceCheck-"), QStringLiteral("00000000000000000001"));
    QvVariant amount;
    // Read without Field, which would turn the amount into text and hide that it is stored as a
    // double with its sign.
    ASSERT_EQ(m_pViewPort->GetSysProperty(QStringLiteral("-InvoiceAmount-"), amount, nullptr), 0);
    EXPECT_EQ(amount.Type(), VT_R8);
    EXPECT_DOUBLE_EQ(amount.DoubleValue(), -7.10);
    QvVariant value(QStringLiteral("unchanged"));
    EXPECT_EQ(m_pViewPort->GetSysProperty(QStringLiteral("-InvoiceBuyer-"), value, nullptr), -1);
}

TEST_F(SystemFieldTest, GeneralPropertiesAreFiveTexts)
{
    m_doc->SetFileName(QStringLiteral("/x/a.pdf"));
    // At 1:2 the page of 420 x 594 is halved to 210 x 297, which is why the form is A4 and the
    // sizes read 297 and 210.
    m_pViewPort->SetUpperRight(DwPoint(420, 594));
    m_pViewPort->SetProportion(CDrawingProportion(QStringLiteral("1:2"), 1, 2));
    CTableRecord record;
    // A leftover value must be dropped: five values are expected afterwards, not six.
    record.m_values.emplace_back(QStringLiteral("stale"));
    m_pViewPort->GetGeneralProperties(record, nullptr);
    ASSERT_EQ(record.GetSize(), 5);
    EXPECT_EQ(Text(record.GetAt(0)), QStringLiteral("/x/a.pdf"));
    EXPECT_EQ(Text(record.GetAt(1)), QStringLiteral("A4"));
    EXPECT_EQ(Text(record.GetAt(2)), QStringLiteral("297"));
    EXPECT_EQ(Text(record.GetAt(3)), QStringLiteral("210"));
    EXPECT_EQ(Text(record.GetAt(4)), QStringLiteral("1:2"));
}

TEST_F(ViewPortInfoTest, NoConfigurationMeansTheUsersDefault)
{
    AddTitle();
    const CInforKestrinConfig saved = MainUserPreference::m_cInforKestrinConfig;
    // With a null configuration the viewport turns to this global one, so it is swapped for the
    // test's configuration and put back at the end.
    MainUserPreference::m_cInforKestrinConfig = m_config;
    QString strKey;
    EXPECT_EQ(m_pViewPort->GetDrawingKey(strKey, nullptr), 0);
    EXPECT_EQ(strKey, QStringLiteral("A-01"));

    // A window asks with its project's configuration, or the default when the project has none.
    QvSmartPtr<CDrawingWindow> window(m_pViewPort->CreateDefaultDrawingWindow(1));
    CTableRecord record;
    EXPECT_EQ(window->GetTitleProperties(record, &m_context), 0);
    ASSERT_EQ(record.GetSize(), 3);
    EXPECT_EQ(Text(record.GetAt(1)), QStringLiteral("Bracket"));

    MainUserPreference::m_cInforKestrinConfig = CInforKestrinConfig();
    // A default configuration still yields 0, but the key is empty: the code alone does not tell a
    // caller that a key was found.
    EXPECT_EQ(m_pViewPort->GetDrawingKey(strKey, nullptr), 0);
    EXPECT_TRUE(strKey.isEmpty());
    MainUserPreference::m_cInforKestrinConfig = saved;
}
