// Writes the fuzzers' seed corpora with the project's own writers: a saved task, the built-in settings,
// a packed configuration set, invoice PDFs, script functions, a registry store file and the update
// server's answers.
#include "corvane/shell/PressyardProject.h"
#include "corvane/shell/ZipFolderHelper.h"
#include "morrowfen/drawing/CandidatePaperList.h"
#include "morrowfen/drawing/DrawingDoc.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/BomConfig.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvXml.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "morrowfen/settings/PdfConvertConfig.h"
#include "morrowfen/settings/PredefineDrawingFormList.h"
#include "morrowfen/settings/PrintSettingConfig.h"
#include "morrowfen/settings/ProportionList.h"
#include "platform/registry/RegistryTree.h"
#include "skiffgate/config/XmlRecords.h"
#include "tests/quillstone/PdfFixtures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace
{
bool Write(const QString& strPath, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool TaskSeeds(const QDir& out)
{
    MainUserPreference::m_cInforKestrinConfig.Initial(1);
    MainUserPreference::m_cPredefineDrawingFormList.Initial();
    CPressyardProject project;
    project.InitNewTask();
    for (int i = 0; i < 2; ++i)
    {
        QvSmartPtr<CDrawingDoc> doc(new CDrawingDoc);
        doc->SetFileName(QStringLiteral("/发票/%1.pdf").arg(i));
        CInforDbObjectID docId = project.AppendInforObject(doc.Get());
        QvSmartPtr<CViewPort> viewPort(new CViewPort);
        CInforDbObjectID viewPortId = project.AppendInforObject(viewPort.Get());
        viewPort->SetDrawingDoc(docId);
        doc->GetViewPorts()->push_back(viewPortId);
        QvSmartPtr<CDrawingWindow> window(new CDrawingWindow);
        window->SetViewPort(viewPortId);
        window->SetKey(QStringLiteral("K%1").arg(i));
        CInforDbObjectID windowId = project.AppendInforObject(window.Get());
        project.DrawingDocList.push_back(docId);
        project.DrawingWindowList.push_back(windowId);
    }
    project.RebuildProductStructure(nullptr);
    CKestrinContex context;
    project.Save(out.filePath(QStringLiteral("task.qzt")), &context);
    return QFileInfo::exists(out.filePath(QStringLiteral("task.qzt")));
}

template <class T> bool SettingsSeed(const QDir& out, const char* lpszName)
{
    // The built-in values where the class has them, else those of a new object.
    T config;
    if constexpr (requires { config.Initial(1); })
        config.Initial(1);
    else if constexpr (requires { config.Initial(); })
        config.Initial();
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(lpszName);
    if (!config.SaveToXML(root, 0, nullptr))
        return false;
    return Write(out.filePath(QString::fromLatin1(lpszName) + QStringLiteral(".xml")),
                 QvXml::SaveString(doc));
}

bool ZipSeeds(const QDir& out)
{
    QTemporaryDir dir;
    const QString strSet = dir.filePath(QStringLiteral("Set1"));
    Write(strSet + QStringLiteral("/PrintSettingConfig.xml"), "<PrintSettingConfig/>");
    Write(strSet + QStringLiteral("/BOMs/图纸清单.xml"), "<BomDefine><Name>图纸清单</Name></BomDefine>");
    CZipFolderHelper zip;
    return zip.ZipFolder(strSet, out.filePath(QStringLiteral("set.cfg")));
}

// A page tree with inherited values, changed by an incremental update: the second table and trailer chain to
// the first by /Prev, and free an object.
QByteArray UpdatedPdf()
{
    QByteArray bytes = "%PDF-1.4\n";
    std::vector<std::pair<int, qsizetype>> objects;
    const auto object = [&](int n, const QByteArray& body)
    {
        objects.emplace_back(n, bytes.size());
        bytes += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    const auto table = [&](const QByteArray& first, const QByteArray& trailer)
    {
        const qsizetype nAt = bytes.size();
        bytes += "xref\n" + first;
        for (const auto& [n, offset] : objects)
            bytes += QByteArray::number(n) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') +
                     " 00000 n \n";
        bytes += "trailer\n<< /Size 6 /Root 1 0 R " + trailer + " >>\n";
        objects.clear();
        return nAt;
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] /Rotate 90 >>");
    object(3, "<< /Type /Page /Parent 2 0 R /CropBox [10 10 585 832] >>");
    object(5, "(unused)");
    const qsizetype nFirst = table("0 1\n0000000000 65535 f \n", "");
    object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595 842] >>");
    object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 297.5] /UserUnit 2 >>");
    const qsizetype nSecond = table("5 1\n0000000000 00001 f \n", "/Prev " + QByteArray::number(nFirst));
    return bytes + "startxref\n" + QByteArray::number(nSecond) + "\n%%EOF\n";
}

bool PdfSeeds(const QDir& out)
{
    using namespace PdfFixtures;
    PdfFixtures::RawPage rotated;
    rotated.m_nRotate = 90;
    return WriteInvoice(out.filePath(QStringLiteral("invoice.pdf")),
                        {{QSizeF(210, 297), QStringLiteral("发票"), Qt::red, false}}) &&
           WriteRaw(out.filePath(QStringLiteral("raw.pdf")), {RawPage(), rotated}) &&
           Write(out.filePath(QStringLiteral("updated.pdf")), UpdatedPdf());
}

bool ScriptSeeds(const QDir& out)
{
    // The shape the extraction's conditions compile to, and helpers as configurations define them.
    return Write(out.filePath(QStringLiteral("condition.vbs")),
                 "Function C1(Value):C1 = InStr(1, Value, \"-\") > 0 And Len(Value) < 20: End Function") &&
           Write(out.filePath(QStringLiteral("helpers.vbs")),
                 "' helpers\nFunction Twice(x)\n  Twice = x * 2\nEnd Function\n"
                 "Function Key(a, b)\n  If a = \"\" Then\n    Key = UCase(b)\n  Else\n"
                 "    Key = Left(a, 3) & \"-\" & Mid(b, 2, 4) & CStr(Twice(7))\n  End If\nEnd Function\n");
}

bool RegistrySeeds(const QDir& out)
{
    QvRegistryTree tree;
    const QString strKey = QStringLiteral("Software\\Corvane\\Settings");
    tree.CreateKey(QvRegRoot::CurrentUser, strKey);
    tree.SetValue(QvRegRoot::CurrentUser, strKey, QStringLiteral("TaskType"), QvRegValue::DWord(3));
    tree.SetValue(QvRegRoot::CurrentUser, strKey, QStringLiteral("LastFolder"),
                  QvRegValue::Text(QStringLiteral("/home/用户/发票")));
    tree.CreateKey(QvRegRoot::ClassesRoot, QStringLiteral(".qzt\\shell\\open\\command"));
    return Write(out.filePath(QStringLiteral("store.xml")), tree.ToXml());
}

// The update server's answers: version query pages, a folder listing and an update description.
bool LauncherSeeds(const QDir& out)
{
    UpdateStrategy strategy;
    strategy.UpdProduct.Name = QStringLiteral("Corvane");
    strategy.UpdProduct.PrevVersion = QStringLiteral("1.0");
    strategy.UpdProduct.Version = QStringLiteral("1.1");
    UpdFileInfo info;
    info.SourcePath = QStringLiteral("$(DownloadCach)\\bin\\corvane");
    info.MD5 = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    info.UpdateMode = 2;
    strategy.UpdFileInfos.append(info);
    return Write(out.filePath(QStringLiteral("query.html")),
                 "<html><head><title>{\"Version\":\"1.2.0.0\",\"ReleaseDate\":\"2026-06-01\","
                 "\"ReleaseNote\":\"\xe4\xbf\xae\xe6\xad\xa3\",\"UpgradeURL\":"
                 "\"https://update.brelmont.example/d/1.2\"}</title></head></html>") &&
           Write(out.filePath(QStringLiteral("keyword.html")), "<title>AlreadyNew</title>") &&
           Write(out.filePath(QStringLiteral("listing.txt")),
                 "1-6.1-1.0-1.1-N/\n1-6.1-1.1-1.2-N/\n1-6.1-1.2-2.0-M/\n1-6.1-2.5-2.5-U/\nnotes.txt\n") &&
           Write(out.filePath(QStringLiteral("UpdateStrategy.xml")), XmlFileBytes(strategy));
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: qv_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    auto folder = [&](const char* lpszName)
    {
        root.mkpath(QString::fromLatin1(lpszName));
        return QDir(root.filePath(QString::fromLatin1(lpszName)));
    };
    struct Step
    {
        const char* name;
        bool bDone;
    };
    const QDir settings = folder("settings");
    const Step steps[] = {
        {"taskfile", TaskSeeds(folder("taskfile"))},
        {"settings", SettingsSeed<CPrintSettingConfig>(settings, "PrintSettingConfig") &&
                         SettingsSeed<CPdfConvertConfig>(settings, "PdfConvertConfig") &&
                         SettingsSeed<CInforKestrinConfig>(settings, "InforTableConfigs") &&
                         SettingsSeed<CProportionList>(settings, "ProportionList") &&
                         SettingsSeed<CPredefineDrawingFormList>(settings, "PredefineDrawingFormList") &&
                         SettingsSeed<CCandidatePaperList>(settings, "CandidatePaperList") &&
                         SettingsSeed<CBOMConfig>(settings, "BOMConfig")},
        {"zip", ZipSeeds(folder("zip"))},
        {"pdf", PdfSeeds(folder("pdf"))},
        {"script", ScriptSeeds(folder("script"))},
        {"registry", RegistrySeeds(folder("registry"))},
        {"launcher", LauncherSeeds(folder("launcher"))},
    };
    int nFailed = 0;
    for (const Step& step : steps)
    {
        if (!step.bDone)
        {
            std::fprintf(stderr, "qv_fuzz_seeds: no %s seeds\n", step.name);
            ++nFailed;
        }
    }
    return nFailed == 0 ? 0 : 1;
}
