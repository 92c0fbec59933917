/*
 * Checks an extraction table together with its field prototype and its records: the XML it writes
 * and reads, the typing of values, the building of a table from name and value pairs, and copying.
 * Fields and values are matched by position, so the tests look at the order and number of values
 * as much as at their content. Save and Load take a table through XML text and back, and
 * SameContent then judges name, fields and values while leaving handle and project aside. The
 * string resource used for labels is shared by the whole process, so the test that sets it has to
 * clear it again.
 */
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
// Decodes the literal as UTF-8, so the Chinese texts below depend on the compiler keeping narrow
// literals in UTF-8.
QString U(const char* psz)
{
    return QString::fromUtf8(psz);
}

// The node belongs to the local document, so the text is taken before the function returns. A
// failed save is only recorded, and whatever was written up to then is still returned.
QByteArray Save(CInforTable& table)
{
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Table");
    EXPECT_EQ(table.SaveToXML(element, 1, nullptr), 1);
    return QvXml::SaveString(element);
}

// Reads XML text as a file would be read back.
void Load(CInforTable& table, const QByteArray& xml)
{
    pugi::xml_document doc;
    // A fatal assertion needs a function returning void, which is why Load returns nothing. It
    // leaves only Load: the calling test goes on with the table as it was.
    ASSERT_TRUE(QvXml::LoadString(doc, xml));
    // The root element is passed on whatever it is called; the tests load both Table and T.
    EXPECT_EQ(table.LoadFromXML(doc.first_child(), nullptr, nullptr), 1);
}

// The sizes are compared first, so the loops can index both tables by the bounds of one. Handle,
// project and reference count are left out, because a copy is meant to differ in them.
bool SameContent(const CInforTable& a, const CInforTable& b)
{
    if (a.m_strName != b.m_strName || a.m_prototype.GetSize() != b.m_prototype.GetSize() ||
        a.m_records.size() != b.m_records.size())
        return false;
    for (int i = 0; i < a.m_prototype.GetSize(); ++i)
    {
        // Compare returns a mask of differences, not an order, so zero is the only result that
        // means equal.
        if (a.m_prototype.m_fields[size_t(i)].Compare(b.m_prototype.m_fields[size_t(i)]) != 0)
            return false;
    }
    for (size_t i = 0; i < a.m_records.size(); ++i)
    {
        if (a.m_records[i].m_values != b.m_records[i].m_values)
            return false;
    }
    return true;
}

// Text, double and 32-bit integer in this order; the load cases below rely on which type stands at
// which position.
CTablePrototype ThreeFields()
{
    CTablePrototype prototype;
    prototype.m_fields.emplace_back(U("A"), QString(), VT_BSTR, 0);
    prototype.m_fields.emplace_back(U("B"), QString(), VT_R8, 0);
    prototype.m_fields.emplace_back(U("C"), QString(), VT_I4, 0);
    return prototype;
}
} // namespace

TEST(CDrawingInfoFieldTest, SystemFieldTakesItsLabel)
{
    // The built-in label is filled in only when the given label is empty, the flag is 16 and the
    // name matches in exact case. The next three lines break one of these conditions each.
    EXPECT_EQ(CDrawingInfoField(U("-FormSize-"), QString(), VT_BSTR, 16).m_strLabel, U("幅面"));
    EXPECT_EQ(CDrawingInfoField(U("-FormSize-"), U("Size"), VT_BSTR, 16).m_strLabel, U("Size"));
    EXPECT_TRUE(CDrawingInfoField(U("-FormSize-"), QString(), VT_BSTR, 0).m_strLabel.isEmpty());
    EXPECT_TRUE(CDrawingInfoField(U("-formsize-"), QString(), VT_BSTR, 16).m_strLabel.isEmpty());

    // The string table's text wins over the built-in label.
    QvHashStringTable table({{144, U("Sheet")}});
    // The shared pointer refers to a local table, so it must be cleared before the test ends, or
    // later tests would look up labels in a destroyed object. The check in between is an EXPECT,
    // so a failure there still reaches the reset.
    CSharedGlobals::SetResourceInstance(&table);
    EXPECT_EQ(CDrawingInfoField(U("-FormSize-"), QString(), VT_BSTR, 16).m_strLabel, U("Sheet"));
    CSharedGlobals::SetResourceInstance(nullptr);

    const CDrawingInfoField field(U("a"), U("b"), VT_BSTR, 1);
    EXPECT_EQ(field.Compare(CDrawingInfoField(U("a"), U("b"), VT_BSTR, 1)), 0u);
    // The result has one bit for each of name, label, type and flag: with all four different it is
    // 1 + 2 + 4 + 8 = 15. A different label alone gives 1. Names and labels differ here by case
    // only, and that counts.
    EXPECT_EQ(field.Compare(CDrawingInfoField(U("A"), U("B"), VT_R8, 2)), 15u);
    EXPECT_EQ(field.Compare(CDrawingInfoField(U("a"), U("B"), VT_BSTR, 1)), 1u);
}

