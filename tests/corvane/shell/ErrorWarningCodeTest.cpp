/*
 * Checks the table behind the program's error and warning codes, first as plain data and then
 * through the lookups it feeds. The first test fixes the order and the uniqueness of codes, the
 * second pins chosen rows to their string ids and English texts, and the third registers the table
 * and asks CSharedGlobals for the same answers. The lookups answer from the table after
 * RegisterErrorWarningCodes has run, so the third test calls it first.
 */
#include "corvane/shell/ErrorWarningCode.h"

#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QString>

#include <gtest/gtest.h>

#include <map>

TEST(ErrorWarningCodeTest, TableHoldsEveryCodeOnceInOrder)
{
    const auto codes = ErrorWarningCodes();
    // The codes of before run from 0 to 58; codes added since come in ranges of their own, ascending.
    ASSERT_GE(codes.size(), 59u);
    // Counts how often a string id occurs, so that a row added with an id already in use fails
    // below.
    std::map<int, int> uses;
    for (size_t i = 0; i < codes.size(); ++i)
    {
        // Codes 0 to 58 must equal their index, which lets a lookup use the code as a subscript.
        // From index 59 on a code need only exceed its predecessor, so gaps are allowed but
        // duplicates are not.
        if (i < 59)
            EXPECT_EQ(codes[i].code, static_cast<int>(i));
        else
            EXPECT_GT(codes[i].code, codes[i - 1].code);
        ASSERT_NE(codes[i].englishText, nullptr);
        EXPECT_FALSE(QString::fromUtf16(codes[i].englishText).isEmpty());
        ++uses[codes[i].stringId];
    }
    // Only "Output PDF error" and "PDF Output failed" share their text.
    for (const auto& [id, n] : uses)
        EXPECT_EQ(n, id == 40062 ? 2 : 1) << id;
}

TEST(ErrorWarningCodeTest, RowsCarryTheirIdsAndTexts)
{
    struct Row
    {
        int code;
        int stringId;
        const char* text;
    };
    const Row rows[] = {
        {0, 150, "No error"},
        {1, 40631, "Unknown error"},
        {5, 40062, "Output PDF error"},
        {18, 295, "Error create log Database"},
        {23, 300, "Error query log record"},
        {24, 40635, "No frame in drawing, or frame not closed"},
        {27, 40641, "Plot Style not found"},
        {28, 40640, "Xref of drawing not found"},
        {29, 134, "Drawing file already exists, ignored the duplicate one"},
        {30, 194, "Substitude font not found"},
        {43, 227, "Errors found  while loading file"},
        {51, 40062, "PDF Output failed"},
        {56, 293,
         "PDFCreator are not correctly installed, need install PDFCreator V1.6 or version great than or "
         "equal 3.5"},
        {57, 294, "Out put path error"},
        {58, 40643, "Parts list names an assembly that holds this unit, row ignored"},
    };
    const auto codes = ErrorWarningCodes();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.code);
        // Subscripting by code holds just for 0 to 58; a row for a later code would have to be
        // searched for instead.
        const ErrorWarningCode& entry = codes[static_cast<size_t>(row.code)];
        EXPECT_EQ(entry.stringId, row.stringId);
        EXPECT_EQ(QString::fromUtf16(entry.englishText), QString::fromUtf8(row.text));
    }
}

TEST(ErrorWarningCodeTest, RegistrationAnswersEveryCodeAndFallsBackToUnknownError)
{
    RegisterErrorWarningCodes();
    for (const ErrorWarningCode& entry : ErrorWarningCodes())
    {
        SCOPED_TRACE(entry.code);
        EXPECT_EQ(CSharedGlobals::ResourceIDFromErrorWarningCode(entry.code), entry.stringId);
        EXPECT_EQ(CSharedGlobals::GlobalStringFromErrorWarningCode(entry.code),
                  QString::fromUtf16(entry.englishText));
    }
    // 59 is the first number past the unbroken run, -1 lies below it and 1000 is unassigned; they
    // must all give the id and text of code 1.
    for (int nCode : {59, -1, 1000})
    {
        SCOPED_TRACE(nCode);
        EXPECT_EQ(CSharedGlobals::ResourceIDFromErrorWarningCode(nCode), 40631);
        EXPECT_EQ(CSharedGlobals::GlobalStringFromErrorWarningCode(nCode), QStringLiteral("Unknown error"));
    }
}
