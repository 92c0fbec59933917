#include "morrowfen/objectmodel/ProjectProperty.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/ProjectCatalog.h"
#include "morrowfen/objectmodel/QvXml.h"

#include <QSysInfo>

#include <gtest/gtest.h>

namespace
{
QByteArray Save(CInforObject& object)
{
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("Obj");
    EXPECT_EQ(object.SaveToXML(element, 1, nullptr), 1);
    return QvXml::SaveString(element);
}

pugi::xml_node Parse(pugi::xml_document& doc, const char* pszXml)
{
    EXPECT_TRUE(QvXml::LoadString(doc, QByteArray(pszXml)));
    return doc.first_child();
}
} // namespace

TEST(CProjectPropertyTest, NewAndCleared)
{
    CProjectProperty property;
    EXPECT_EQ(property.GetAuthor(), QSysInfo::machineHostName());
    EXPECT_TRUE(property.GetTitle().isEmpty());
    EXPECT_TRUE(property.GetUserProperties().empty());
    property.SetTitle(QStringLiteral("T"));
    property.SetUserProperty(QStringLiteral("A"), QStringLiteral("1"));
    property.Clear();
    EXPECT_TRUE(property.GetAuthor().isEmpty());
    EXPECT_TRUE(property.GetTitle().isEmpty());
    EXPECT_TRUE(property.GetUserProperties().empty());
}

TEST(CProjectPropertyTest, UserPropertiesAreCaseSensitiveAndReplaced)
{
    CProjectProperty property;
    property.SetUserProperty(QStringLiteral("A"), QStringLiteral("1"));
    property.SetUserProperty(QStringLiteral("A"), QStringLiteral("2"));
    ASSERT_EQ(property.GetUserProperties().size(), 1u);
    ASSERT_NE(property.GetUserProperty(QStringLiteral("A")), nullptr);
    EXPECT_EQ(*property.GetUserProperty(QStringLiteral("A")), QStringLiteral("2"));
    EXPECT_EQ(property.GetUserProperty(QStringLiteral("a")), nullptr);
}

TEST(CProjectPropertyTest, WritesExactXml)
{
    CProjectProperty property;
    property.SetAuthor(QStringLiteral("me"));
    property.SetTitle(QStringLiteral("图"));
    property.SetUserProperty(QStringLiteral("A"), QStringLiteral("1"));
    property.SetUserProperty(QStringLiteral("B"), QString());
    EXPECT_EQ(Save(property).toStdString(), std::string("<Obj>\n"
                                                        "\t\t<CInforObject>\n"
                                                        "\t\t\t<ObjHandle>0</ObjHandle>\n"
                                                        "\t\t</CInforObject>\n"
                                                        "\t\t<Author>me</Author>\n"
                                                        "\t\t<Title>图</Title>\n"
                                                        "\t\t<Key/>\n"
                                                        "\t\t<Type/>\n"
                                                        "\t\t<State/>\n"
                                                        "\t\t<UserPropertyArray>\n"
                                                        "\t\t\t<UserProperty>\n"
                                                        "\t\t\t<Name>A</Name>\n"
                                                        "\t\t\t<Value>1</Value></UserProperty>\n"
                                                        "\t\t\t<UserProperty>\n"
                                                        "\t\t\t<Name>B</Name>\n"
                                                        "\t\t\t<Value/></UserProperty>\n"
                                                        "\t\t</UserPropertyArray>\n"
                                                        "\t</Obj>"));

    CProjectProperty empty;
    empty.Clear();
    EXPECT_TRUE(Save(empty).contains("<UserPropertyArray/>"));
}

TEST(CProjectPropertyTest, ReadKeepsMissingTextsAndReplacesUserProperties)
{
    CProjectProperty property;
    property.SetTitle(QStringLiteral("kept"));
    property.SetUserProperty(QStringLiteral("old"), QStringLiteral("x"));
    pugi::xml_document doc;
    pugi::xml_node element = Parse(doc, "<Obj><CInforObject><ObjHandle>6E</ObjHandle></CInforObject>"
                                        "<Author>Z</Author><Other>q</Other><UserPropertyArray>"
                                        "<UserProperty><Name>A</Name><Value>1</Value></UserProperty>"
                                        "<UserProperty><Name>A</Name><Value>2</Value></UserProperty>"
                                        "<UserProperty><Value>v</Value></UserProperty>"
                                        "<Junk/></UserPropertyArray></Obj>");
    EXPECT_EQ(property.LoadFromXML(element, nullptr, nullptr), 1);
    EXPECT_EQ(property.RetHandle(), CInfoHandle(int64_t(0x6E)));
    EXPECT_EQ(property.GetAuthor(), QStringLiteral("Z"));
    EXPECT_EQ(property.GetTitle(), QStringLiteral("kept"));
    ASSERT_EQ(property.GetUserProperties().size(), 3u);
    EXPECT_EQ(*property.GetUserProperty(QStringLiteral("A")), QStringLiteral("1"));
    EXPECT_TRUE(property.GetUserProperties()[2].m_strName.isEmpty());
    EXPECT_EQ(property.GetUserProperty(QStringLiteral("old")), nullptr);

    pugi::xml_document doc2;
    EXPECT_EQ(property.LoadFromXML(Parse(doc2, "<Obj><Title>t</Title></Obj>"), nullptr, nullptr), 1);
    EXPECT_TRUE(property.GetUserProperties().empty());
}

TEST(CProjectCatalogTest, CarriesOnlyItsHandle)
{
    CInforProject project;
    QvSmartPtr<CProjectCatalog> catalog(new CProjectCatalog);
    project.AppendInforObject(catalog);
    EXPECT_EQ(Save(*catalog), QByteArray("<Obj>\n\t\t<CInforObject>\n\t\t\t<ObjHandle>64</ObjHandle>\n"
                                         "\t\t</CInforObject>\n\t</Obj>"));
    CProjectCatalog loaded;
    pugi::xml_document doc;
    EXPECT_EQ(loaded.LoadFromXML(Parse(doc, "<Obj><X>1</X><CInforObject><ObjHandle>7F</ObjHandle>"
                                            "</CInforObject></Obj>"),
                                 nullptr, nullptr),
              1);
    EXPECT_EQ(loaded.RetHandle(), CInfoHandle(int64_t(0x7F)));
    QvObjectPtr created(QV_RUNTIME_CLASS(CProjectCatalog)->CreateObject());
    EXPECT_EQ(created->GetRuntimeClass(), QV_RUNTIME_CLASS(CProjectCatalog));
}