TEST(CTablePrototypeTest, GetFieldIndex)
{
    CTablePrototype prototype;
    EXPECT_EQ(prototype.GetFieldIndex(U("x")), -1);
    prototype.m_fields.emplace_back(U("x"), QString(), VT_BSTR, 0);
    prototype.m_fields.emplace_back(U("abc"), QString(), VT_BSTR, 0);
    prototype.m_fields.emplace_back(U("ABC"), QString(), VT_BSTR, 0);
    // The search ignores case and the first hit wins: ABC is found at 1, where abc stands,
    // although the exact spelling follows at 2.
    EXPECT_EQ(prototype.GetFieldIndex(U("ABC")), 1);
    EXPECT_EQ(prototype.GetFieldIndex(U("y")), -1);
}

TEST(CTableRecordTest, GetAtOutsideThrows)
{
    CTableRecord record;
    record.m_values.emplace_back(U("v"));
    EXPECT_EQ(record[0], QvVariant(U("v")));
    // With one value, index 1 lies just past the end and -1 just before the start; both have to
    // throw.
    EXPECT_THROW(record.GetAt(1), std::out_of_range);
    EXPECT_THROW(record.GetAt(-1), std::out_of_range);
}

TEST(CInforTableTest, WritesExactXml)
{
    CInforTable table;
    table.m_strName = U("明细表");
    table.m_prototype.m_fields.emplace_back(U("代号"), U("Code"), VT_BSTR, 5);
    table.m_prototype.m_fields.emplace_back(U("重量"), QString(), VT_R8, 0);
    CTableRecord record;
    // The ampersand makes the writer escape it, and reading back has to undo that.
    record.m_values.emplace_back(U("A&1"));
    record.m_values.emplace_back(12.5);
    table.m_records.push_back(record);

    // Pins the format down to tabs and line ends. Types are written as numbers, 8 for VT_BSTR and
    // 5 for VT_R8, and an empty label still gets its element. A Value carries no type of its own,
    // so the prototype is needed to read the records.
    EXPECT_EQ(Save(table).toStdString(), std::string("<Table>\n"
                                                     "\t\t<CInforObject>\n"
                                                     "\t\t\t<ObjHandle>0</ObjHandle>\n"
                                                     "\t\t</CInforObject>\n"
                                                     "\t\t<Name>明细表</Name>\n"
                                                     "\t\t<TablePrototype>\n"
                                                     "\t\t\t<Field>\n"
                                                     "\t\t\t\t<Name>代号</Name>\n"
                                                     "\t\t\t\t<Label>Code</Label>\n"
                                                     "\t\t\t\t<Type>8</Type>\n"
                                                     "\t\t\t\t<Flag>5</Flag>\n"
                                                     "\t\t\t</Field>\n"
                                                     "\t\t\t<Field>\n"
                                                     "\t\t\t\t<Name>重量</Name>\n"
                                                     "\t\t\t\t<Label/>\n"
                                                     "\t\t\t\t<Type>5</Type>\n"
                                                     "\t\t\t\t<Flag>0</Flag>\n"
                                                     "\t\t\t</Field>\n"
                                                     "\t\t</TablePrototype>\n"
                                                     "\t\t<Records>\n"
                                                     "\t\t\t<Record>\n"
                                                     "\t\t\t\t<Value>A&amp;1</Value>\n"
                                                     "\t\t\t\t<Value>12.5</Value>\n"
                                                     "\t\t\t</Record>\n"
                                                     "\t\t</Records>\n"
                                                     "\t</Table>"));

    CInforTable loaded;
    Load(loaded, Save(table));
    EXPECT_TRUE(SameContent(loaded, table));
    // The text 12.5 has to come back as a double, which it can only learn from the second field's
    // type.
    EXPECT_EQ(loaded.m_records[0][1].Type(), VT_R8);
}

