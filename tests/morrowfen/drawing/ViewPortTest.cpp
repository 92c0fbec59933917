/*
 * Exercises the viewport itself: the window size it recommends, its named properties, copying, XML
 * and the default window made from it. The first tests use loose viewports, while the later ones
 * take theirs from DrawingFixture, because document and table ids need a project to resolve in. A
 * theme runs through them: tables, properties and flags do not travel with a copy, and properties
 * are left out of the XML as well. Scale and units feed the recommended size, which in turn
 * becomes the size of the default window.
 */
#include "tests/morrowfen/drawing/DrawingFixture.h"

#include "morrowfen/objectmodel/QvXml.h"

#include <stdexcept>

TEST(ViewPortTest, RecommendedWindowSize)
{
    CViewPort viewPort;
    EXPECT_EQ(viewPort.GetScaleName(), QStringLiteral("1:1"));
    // A viewport with no corners set is sized as 420 x 297.
    EXPECT_EQ(viewPort.GetRecomendDrawingWindowSize(1), DwSize(420, 297));
    const DwSize inches = viewPort.GetRecomendDrawingWindowSize(0);
    // Unit system 0 takes the same numbers as inches: 420 * 25.4 = 10668 and 297 * 25.4 = 7543.8.
    // The products are not exact in binary, hence the tolerance.
    EXPECT_NEAR(inches.x, 10668, 1e-9);
    EXPECT_NEAR(inches.y, 7543.8, 1e-9);

    struct Case
    {
        double numerator;
        double denominator;
        DwSize expected;
    };
    // The size is multiplied by numerator over denominator, so 1:2 gives 210 x 148.5 and 2:1 gives
    // 840 x 594. A denominator that is zero, nearly zero or negative gives an empty size instead
    // of a huge or mirrored one.
    const Case cases[] = {
        {1, 2, {210, 148.5}}, {2, 1, {840, 594}}, {1, 0, {0, 0}}, {1, 1e-11, {0, 0}}, {1, -1, {0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.denominator);
        viewPort.SetScaleNumerator(c.numerator);
        viewPort.SetScaleDenominator(c.denominator);
        EXPECT_EQ(viewPort.GetRecomendDrawingWindowSize(1), c.expected);
    }
}

// Adding, changing and finding a property all return its index, or -1 when no name matches
// exactly. An index holds good until a removal moves the later properties down.
TEST(ViewPortTest, PropertiesAreMatchedByExactName)
{
    CViewPort viewPort;
    EXPECT_EQ(
        viewPort.AddProperty(CDrawingProperty(QStringLiteral("Colour"), QvVariant(QStringLiteral("red")))),
        0);
    EXPECT_EQ(viewPort.AddProperty(CDrawingProperty(QStringLiteral("Pages"), QvVariant(3))), 1);
    EXPECT_EQ(viewPort.ModifyProperty(CDrawingProperty(QStringLiteral("colour"), QvVariant(1))), -1);
    EXPECT_EQ(viewPort.ModifyProperty(CDrawingProperty(QStringLiteral("Pages"), QvVariant(4))), 1);
    CDrawingProperty found;
    EXPECT_EQ(viewPort.GetPropertyByName(QStringLiteral("Pages"), found), 1);
    EXPECT_EQ(found.m_value, QvVariant(4));
    EXPECT_EQ(viewPort.GetPropertyByName(QStringLiteral("pages"), found), -1);
    // The wrong case matches nothing, and the removal is silently without effect: both properties
    // are still there.
    viewPort.RemoveProperty(QStringLiteral("COLOUR"));
    EXPECT_EQ(viewPort.GetPropertyCount(), 2);
    viewPort.RemoveProperty(QStringLiteral("Colour"));
    EXPECT_EQ(viewPort.GetPropertyAt(0).m_strName, QStringLiteral("Pages"));
    // With Colour gone, Pages has moved from index 1 to index 0, so index 1 is now past the end.
    EXPECT_THROW(viewPort.GetPropertyAt(1), std::out_of_range);
    EXPECT_THROW(viewPort.GetInforTableAt(0), std::out_of_range);
    viewPort.RemoveAllProperty();
    EXPECT_EQ(viewPort.GetPropertyCount(), 0);
}

using ViewPortProjectTest = DrawingFixture;

TEST_F(ViewPortProjectTest, CopyKeepsGeometryButNotTablesPropertiesOrFlags)
{
    CScriptedViewPort* pViewPort = AddViewPort(5, 6);
    pViewPort->SetInnerUpperRight(DwPoint(7, 8));
    pViewPort->SetProportion(CDrawingProportion(QStringLiteral("1:2"), 1, 2));
    pViewPort->SetOrientation(eOrientLandscape);
    pViewPort->AddProperty(CDrawingProperty(QStringLiteral("a"), QvVariant(1)));
    pViewPort->AddTable(CInforDbObjectID());
    // Tables, properties and flags are filled on the source so that their absence from the copy
    // below means something.
    pViewPort->SetFlage(3);

    const CViewPort copy(*pViewPort);
    EXPECT_EQ(copy.GetDrawingDoc(), m_doc->ObjectId());
    EXPECT_EQ(copy.GetLowerLeft(), DwPoint(5, 6));
    EXPECT_EQ(const_cast<CViewPort&>(copy).GetInnerUpperRight(), DwPoint(7, 8));
    EXPECT_EQ(copy.GetScaleName(), QStringLiteral("1:2"));
    EXPECT_EQ(copy.GetScaleDenominator(), 2);
    EXPECT_EQ(copy.GetOrientation(), eOrientLandscape);
    EXPECT_EQ(copy.GetPropertyCount(), 0);
    EXPECT_EQ(copy.GetInforTableCount(), 0);
    EXPECT_EQ(copy.GetFlage(), 0u);
    // The copy is not part of the project, though it still refers to the same drawing document.
    EXPECT_TRUE(copy.RetHandle().isNull());
}

TEST_F(ViewPortProjectTest, WritesAndReadsItsXml)
{
    CScriptedViewPort* pViewPort = AddViewPort(1.5, 2);
    pViewPort->SetInnerLowerLeft(DwPoint(3, 4));
    pViewPort->SetInnerUpperRight(DwPoint(200, 280.25));
    pViewPort->SetProportion(CDrawingProportion(QStringLiteral("1:2.5"), 1, 2.5));
    pViewPort->SetOrientation(eOrientLandscape);
    // The highest bit is set to check that the flags are written and read as unsigned: 0x80000001
    // is 2147483649, not a negative number.
    pViewPort->SetFlage(0x80000001u);
    QvSmartPtr<CViewPort> table(new CViewPort); // any object: the ids are written as handles
    pViewPort->AddTable(m_project.AppendInforObject(table));
    // A null id is written as handle 0 and read back as null, so the tables after it would keep
    // their indexes.
    pViewPort->AddTable(CInforDbObjectID());
    pViewPort->AddProperty(CDrawingProperty(QStringLiteral("p"), QvVariant(1)));

    pugi::xml_document xml;
    pugi::xml_node element = xml.append_child("VP");
    ASSERT_EQ(pViewPort->SaveToXML(element, 0, &m_context), 1);
    // The text is compared as a whole, so element order, tabs and number formats are all fixed:
    // points have six decimals, the scale numbers do not. The upper right corner is 211.5,299
    // because the fixture's page measures 210 x 297 from (1.5, 2). The property p does not appear.
    EXPECT_EQ(QvXml::SaveString(element),
              QByteArray("<VP>\n"
                         "\t<CInforObject>\n"
                         "\t\t<ObjHandle>65</ObjHandle>\n"
                         "\t</CInforObject>\n"
                         "\t<DrawingDocID>64</DrawingDocID>\n"
                         "\t<LowerLeft>1.500000,2.000000</LowerLeft>\n"
                         "\t<UpperRight>211.500000,299.000000</UpperRight>\n"
                         "\t<InnerLowerLeft>3.000000,4.000000</InnerLowerLeft>\n"
                         "\t<InnerUpperRight>200.000000,280.250000</InnerUpperRight>\n"
                         "\t<Proportion>\n"
                         "\t\t<Description>1:2.5</Description>\n"
                         "\t\t<Paper>1</Paper>\n"
                         "\t\t<Drawing>2.5</Drawing>\n"
                         "\t</Proportion>\n"
                         "\t<Direction>1</Direction>\n"
                         "\t<InforTables>\n"
                         "\t\t<ObjHandle>66</ObjHandle>\n"
                         "\t\t<ObjHandle>0</ObjHandle>\n"
                         "\t</InforTables>\n"
                         "\t<Flage>2147483649</Flage>\n"
                         "</VP>"));

    CViewPort back;
    // The context lets the stored handles be turned back into ids of the project's objects.
    ASSERT_EQ(back.LoadFromXML(element, &m_context, nullptr), 1);
    EXPECT_EQ(back.GetDrawingDoc(), m_doc->ObjectId());
    EXPECT_EQ(back.GetLowerLeft(), DwPoint(1.5, 2));
    EXPECT_EQ(back.GetUpperRight(), DwPoint(211.5, 299));
    EXPECT_EQ(back.GetInnerLowerLeft(), DwPoint(3, 4));
    EXPECT_EQ(back.GetInnerUpperRight(), DwPoint(200, 280.25));
    EXPECT_EQ(back.GetProportion().Compare(pViewPort->GetProportion()), 0ul);
    EXPECT_EQ(back.GetOrientation(), eOrientLandscape);
    EXPECT_EQ(back.GetFlage(), 0x80000001u);
    ASSERT_EQ(back.GetInforTableCount(), 2);
    EXPECT_EQ(back.GetInforTableAt(0), table->ObjectId());
    EXPECT_TRUE(back.GetInforTableAt(1).IsNull());
    EXPECT_EQ(back.GetPropertyCount(), 0);

    pugi::xml_document odd;
    ASSERT_TRUE(QvXml::LoadString(odd, "<VP><LowerLeft>12</LowerLeft><Direction>7</Direction>"
                                       "<DrawingDocID>FFF</DrawingDocID></VP>"));
    // Loaded over the filled object on purpose. A point with one number becomes (0, 0), a handle
    // with no object becomes a null id, and the missing table list empties the two entries; after
    // direction 7 the orientation is still landscape.
    back.LoadFromXML(odd.first_child(), &m_context, nullptr);
    EXPECT_EQ(back.GetLowerLeft(), DwPoint(0, 0));
    EXPECT_EQ(back.GetOrientation(), eOrientLandscape);
    EXPECT_TRUE(back.GetDrawingDoc().IsNull());
    EXPECT_EQ(back.GetInforTableCount(), 0);
}

TEST_F(ViewPortProjectTest, DefaultWindowShowsThisViewport)
{
    CScriptedViewPort* pViewPort = AddViewPort(0, 0);
    // The caller owns the returned window, so it goes straight into a unique_ptr.
    std::unique_ptr<CDrawingWindow> pWindow(pViewPort->CreateDefaultDrawingWindow(1));
    EXPECT_EQ(pWindow->GetViewPort(), pViewPort->ObjectId());
    EXPECT_EQ(pWindow->GetSize(0), DwSize(210, 297));
    // A scale that cannot be divided by still gives a window, with an empty size, and not a null
    // pointer.
    pViewPort->SetScaleDenominator(0);
    std::unique_ptr<CDrawingWindow> pEmpty(pViewPort->CreateDefaultDrawingWindow(1));
    EXPECT_EQ(pEmpty->GetSize(0), DwSize(0, 0));

    // A viewport outside any project has no id to hand over, so its window refers to no viewport.
    CViewPort loose;
    std::unique_ptr<CDrawingWindow> pLoose(loose.CreateDefaultDrawingWindow(0));
    EXPECT_TRUE(pLoose->GetViewPort().IsNull());
}
