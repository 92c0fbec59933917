// A program of its own for the composer's library tests: reads the files given, arranges them two to an A4
// sheet with captions (drawn by the composer's own overlay writer) and composes them into OUT through the
// program's way to the composer, then tells which of the composer's and qpdf's libraries the process mapped.
// Linked as the program is, without qpdf.
//   compose_probe OUT FILE...          (QV_PROBE_BLACK_WHITE=1: in black and white)
// Prints "mapped=<library file>" for each, "error=<text>" when composing failed (exit status 1).

#include "corvane/printing/SheetRun.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/objectmodel/ResourceString.h"
#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
    {
        std::fprintf(stderr, "usage: compose_probe OUT FILE...\n");
        return 2;
    }
    static const QvHashStringTable strings({{137, QStringLiteral("文件名:%s")},
                                            {138, QStringLiteral("原始大小:%s; 比例：%s")},
                                            {139, QStringLiteral("输出大小:%s; 比例：%s")}});
    CSharedGlobals::SetResourceInstance(&strings);
    CInforProject project;
    CSheetRun run(project);
    if (qEnvironmentVariableIntValue("QV_PROBE_BLACK_WHITE") == 1)
        run.GetOptions().m_nColorMode = QvColorMode::BlackWhite;
    CReport report;
    CKestrinContex context;
    context.m_pReport = &report;
    const auto windows = run.AddFiles(args.mid(2), context);
    const auto sheets = run.ArrangeInGroups(windows, 2, QSizeF(210, 297), CArrangeHelper::eArrangeSequential);
    const bool bWritten = run.WritePdf(sheets, args[1]);

    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList mapped;
    if (maps.open(QIODevice::ReadOnly))
    {
        for (const QByteArray& line : maps.readAll().split('\n'))
        {
            const QString strName =
                QFileInfo(QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1))).fileName();
            if ((strName.startsWith(QLatin1String("libqpdf")) ||
                 strName.startsWith(QLatin1String("libquillstone_"))) &&
                !mapped.contains(strName))
                mapped << strName;
        }
    }
    for (const QString& strName : mapped)
        std::printf("mapped=%s\n", qPrintable(strName));
    if (!bWritten)
    {
        std::printf("error=%s\n", qPrintable(run.GetLastError()));
        return 1;
    }
    return 0;
}