TEST(CInforTableTest, EmptyTableRoundTrips)
{
    CInforTable table;
    EXPECT_EQ(Save(table).toStdString(),
              std::string("<Table>\n\t\t<CInforObject>\n\t\t\t<ObjHandle>0</ObjHandle>\n"
                          "\t\t</CInforObject>\n\t\t<Name/>\n\t\t<TablePrototype/>\n"
                          "\t\t<Records/>\n\t</Table>"));
    CInforTable loaded;
    // Loading must replace the old name even though the stored one is empty.
    loaded.m_strName = U("old");
    Load(loaded, Save(table));
    EXPECT_TRUE(SameContent(loaded, table));
}

TEST(CInforTableTest, SavingAValueWithoutTextFails)
{
    CInforTable table;
    table.m_prototype.m_fields.emplace_back(U("A"), QString(), VT_BSTR, 0);
    CTableRecord record;
    // A null value has no text to write, and the save reports this with 0 instead of writing an
    // empty Value that would read back as something else.
    record.m_values.push_back(QvVariant::Null());
    table.m_records.push_back(record);
    pugi::xml_document doc;
    EXPECT_EQ(table.SaveToXML(doc.append_child("T"), 0, nullptr), 0);
}

TEST(CTableRecordTest, LoadTypedByPrototype)
{
    struct Case
    {
        const char* m_pszName;
        const char* m_pszXml;
        int m_nResult;
        std::vector<QvVariant> m_values;
    };
    // Values take their type from the field at the same position, and those beyond the last field
    // are dropped. In the second case 12.5 falls under A and stays text, while 2 falls under B and
    // becomes 2.0. In the last case the position counts child elements, not values: Other takes
    // position 0 without giving a value, so 1.5 is read under B as a double.
    const Case cases[] = {
        {"five values for three fields",
         "<R><Value>x</Value><Value>12.5</Value><Value>3</Value><Value>4</Value><Value>5</Value></R>",
         1,
         {QvVariant(U("x")), QvVariant(12.5), QvVariant(int32_t(3))}},
        {"two values",
         "<R><Value>12.5</Value><Value>2</Value></R>",
         1,
         {QvVariant(U("12.5")), QvVariant(2.0)}},
        {"empty text for a number stops",
         "<R><Value>x</Value><Value></Value><Value>3</Value></R>",
         0,
         {QvVariant(U("x"))}},
        {"other element keeps its position", "<R><Other/><Value>1.5</Value></R>", 1, {QvVariant(1.5)}},
    };
    const CTablePrototype prototype = ThreeFields();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        pugi::xml_document doc;
        ASSERT_TRUE(QvXml::LoadString(doc, QByteArray(c.m_pszXml)));
        CTableRecord record;
        // The leftover value shows that loading empties the record first, also when it then stops
        // with 0.
        record.m_values.emplace_back(U("old"));
        EXPECT_EQ(record.LoadFromXML(doc.first_child(), prototype), c.m_nResult);
        EXPECT_EQ(record.m_values, c.m_values);
    }
}

