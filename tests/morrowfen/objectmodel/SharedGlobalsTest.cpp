/*
 * Checks process-wide state held in static members: registered callbacks, error texts, reader
 * factories, settings, a resource table, default form and scale lists, a script object and the
 * last error code. Because that state outlives a test, most tests put back what they change by
 * clearing a container, nulling a slot or writing the starting value again. Several begin by
 * asserting the untouched state, so a leftover from another test would fail them. DefaultListsTest
 * does the same job for the two default lists by copying them out and back.
 */
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/objectmodel/ScriptObject.h"

#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/settings/MainUserPreference.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
class CNamedReader : public CFileAcceptHelper
{
public:
    explicit CNamedReader(int nTag) : m_nTag(nTag) {}
    CDrawingDoc* AcceptFile(const QString&, CKestrinContex*) override { return nullptr; }
    int m_nTag;
};

CFileAcceptHelper* CreateFirst()
{
    return new CNamedReader(1);
}
CFileAcceptHelper* CreateSecond()
{
    return new CNamedReader(2);
}

// Writes the path and returns 1, so a caller that got both can be told from the empty slot, which
// gives 0 and leaves the string alone.
int FolderSlot(PersonalWorkFoldType, QString& strPath, int)
{
    strPath = QStringLiteral("/folder");
    return 1;
}
bool ProfileRootSlot(QString& strPath)
{
    strPath = QStringLiteral("Profiles\\\\Default");
    return true;
}

// Puts the default lists in a known state and restores them afterwards.
class DefaultListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Whole lists are copied, so TearDown can undo any edit a test makes to them.
        m_savedForms = MainUserPreference::m_cPredefineDrawingFormList;
        m_savedScales = MainUserPreference::m_cProportionList;
        // Emptied before Initial so that no form from earlier use remains in the list the look-ups
        // search.
        MainUserPreference::m_cPredefineDrawingFormList.m_forms.clear();
        MainUserPreference::m_cPredefineDrawingFormList.Initial();
        MainUserPreference::m_cProportionList.Initial();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown after a failed assertion too, so the lists are restored even
        // when a test stops early.
        MainUserPreference::m_cPredefineDrawingFormList = m_savedForms;
        MainUserPreference::m_cProportionList = m_savedScales;
        // The look-up test ends with units 0, while SettingsAndSystemFields expects to find 1 at
        // its start.
        CSharedGlobals::SetCurrentUnitsSystem(1);
    }
    CPredefineDrawingFormList m_savedForms;
    CProportionList m_savedScales;
};
} // namespace

TEST(SharedGlobalsTest, SlotsAreReadBackAsStored)
{
    // Holds only while no earlier test leaves a function in the slot, which is why this test nulls
    // both slots when done.
    EXPECT_EQ(CSharedGlobals::GetPFNGetPersonalWorkFoldPath(), nullptr);
    QString strPath = QStringLiteral("unchanged");
    // With an empty slot the query answers 0 and must not touch the output string.
    EXPECT_EQ(CSharedGlobals::GetPersonalWorkFoldPath(eSettingsFolder, strPath, 0), 0);
    EXPECT_EQ(CSharedGlobals::GetUserTrueTypeFontPath(strPath, 0), 0);
    EXPECT_EQ(strPath, QStringLiteral("unchanged"));

    CSharedGlobals::SetPFNGetPersonalWorkFoldPath(&FolderSlot);
    EXPECT_EQ(CSharedGlobals::GetPFNGetPersonalWorkFoldPath(), &FolderSlot);
    EXPECT_EQ(CSharedGlobals::GetPersonalWorkFoldPath(eSettingsFolder, strPath, 0), 1);
    EXPECT_EQ(strPath, QStringLiteral("/folder"));
    CSharedGlobals::SetPFNGetPersonalWorkFoldPath(nullptr);

    // Writes the public member directly and reads through the getter, then does the reverse below,
    // to show that both reach the same storage.
    CSharedGlobals::m_pfnGetRegCurrentProfileRoot = &ProfileRootSlot;
    EXPECT_EQ(CSharedGlobals::GetPFNGetRegCurrentProfileRoot(), &ProfileRootSlot);
    CSharedGlobals::SetPFNGetRegCurrentProfileRoot(nullptr);
    EXPECT_EQ(CSharedGlobals::m_pfnGetRegCurrentProfileRoot, nullptr);
}

