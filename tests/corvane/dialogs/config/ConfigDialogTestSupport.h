#pragma once

#include "corvane/dialogs/config/ConfigPageOwner.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "tests/support/SettingsFolderFixture.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>

class QWidget;

// Checks that the offscreen application the dialog tests run in exists (main() makes it).
void EnsureTestApplication();
// Renders the widget and writes the picture as <name>.png into the build folder's "grabs"; returns its path.
QString WriteGrab(QWidget* pWidget, const QString& strName);

// Answers the dialogs' message boxes from a queue (Ok when empty) and keeps their texts.
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    void Answer(QMessageBox::StandardButton button) { m_answers.push_back(button); }

    QStringList m_texts;

private:
    std::deque<QMessageBox::StandardButton> m_answers;
};

// A table of fields named as given, each cell 10 wide (and 5 high in a property table).
CInforTableConfig MakeTable(const QString& strName, uint32_t nFlag, const QStringList& fieldNames);

QString ConfigDialogTestFolder();

// Settings folder in a temporary directory and an all-settings owner over one named set.
class ConfigDialogTest : public SettingsFolderTest, public CConfigPageOwner
{
protected:
    void SetUp() override;
    void TearDown() override;

    bool IsProjectMode() const override { return m_bProjectMode; }
    QString GetSetName() const override { return m_strSetName; }
    CInforProject* GetActiveProject() const override { return nullptr; }
    CInforKestrinConfig* GetBundleInforKestrinConfig() override { return m_bBundle ? &m_bundle : nullptr; }

public:
    static QString Folder() { return s_strFolder; }

protected:
    QString m_strSetName = QStringLiteral("机械");
    MessageRecorder m_messages;
    bool m_bBundle = false;
    bool m_bProjectMode = false;
    CInforKestrinConfig m_bundle;
    // The program's own texts that pages shared with the output dialogs look up, as the program loads them.
    QvHashStringTable m_strings;
};
