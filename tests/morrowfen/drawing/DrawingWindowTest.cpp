#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/objectmodel/QvXml.h"

#include <gtest/gtest.h>

TEST(DrawingWindowTest, NewWindowDefaults)
{
    const CDrawingWindow window;
    EXPECT_EQ(window.GetSize(0), DwSize(0, 0));
    EXPECT_EQ(window.GetPosition(), DwPoint(0, 0));
    EXPECT_EQ(window.GetAutoFitScale(), 1.0);
    EXPECT_EQ(window.IsRotated(), 0);
    EXPECT_EQ(window.CanRotate(), 1);
    EXPECT_EQ(window.EnablePrint(), 1);
    EXPECT_EQ(window.IsArranged(), 0);
    EXPECT_TRUE(window.GetViewPort().IsNull());
}

TEST(DrawingWindowTest, TurningExchangesTheSize)
{
    CDrawingWindow window;
    window.SetSize(DwSize(210, 297));
    window.SetRotated(1, 0);
    EXPECT_EQ(window.GetSize(0), DwSize(297, 210));
    window.SetRotated(1, 0);
    EXPECT_EQ(window.GetSize(0), DwSize(297, 210));
    window.SetRotated(0, 1);
    EXPECT_EQ(window.GetSize(0), DwSize(297, 210));
    EXPECT_EQ(window.IsRotated(), 0);

    window.Rotate();
    window.Rotate();
    EXPECT_EQ(window.GetSize(0), DwSize(297, 210));
    EXPECT_EQ(window.IsRotated(), 0);
}

TEST(DrawingWindowTest, TrimmedSizeFollowsPageDirections)
{
    CDrawingWindow window;
    window.SetSize(DwSize(297, 210));
    window.SetRotated(1, 1);
    window.SetDeflate(10, 0, 5, 5);
    EXPECT_EQ(window.GetSize(1), DwSize(287, 200));
    window.SetRotated(0, 1);
    EXPECT_EQ(window.GetSize(1), DwSize(287, 200 - 0)); // left + right trim the width now: 297 - 10
    window.SetDeflate(10, 0, 5, 5);
    EXPECT_EQ(window.GetShort(1), 200);
    EXPECT_EQ(window.GetLonger(0), 297);

    window.SetAutoFitScale(0.5);
    window.SetPosition(DwPoint(3, 4));
    EXPECT_EQ(window.GetOutputSize(), DwSize(143.5, 100));
    EXPECT_EQ(window.GetRect(), DwRect(3, 4, 146.5, 104));
}

TEST(DrawingWindowTest, CopyTakesEveryFieldButTheScreenRectangle)
{
    CDrawingWindow window;
    window.SetDeclare(QStringLiteral("支架"));
    window.SetKey(QStringLiteral("A-01"));
    window.SetSize(DwSize(10, 20));
    window.SetPosition(DwPoint(1, 2));
    window.SetAutoFitScale(0.5);
    window.SetRotated(1, 1);
    window.SetCanRotate(0);
    window.SetEnablePrint(0);
    window.SetArranged(1);
    window.SetDeflate(1, 2, 3, 4);
    window.SetLogRectOnScreen(QRect(1, 2, 3, 4));

    const CDrawingWindow copy(window);
    EXPECT_EQ(copy.GetDeclare(), window.GetDeclare());
    EXPECT_EQ(copy.GetKey(), window.GetKey());
    EXPECT_EQ(copy.GetSize(0), DwSize(10, 20));
    EXPECT_EQ(copy.GetPosition(), DwPoint(1, 2));
    EXPECT_EQ(copy.GetAutoFitScale(), 0.5);
    EXPECT_EQ(copy.IsRotated(), 1);
    EXPECT_EQ(copy.CanRotate(), 0);
    EXPECT_EQ(copy.EnablePrint(), 0);
    EXPECT_EQ(copy.IsArranged(), 1);
    double l = 0, r = 0, t = 0, b = 0;
    copy.GetDeflate(&l, &r, &t, &b);
    EXPECT_EQ(l + 10 * r + 100 * t + 1000 * b, 4321);
    EXPECT_TRUE(const_cast<CDrawingWindow&>(copy).GetLogRectOnScreen().isNull());
    EXPECT_TRUE(copy.RetHandle().isNull());
}

TEST(DrawingWindowTest, WritesAndReadsItsXml)
{
    CDrawingWindow window;
    window.SetDeclare(QStringLiteral("支架"));
    window.SetKey(QStringLiteral("A-01"));
    window.SetSize(DwSize(210, 297.5));
    window.SetPosition(DwPoint(1.25, 2));
    window.SetAutoFitScale(0.75);
    window.SetRotated(1, 1);
    window.SetDeflate(1, 2, 3, 4.5);

    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Window");
    ASSERT_EQ(window.SaveToXML(element, 0, nullptr), 1);
    EXPECT_EQ(QvXml::SaveString(element), QByteArray("<Window>\n"
                                                     "\t<CInforObject>\n"
                                                     "\t\t<ObjHandle>0</ObjHandle>\n"
                                                     "\t</CInforObject>\n"
                                                     "\t<Declare>支架</Declare>\n"
                                                     "\t<Key>A-01</Key>\n"
                                                     "\t<ViewPortID>0</ViewPortID>\n"
                                                     "\t<Legend>210.000000,297.500000</Legend>\n"
                                                     "\t<Position>1.250000,2.000000</Position>\n"
                                                     "\t<AutoFitScale>0.75</AutoFitScale>\n"
                                                     "\t<Rotated>1</Rotated>\n"
                                                     "\t<CanRotate>1</CanRotate>\n"
                                                     "\t<EnablePrint>1</EnablePrint>\n"
                                                     "\t<LeftDeflate>1</LeftDeflate>\n"
                                                     "\t<RightDeflate>2</RightDeflate>\n"
                                                     "\t<TopDeflate>3</TopDeflate>\n"
                                                     "\t<BottomDeflate>4.5</BottomDeflate>\n"
                                                     "</Window>"));

    CDrawingWindow back;
    back.SetArranged(1);
    ASSERT_EQ(back.LoadFromXML(element, nullptr, nullptr), 1);
    EXPECT_EQ(back.GetDeclare(), window.GetDeclare());
    EXPECT_EQ(back.GetSize(0), DwSize(210, 297.5));
    EXPECT_EQ(back.GetPosition(), DwPoint(1.25, 2));
    EXPECT_EQ(back.GetAutoFitScale(), 0.75);
    EXPECT_EQ(back.IsRotated(), 1);
    EXPECT_EQ(back.GetSize(1), DwSize(210 - 7.5, 297.5 - 3));
    EXPECT_EQ(back.IsArranged(), 1); // not stored: kept as it was
}

TEST(DrawingWindowTest, PairsWithoutACommaReadAsDefaults)
{
    pugi::xml_document doc;
    ASSERT_TRUE(
        QvXml::LoadString(doc, "<W><Legend>100</Legend><Position>5</Position><Rotated>7</Rotated></W>"));
    CDrawingWindow window;
    window.SetPosition(DwPoint(9, 9));
    window.LoadFromXML(doc.first_child(), nullptr, nullptr);
    EXPECT_EQ(window.GetSize(0), DwSize(420, 297));
    EXPECT_EQ(window.GetPosition(), DwPoint(0, 0));
    EXPECT_EQ(window.IsRotated(), 7); // stored as read
}