TEST(SharedGlobalsTest, ErrorCodesFallBackToCodeOne)
{
    // With nothing registered there is no code 1 to fall back to, so the result is id 0 and a null
    // string.
    EXPECT_EQ(CSharedGlobals::ResourceIDFromErrorWarningCode(99), 0);
    EXPECT_TRUE(CSharedGlobals::GlobalStringFromErrorWarningCode(99).isNull());

    CSharedGlobals::AddErrorWarningCodeToStringMap(5, 305, QStringLiteral("Five"));
    // Code 5 alone does not help an unknown code; the fallback starts working once code 1 exists.
    EXPECT_EQ(CSharedGlobals::ResourceIDFromErrorWarningCode(99), 0);
    CSharedGlobals::AddErrorWarningCodeToStringMap(1, 301, QStringLiteral("Unknown error"));
    // A second entry for code 5 is ignored: the checks below still find 305 and "Five", not 999
    // and "Again".
    CSharedGlobals::AddErrorWarningCodeToStringMap(5, 999, QStringLiteral("Again"));

    EXPECT_EQ(CSharedGlobals::ResourceIDFromErrorWarningCode(5), 305);
    EXPECT_EQ(CSharedGlobals::GlobalStringFromErrorWarningCode(5), QStringLiteral("Five"));
    EXPECT_EQ(CSharedGlobals::ResourceIDFromErrorWarningCode(99), 301);
    EXPECT_EQ(CSharedGlobals::GlobalStringFromErrorWarningCode(99), QStringLiteral("Unknown error"));
    // Drops the entries so that codes 1 and 5 do not leak into later look-ups.
    CSharedGlobals::m_mapErrorWarningToString.clear();
}

TEST(SharedGlobalsTest, ReaderRegistryMatchesNamesExactly)
{
    CSharedGlobals::AddQvDynCreateRec("CPDFFileAcceptHelper", &CreateFirst);
    // Same name again with another factory. The first registration wins, so the object created
    // next carries tag 1.
    CSharedGlobals::AddQvDynCreateRec("CPDFFileAcceptHelper", &CreateSecond);
    // The factory returns a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<CFileAcceptHelper> pReader(CSharedGlobals::CreateQvObject("CPDFFileAcceptHelper"));
    ASSERT_NE(pReader, nullptr);
    // The downcast is valid because both registered factories build a CNamedReader.
    EXPECT_EQ(static_cast<CNamedReader*>(pReader.get())->m_nTag, 1);
    // Differing case, an unregistered name and a null name each give a null pointer.
    EXPECT_EQ(CSharedGlobals::CreateQvObject("cpdffileaccepthelper"), nullptr);
    EXPECT_EQ(CSharedGlobals::CreateQvObject("CPLTFileAcceptHelper"), nullptr);
    EXPECT_EQ(CSharedGlobals::CreateQvObject(nullptr), nullptr);

    const std::string strLong(300, 'A');
    CSharedGlobals::AddQvDynCreateRec(strLong.c_str(), &CreateSecond);
    // The stored class name is cut to 259 characters, so 300 letters go in and 259 remain. Two
    // names that differ only after that point would be stored alike.
    EXPECT_EQ(CSharedGlobals::m_vecQvDynCreateRecs.back().m_strClassName.size(), 259u);
    CSharedGlobals::m_vecQvDynCreateRecs.clear();
}

