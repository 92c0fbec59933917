// Skiffgate: started in place of the main program; installs, rolls back or looks for updates, then starts
// the main program.
#include "skiffgate/config/LauncherConfig.h"
#include "skiffgate/config/Report.h"
#include "skiffgate/engine/ProgressMeter.h"
#include "skiffgate/engine/UpdEngine.h"
#include "skiffgate/launcher/LaunchController.h"
#include "skiffgate/launcher/LaunchSystem.h"
#include "skiffgate/ui/ProgressBarDlg.h"
#include "skiffgate/ui/UpdateNoticeDlg.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <memory>

int LauncherMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Chinese like the rest of the launcher's texts: the standard buttons of its message boxes.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    CDlgReport report;
    CUpdContex context;
    CUpdProgressMeter meter;
    auto pDialog = std::make_unique<CProgressBarDlg>();
    meter.SetDialog(pDialog.get());

    CUpdEngine engine(CUpdEngineConfig::BuiltIn());
    engine.SetReport(&report);
    engine.SetProgressMeter(&meter);
    CEngineLaunchAdapter adapter(engine, report);
    CLaunchPrompt prompt(&meter, QStringLiteral(SKIFFGATE_MAKER_PHONE), QStringLiteral(SKIFFGATE_MAKER_SITE));
    CLaunchSystem system;

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    {
        CLaunchController controller(adapter, prompt, system);
        controller.SetQueryServer(QStringLiteral(SKIFFGATE_QUERY_SERVER));
        controller.Init(GetModuleDirectory());
        controller.ApplyCommandLine(args);
        controller.Run();
    }

    meter.SetDialog(nullptr);
    pDialog.reset();
    context.Release(engine);
    engine.UpdShutdown();
    return 0;
}

int main(int argc, char** argv)
{
    return LauncherMain(argc, argv);
}