TEST(CInforTableTest, LoadKeepsShortenedRecordAndGoesOn)
{
    CInforTable table;
    // Both records are read against A, an integer, and B. The text "bad" is no integer, so the
    // first record ends before its first value, yet the table's own result stays 1 and the second
    // record is read in full.
    Load(table, "<T><Name>N</Name><TablePrototype><Field><Name>A</Name><Type>3</Type><Flag>x</Flag>"
                "</Field><Field><Name>B</Name></Field></TablePrototype><Records>"
                "<Record><Value>bad</Value><Value>b</Value></Record>"
                "<Record><Value>7</Value><Value>c</Value></Record></Records></T>");
    ASSERT_EQ(table.m_prototype.GetSize(), 2);
    // A flag that is not a number becomes 0, and a field without a Type element becomes text.
    EXPECT_EQ(table.m_prototype.m_fields[0].m_nFlag, 0);
    EXPECT_EQ(table.m_prototype.m_fields[1].m_nType, VT_BSTR);
    ASSERT_EQ(table.m_records.size(), 2u);
    // The failed record stays in the list as an empty one, so the records after it keep their
    // index.
    EXPECT_TRUE(table.m_records[0].m_values.empty());
    EXPECT_EQ(table.m_records[1].m_values,
              (std::vector<QvVariant>{QvVariant(int32_t(7)), QvVariant(U("c"))}));
}

TEST(CInforTableTest, AddBuildsPropertyTable)
{
    CInforTable table;
    // Appending to the current record returns its new number of values, here 1 and then 2. The
    // name a matches A regardless of case and opens a second record, which returns 0; B then
    // brings that record to 2.
    EXPECT_EQ(table.Add(U("A"), U("1")), 1);
    EXPECT_EQ(table.Add(U("B"), U("2")), 2);
    EXPECT_EQ(table.Add(U("a"), U("3")), 0);
    EXPECT_EQ(table.Add(U("B"), U("4")), 2);
    ASSERT_EQ(table.m_prototype.GetSize(), 2);
    EXPECT_EQ(table.m_prototype.m_fields[1].m_nType, VT_BSTR);
    EXPECT_EQ(table.m_prototype.m_fields[1].m_nFlag, 32);
    ASSERT_EQ(table.m_records.size(), 2u);
    EXPECT_EQ(table.m_records[1].m_values, (std::vector<QvVariant>{QvVariant(U("3")), QvVariant(U("4"))}));

    CInforTable shifted;
    shifted.Add(U("A"), U("1"));
    shifted.Add(U("B"), U("2"));
    shifted.Add(U("A"), U("3"));
    // Values are appended without a placeholder for a field that was passed over. The second
    // record holds 3 alone, so 5 goes to index 1 and the result is 2, while C itself becomes the
    // third field.
    EXPECT_EQ(shifted.Add(U("C"), U("5")), 2);
    EXPECT_EQ(shifted.m_prototype.GetSize(), 3);
    EXPECT_EQ(shifted.m_records[1].m_values, (std::vector<QvVariant>{QvVariant(U("3")), QvVariant(U("5"))}));

    // Add counts on a record being there once the prototype has fields. A prototype filled by hand
    // without records breaks that, and the call throws.
    CInforTable assembled;
    assembled.m_prototype.m_fields.emplace_back(U("A"), QString(), VT_BSTR, 0);
    EXPECT_THROW(assembled.Add(U("B"), U("x")), std::out_of_range);
}

TEST(CInforTableTest, CopyIsUnboundAndAssignmentKeepsIdentity)
{
    // Declared before the smart pointers, so the project is destroyed after they have released
    // their tables.
    CInforProject project;
    QvSmartPtr<CInforTable> bound(new CInforTable);
    project.AppendInforObject(bound);
    bound->Add(U("A"), U("1"));
    bound->m_strName = U("T");

    CInforTable copy(*bound);
    // Only content is copied. The new object belongs to no project, has no handle and starts with
    // its own reference count of zero, although the source is held by a smart pointer.
    EXPECT_TRUE(copy.RetHandle().isNull());
    EXPECT_EQ(copy.InforProject(), nullptr);
    EXPECT_EQ(copy.NumRefs(), 0);
    EXPECT_TRUE(SameContent(copy, *bound));

    QvSmartPtr<CInforTable> other(new CInforTable);
    project.AppendInforObject(other);
    // Kept from before the assignment, which has to take over the content yet leave the target's
    // handle and project alone.
    const CInfoHandle handle = other->RetHandle();
    *other = copy;
    EXPECT_EQ(other->RetHandle(), handle);
    EXPECT_EQ(other->InforProject(), &project);
    EXPECT_TRUE(SameContent(*other, copy));
}