TEST(SharedGlobalsTest, SettingsAndSystemFields)
{
    // These are the starting values, so they hold only if no earlier test has left a changed
    // setting behind.
    EXPECT_EQ(CSharedGlobals::GetCurrentUnitsSystem(), 1);
    EXPECT_EQ(CSharedGlobals::GetMinFrameLineLength(), 100.0);
    EXPECT_EQ(CSharedGlobals::GetClipPointSize(), 4);
    EXPECT_EQ(CSharedGlobals::GetNeedRemoveConfirm(), 1);
    // 0x10000 has its low 16 bits clear and reads back as 0, so the setting does not keep the full
    // int.
    CSharedGlobals::SetCurrentUnitsSystem(0x10000);
    EXPECT_EQ(CSharedGlobals::GetCurrentUnitsSystem(), 0);
    CSharedGlobals::SetCurrentUnitsSystem(1);

    // The name is limited to 259 characters, counted in UTF-16 units and not in bytes: 300 go in,
    // 259 come back.
    CSharedGlobals::SetAutoUpdProductGlobalName(QString(300, u'产'));
    EXPECT_EQ(CSharedGlobals::GetAutoUpdProductGlobalName(), QString(259, u'产'));
    CSharedGlobals::SetAutoUpdProductGlobalName(QString());
    EXPECT_TRUE(CSharedGlobals::GetAutoUpdProductGlobalName().isEmpty());

    EXPECT_EQ(CSharedGlobals::GetSysFieldsCount(), 15);
    const _tagSysField first = CSharedGlobals::GetSysFieldAt(0);
    EXPECT_EQ(first.m_strKeyword, QStringLiteral("-FileDate-"));
    EXPECT_EQ(first.m_strDisplayText, QStringLiteral("更新日期"));
    EXPECT_EQ(first.m_nStringId, 162);
    const _tagSysField last = CSharedGlobals::GetSysFieldAt(6);
    EXPECT_EQ(last.m_strKeyword, QStringLiteral("-Signed-"));
    EXPECT_EQ(last.m_nStringId, 205);
    const _tagSysField number = CSharedGlobals::GetSysFieldAt(9);
    EXPECT_EQ(number.m_strKeyword, QStringLiteral("-InvoiceNumber-"));
    EXPECT_EQ(number.m_strDisplayText, QStringLiteral("发票号码"));
    const _tagSysField seller = CSharedGlobals::GetSysFieldAt(13);
    EXPECT_EQ(seller.m_strKeyword, QStringLiteral("-InvoiceSeller-"));
    EXPECT_EQ(seller.m_strDisplayText, QStringLiteral("销售方名称"));
    EXPECT_EQ(seller.m_nStringId, 42400);
    // The two indexes just outside the valid range 0 to 14. Both give null strings and id -1
    // instead of reading past the table.
    for (int i : {-1, 15})
    {
        const _tagSysField none = CSharedGlobals::GetSysFieldAt(i);
        EXPECT_TRUE(none.m_strKeyword.isNull());
        EXPECT_TRUE(none.m_strDisplayText.isNull());
        EXPECT_EQ(none.m_nStringId, -1);
    }

    QString strAppPath;
    CSharedGlobals::GetAppPath(strAppPath);
    EXPECT_FALSE(strAppPath.isEmpty());
    EXPECT_FALSE(strAppPath.endsWith(u'/'));
    EXPECT_TRUE(QFileInfo(strAppPath).isDir());
}

TEST(ResourceStringTest, TextsComeFromTheTableOnly)
{
    // With no table set the result is empty; the default text passed in is not used.
    EXPECT_EQ(QString(CResourceString(142, QStringLiteral("未知大小"))), QString());

    QvHashStringTable table({{142, QStringLiteral("自定义大小")}, {7, QString(1200, u'x')}});
    CSharedGlobals::SetResourceInstance(&table);
    EXPECT_EQ(QString(CResourceString(142, QStringLiteral("未知大小"))), QStringLiteral("自定义大小"));
    // An id absent from the table also gives an empty string, not the default.
    EXPECT_EQ(QString(CResourceString(143, QStringLiteral("default"))), QString());
    // Loaded text is cut to 999 characters, here from 1200.
    EXPECT_EQ(QString(CResourceString(7, QString())).size(), 999);

    // The text is loaded once and kept, also by copies.
    CResourceString text(142, QString());
    // This read comes before the table entry changes, so the later check on the copy can tell kept
    // text from a fresh look-up.
    EXPECT_EQ(text.Text(), QStringLiteral("自定义大小"));
    table.Insert(142, QStringLiteral("changed"));
    CResourceString copy = text;
    EXPECT_EQ(copy.Text(), QStringLiteral("自定义大小"));
    // The table is a local variable, so the global pointer must be cleared before it goes out of
    // scope.
    CSharedGlobals::SetResourceInstance(nullptr);
}

