/*
 * Holds the main() and the helpers shared by the configuration dialog tests. One application
 * serves the whole run, while the fixture resets the global settings and publishes its string
 * table before each test. Message boxes go through a hook that MessageRecorder takes over for its
 * lifetime, so no test waits for a user.
 */
#include "ConfigDialogTestSupport.h"

#include "corvane/dialogs/output/OutputMessage.h"
#include "morrowfen/objectmodel/SharedGlobals.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "tests/support/GuiApplication.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

void EnsureTestApplication()
{
    ASSERT_NE(QApplication::instance(), nullptr);
}

// The widget application lives in main() so that it ends before the statics of Qt's test helpers.
int main(int argc, char** argv)
{
    // Has to run before the QApplication is constructed, since Qt chooses its platform plugin
    // there.
    QvSetOffscreenDefault();
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

QString WriteGrab(QWidget* pWidget, const QString& strName)
{
    const QString strFolder = QStringLiteral(QV_GRAB_DIR);
    QDir().mkpath(strFolder);
    const QString strPath = QDir(strFolder).filePath(strName + QStringLiteral(".png"));
    // What the program's event loop would have done by now: widgets added to layouts shown, layouts asked
    // for by texts set since laid out.
    QApplication::processEvents();
    pWidget->grab().save(strPath);
    return strPath;
}

MessageRecorder::MessageRecorder()
{
    // The hook is global and captures this, so the destructor must clear it, and a second recorder
    // would take the messages away from the first.
    SetConfigMessageShower(
        [this](QWidget*, const QString& strText, QMessageBox::StandardButtons)
        {
            m_texts.append(strText);
            if (m_answers.empty())
                return QMessageBox::Ok;
            const QMessageBox::StandardButton answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
}

MessageRecorder::~MessageRecorder()
{
    SetConfigMessageShower(nullptr);
}

CInforTableConfig MakeTable(const QString& strName, uint32_t nFlag, const QStringList& fieldNames)
{
    CInforTableConfig table(strName);
    table.m_nFlag = nFlag;
    double dLeft = 0;
    for (const QString& strField : fieldNames)
    {
        // List columns have no height.
        const double dTop = (nFlag & CInforTableConfig::eProperty) ? 5 : 0;
        // Cells lie side by side: the first spans 0 to 10, the second 10 to 20.
        table.m_fields.emplace_back(strField, strField, VT_BSTR, 0, DwRect(dLeft, dTop, dLeft + 10, 0));
        dLeft += 10;
    }
    return table;
}

QString ConfigDialogTestFolder()
{
    return ConfigDialogTest::Folder();
}

void ConfigDialogTest::SetUp()
{
    EnsureTestApplication();
    SettingsFolderTest::SetUp();
    // These are statics and would otherwise carry one test's tables and definitions into the next.
    MainUserPreference::m_cInforKestrinConfig = CInforKestrinConfig();
    MainUserPreference::m_cBomConfig = CBOMConfig();
    OutputStrings::InsertInto(m_strings);
    CSharedGlobals::SetResourceInstance(&m_strings);
}

void ConfigDialogTest::TearDown()
{
    // The table is a member of the fixture, so the global pointer must be cleared before it is
    // destroyed.
    CSharedGlobals::SetResourceInstance(nullptr);
    SettingsFolderTest::TearDown();
}
