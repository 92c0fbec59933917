#pragma once

#include "corvane/dialogs/output/OutputMessage.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/support/FakeRegistryStore.h"
#include "tests/support/FakeSpooler.h"
#include "tests/support/SettingsFolderFixture.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace DialogTest
{
inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* pApp = new QApplication(argc, argv);
    // The desktop sets the icon theme; offscreen there is none.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    return *pApp;
}

inline QvMediaSize Media(const char* pszName, int32_t nWidth, int32_t nLength, int32_t nMargin = 500)
{
    return {pszName, nWidth, nLength, nMargin, nMargin, nMargin, nMargin};
}

// Writes a picture of the widget under the build folder, for anyone to look at.
inline void Grab(QWidget& widget, const QString& strName)
{
    widget.adjustSize();
    widget.show();
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(QV_PICTURE_DIR));
    const QPixmap picture = widget.grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(
        picture.save(QDir(QStringLiteral(QV_PICTURE_DIR)).filePath(strName + QStringLiteral(".png"))));
}
} // namespace DialogTest

// The dialogs' surroundings: a fake spooler with an office printer (A4, A3, Letter and a medium without a
// code), a wide-format plotter taking custom sizes and a queue that cannot be read; a fake registry store,
// a temporary settings folder, the dialogs' string table and a recorder of message boxes that answers as
// the test says. The defaults are put back afterwards.
class DialogTestBase : public SettingsFolderTest
{
protected:
    void SetUp() override
    {
        DialogTest::App();
        SettingsFolderTest::SetUp();
        m_pSpooler = FakeSpooler::Install();
        QvPrinterInfo office;
        office.strName = "Office";
        office.strDeviceUri = "socket://10.0.0.9";
        office.media = {DialogTest::Media("iso_a4_210x297mm", 20990, 29704, 420),
                        DialogTest::Media("iso_a3_297x420mm", 29704, 42016, 420),
                        DialogTest::Media("na_letter_8.5x11in", 21590, 27940, 635),
                        DialogTest::Media("custom_100x150mm", 10000, 15000, 300)};
        office.defaultMedia = office.media[0];
        office.bLandscape = true;
        m_pSpooler->printers["Office"] = office;
        QvPrinterInfo plotter;
        plotter.strName = "Plotter";
        plotter.strDeviceUri = "socket://10.0.0.10";
        plotter.media = {DialogTest::Media("iso_a1_594x841mm", 59400, 84100, 0),
                         DialogTest::Media("iso_a4_210x297mm", 21000, 29700, 0)};
        plotter.defaultMedia = plotter.media[0];
        plotter.bCustomSizes = true;
        plotter.nCustomMinWidth = 10000;
        plotter.nCustomMinLength = 10000;
        plotter.nCustomMaxWidth = 91400;
        plotter.nCustomMaxLength = 150000;
        m_pSpooler->printers["Plotter"] = plotter;
        m_pSpooler->strDefault = "Office";

        QvRegistryStore::SetCurrent(m_pStore);
        CSharedGlobals::SetPFNGetRegCurrentProfileRoot(&ProfileRoot);
        OutputStrings::InsertInto(m_strings);
        CSharedGlobals::SetResourceInstance(&m_strings);
        COutputMessage::SetHandler(
            [this](QWidget*, const QString& strText, COutputMessage::EButtons)
            {
                m_messages.push_back(strText);
                return m_nAnswer;
            });
        MainUserPreference::readFromRegistry();
    }
    void TearDown() override
    {
        COutputMessage::SetHandler(nullptr);
        CSharedGlobals::SetResourceInstance(nullptr);
        MainUserPreference::m_nTaskType = 0;
        MainUserPreference::m_nFileRehandleOption = MainUserPreference::m_nFileRehandleOption.Default();
        MainUserPreference::m_cProportionList = CProportionList();
        MainUserPreference::m_cPredefineDrawingFormList = CPredefineDrawingFormList();
        MainUserPreference::m_cCandidatePaperList = CCandidatePaperList();
        MainUserPreference::m_cPrintSettingConfig = CPrintSettingConfig();
        MainUserPreference::m_cPdfConvertConfig = CPdfConvertConfig();
        CSharedGlobals::SetPFNGetRegCurrentProfileRoot(nullptr);
        QvRegistryStore::SetCurrent(std::make_shared<FakeRegistryStore>());
        QvSpooler::SetFactory(nullptr);
        SettingsFolderTest::TearDown();
    }

    static bool ProfileRoot(QString& strPath)
    {
        strPath = QStringLiteral("Software\\Brelmont\\Profiles\\Default");
        return true;
    }
    // The stored " LastSettings" file and the store's change count, to show that nothing was written.
    QByteArray Stored(const char* pszFile) const
    {
        return ReadSetFile(QStringLiteral(" LastSettings"), QString::fromLatin1(pszFile));
    }

    std::shared_ptr<FakeSpoolerState> m_pSpooler;
    std::shared_ptr<FakeRegistryStore> m_pStore = std::make_shared<FakeRegistryStore>();
    QvHashStringTable m_strings;
    std::vector<QString> m_messages;
    int m_nAnswer = COutputMessage::eAnswerOk;
};