TEST_F(DefaultListsTest, FormLookUpsUseTheDefaultList)
{
    double dWidth = -1, dLength = -1;
    // The name matches ISO A3 despite lower case and the trailing word.
    EXPECT_EQ(CSharedGlobals::QueryFormSize(QStringLiteral("iso a3 extra"), dWidth, dLength), 1);
    EXPECT_EQ(dWidth, 297);
    EXPECT_EQ(dLength, 420);
    // Set to -1 again so that a failed look-up can be seen to leave the width as it was.
    dWidth = dLength = -1;
    EXPECT_EQ(CSharedGlobals::QueryFormSize(QStringLiteral("Letter"), dWidth, dLength), 0);
    EXPECT_EQ(dWidth, -1);

    for (int nUnits : {1, 0})
    {
        SCOPED_TRACE(nUnits);
        CSharedGlobals::SetCurrentUnitsSystem(nUnits);
        QString a, b;
        int la = -1, ia = -1, lb = -1, ib = -1;
        EXPECT_EQ(CSharedGlobals::QueryFormName(297, 420, a, la, ia), 1);
        // The sides are swapped here. Name and both indexes must equal those of the first call, so
        // orientation does not matter.
        EXPECT_EQ(CSharedGlobals::QueryFormName(420, 297, b, lb, ib), 1);
        EXPECT_EQ(a, QStringLiteral("ISO A3"));
        EXPECT_EQ(a, b);
        EXPECT_EQ(la, lb);
        EXPECT_EQ(ia, ib);
        QString ansi;
        // 215.9 by 279.4 is 8.5 by 11 inches at 25.4 mm each. The size passed in stays in
        // millimetres under both unit settings.
        EXPECT_EQ(CSharedGlobals::QueryFormName(215.9, 279.4, ansi, la, ia), 1);
        EXPECT_EQ(ansi, QStringLiteral("ANSI A"));
        EXPECT_EQ(ia, 0);
    }
}

TEST_F(DefaultListsTest, ScaleConversionsUseTheDefaultList)
{
    QString strText;
    // The ratio is reduced until one side is 1: 100 / 2 = 50 gives 1:50, and below 3 / 2 = 1.5
    // gives 1.5:1.
    CSharedGlobals::ConvertScale2String(2, 100, strText);
    EXPECT_EQ(strText, QStringLiteral("1:50"));
    CSharedGlobals::ConvertScale2String(3, 2, strText);
    EXPECT_EQ(strText, QStringLiteral("1.5:1"));

    double dPaper = 0, dDrawing = 0;
    EXPECT_EQ(CSharedGlobals::ParseProportion(QStringLiteral("1:2.5"), dPaper, dDrawing), 1);
    EXPECT_EQ(dPaper, 1);
    EXPECT_EQ(dDrawing, 2.5);
    // A failed parse resets both outputs to 1, which shows in dDrawing as it held 2.5 from the
    // call before.
    EXPECT_EQ(CSharedGlobals::ParseProportion(QStringLiteral("no scale"), dPaper, dDrawing), 0);
    EXPECT_EQ(dPaper, 1);
    EXPECT_EQ(dDrawing, 1);
    EXPECT_EQ(CSharedGlobals::ParseProportion(QStringLiteral("1:x"), dPaper, dDrawing), 0);
    EXPECT_EQ(dDrawing, 1);
}

TEST(SharedGlobalsTest, OneScriptObjectServesTheWholeProcess)
{
    CScriptObject* pScript = CSharedGlobals::GetScriptObject();
    ASSERT_NE(pScript, nullptr);
    EXPECT_EQ(CSharedGlobals::GetScriptObject(), pScript);
    // Procedures added through one caller are there for the next.
    ASSERT_TRUE(
        pScript->AddScript(QStringLiteral("Function SharedTwice(a):SharedTwice = a*2: End Function")));
    // At least 1, not exactly 1, because the object lives as long as the process and may hold
    // procedures added elsewhere.
    EXPECT_GE(CSharedGlobals::GetScriptObject()->GetMethodsCount(), 1);
}

// Loading threads and the user-interface thread set and read the last error code at once; a thread
// sanitizer build reports a plain int here.
TEST(SharedGlobalsThreads, LastErrorCodeIsSharedSafelyBetweenThreads)
{
    std::vector<std::thread> threads;
    // Counted in an atomic and asserted after the joins, since all four threads may add to it.
    std::atomic<int> nForeign{0};
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [t, &nForeign]()
            {
                for (int i = 0; i < 20000; ++i)
                {
                    // Each thread stores its own code, 100 to 103, but may read one stored by
                    // another. Only a value outside that range counts as foreign.
                    CSharedGlobals::SetLastErrorCode(100 + t);
                    const int nCode = CSharedGlobals::GetLastErrorCode();
                    if (nCode < 100 || nCode > 103)
                        ++nForeign;
                }
            });
    }
    // Joining comes first: the lambdas hold a reference to nForeign, and its total is final only
    // when all have ended.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(nForeign, 0);
    const int nLast = CSharedGlobals::GetLastErrorCode();
    EXPECT_TRUE(nLast >= 100 && nLast <= 103);
    CSharedGlobals::SetLastErrorCode(0);
}
