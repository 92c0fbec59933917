// The peer of startup_bench: a minimal Qt Widgets program built the same way, a QMainWindow of the same
// size with a menu bar and a status bar, shown and painted once, then the process ends at once.

#include "bench/StartupClock.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const double dApplication = bench::SinceStart();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Peer"));
    window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Open"));
    window.setCentralWidget(new QLabel(QStringLiteral("ready")));
    window.statusBar()->showMessage(QStringLiteral("ready"));
    window.resize(1280, 800);
    window.show();
    bench::EndAtFirstPaint(&window, [&] { std::printf("application=%.4f\n", dApplication); });
    return QApplication::exec();
}
