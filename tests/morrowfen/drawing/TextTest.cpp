/*
 * Checks the page text: its accessors, what a copy and an assignment carry over, and its life
 * beside a second class of the same name. Copy construction and assignment are held to different
 * rules for the object's handle, so they are tested against a text that already belongs to a
 * project. The last test runs page copies and the geometry library's copies in one process, with
 * the latter behind a plain function.
 */
#include "morrowfen/drawing/Text.h"
#include "morrowfen/objectmodel/InforProject.h"

#include <gtest/gtest.h>

TEST(TextTest, ConstructionAndAccessors)
{
    const CText empty;
    EXPECT_EQ(empty.GetAttachPoint(), DwPoint(0, 0));
    EXPECT_EQ(empty.GetXDirect(), DwPoint(0, 0));
    EXPECT_EQ(empty.GetHeight(), 0);
    EXPECT_TRUE(empty.GetContents().isEmpty());
    EXPECT_EQ(empty.GetSourceObj(), nullptr);
    EXPECT_EQ(empty.GetBoundingBox().MinX(), CExtents().MinX());

    CText text(DwPoint(1, 2), QStringLiteral("代号 A-01"), 3.5, 'L', 'B');
    EXPECT_EQ(text.GetAttachPoint(), DwPoint(1, 2));
    EXPECT_EQ(text.GetHAlignMode(), 'L');
    EXPECT_EQ(text.GetVAlignMode(), 'B');
    EXPECT_EQ(text.GetXDirect(), DwPoint(0, 0));
    EXPECT_EQ(text.SetContents(QStringLiteral("x")), 1);
    EXPECT_EQ(text.GetContents(), QStringLiteral("x"));
}

TEST(TextTest, CopyIsANewUnboundObjectWithEveryField)
{
    CInforProject project;
    QvSmartPtr<CText> text(new CText(DwPoint(1, 2), QStringLiteral("名称"), 3.5, 1, 2));
    // Appending gives the source a handle and a project; without it, the null checks on the copy
    // below would prove nothing.
    project.AppendInforObject(text);
    text->SetXDirect(DwPoint(0, 1));
    text->SetBoundingBox(CExtents(0, 10, 1, 4, 0, 0));
    // The source object is compared by address alone, so a local integer will do.
    int nSource = 0;
    text->SetSourceObj(&nSource);

    const CText copy(*text);
    EXPECT_EQ(copy.GetAttachPoint(), DwPoint(1, 2));
    EXPECT_EQ(copy.GetXDirect(), DwPoint(0, 1));
    EXPECT_EQ(copy.GetHeight(), 3.5);
    EXPECT_EQ(copy.GetHAlignMode(), 1);
    EXPECT_EQ(copy.GetVAlignMode(), 2);
    EXPECT_EQ(copy.GetContents(), QStringLiteral("名称"));
    EXPECT_EQ(copy.GetBoundingBox().MaxX(), 10);
    EXPECT_EQ(copy.GetSourceObj(), &nSource);
    // A copy constructed from a bound text starts outside the project, with no handle of its own.
    EXPECT_TRUE(copy.RetHandle().isNull());
    EXPECT_EQ(copy.InforProject(), nullptr);

    CText assigned;
    assigned = *text;
    EXPECT_EQ(assigned.GetContents(), QStringLiteral("名称"));
    // Assignment differs from copy construction here: the target ends up with the handle of the
    // text it was assigned from.
    EXPECT_EQ(assigned.RetHandle(), text->RetHandle());
}

// Declared by hand, with no text type in its signature, because the two classes named CText cannot
// both be declared in this source file.
bool GeometryTextCopyKeepsItsContents();

// The page text and the geometry library's text share a class name in two libraries loaded together:
// each library's copies and destructors must stay its own.
TEST(TextTest, PageTextAndGeometryTextLiveSideBySide)
{
    CText page(DwPoint(1, 2), QStringLiteral("页面文字"), 3.5, 0, 0);
    page.SetBoundingBox(CExtents(1, 9, 2, 5.5, 0, 0));
    CText copy(page);
    CText assigned;
    assigned = page;
    for (const CText* pText : {&copy, &assigned})
    {
        EXPECT_EQ(pText->GetContents(), QStringLiteral("页面文字"));
        EXPECT_EQ(pText->GetHeight(), 3.5);
        EXPECT_EQ(pText->GetAttachPoint().x, 1.0);
        EXPECT_EQ(pText->GetBoundingBox().MaxX(), 9.0);
    }
    // Called while the page texts are still alive, so their destructors run after the other
    // library's texts have come and gone.
    EXPECT_TRUE(GeometryTextCopyKeepsItsContents());
}
