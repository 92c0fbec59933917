// Start-up to the main window, as a whole process: the program's own start (as corvane/app/main.cpp does
// it: the application, its names, Qt's Chinese texts, the icon theme, then CPressyardApp's start-up with a
// new task) until the main window has been painted once, then the process ends at once. Its peer,
// startup_peer, does the same for a bare QMainWindow; startup_bench.sh times both as whole processes.
//   startup_bench PROGRAM_FOLDER   the folder whose "Language" subfolder holds the language library
// Prints the seconds from the process's start to each start-up step and to the first paint.

#include "bench/StartupClock.h"
#include "corvane/app/ApplicationSetUp.h"
#include "corvane/frame/MainFrame.h"
#include "corvane/frame/PressyardApp.h"

#include <QApplication>
#include <QTranslator>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
class CTimedApp : public CPressyardApp
{
public:
    std::vector<std::pair<std::string, double>> m_steps;

protected:
    void OnStartupStep(const char* lpszStep) override { m_steps.emplace_back(lpszStep, bench::SinceStart()); }
    // The new task's settings dialog, when the preference asks for it, waits for the user: answered at
    // once, as by a user who switched it off.
    int RunNewTaskSettings(QWidget*) override { return 1; }
};
} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const double dApplication = bench::SinceStart();
    QTranslator qtTexts;
    QvSetUpApplication(qtTexts);

    CTimedApp app;
    if (argc > 1)
        app.SetProgramFolder(QString::fromLocal8Bit(argv[1]));
    if (!app.InitInstance({}))
        return 1;
    bench::EndAtFirstPaint(app.MainFrame(),
                           [&]
                           {
                               std::printf("application=%.4f\n", dApplication);
                               for (const auto& [strStep, dAt] : app.m_steps)
                                   std::printf("step %s=%.4f\n", strStep.c_str(), dAt);
                           });
    return QApplication::exec();
}
