#pragma once

#include "corvane/printing/OutputJob.h"
#include "corvane/printing/SheetRun.h"
#include "morrowfen/drawing/DrawingWindow.h"
#include "morrowfen/drawing/ViewContex.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/extraction/InforKestrinConfig.h"
#include "morrowfen/extraction/InforTable.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvCodes.h"
#include "morrowfen/objectmodel/Report.h"
#include "morrowfen/settings/MainUserPreference.h"
#include "quillstone/reader/PdfDrawingDoc.h"
#include "tests/quillstone/PdfFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// The sheets of a sheet run as one output job draws them; counts the pages drawn and can ask for a cancel
// after a number of them.
class SheetRunPages : public COutputJobPages
{
public:
    SheetRunPages(CSheetRun& run, std::vector<CSheetRun::Sheet> sheets)
        : m_run(run), m_sheets(std::move(sheets))
    {
    }

    int GetPageCount() const override { return static_cast<int>(m_sheets.size()); }
    QSizeF GetPageSizeMm(int nPage) const override { return m_sheets.at(nPage).m_sizeMm; }
    int DrawPage(int nPage, CViewDevice& device, double dUnitsPerMm, int, CKestrinContex*) override
    {
        CViewContex context;
        context.m_nOutputKind = QvOutputKind::Pdf;
        m_run.DrawSheet(device, m_sheets.at(nPage), dUnitsPerMm, &context);
        ++m_nDrawn;
        return 0;
    }
    // The invoice's windows leave the sheets, and sheets left empty go.
    bool LeaveOutInvoice(const QString& strPath, const QString& strWhy) override
    {
        m_leftOut.emplace_back(strPath, strWhy);
        for (CSheetRun::Sheet& sheet : m_sheets)
            sheet.m_windows.remove_if(
                [&](const CInforDbObjectID& id)
                {
                    QvSmartPtr<CDrawingWindow> window(id.SafeOpenObject(QvDw::eRead, false));
                    QvSmartPtr<CViewPort> viewPort(window ? window->GetViewPort().SafeOpenObject() : nullptr);
                    QvSmartPtr<CDrawingDoc> doc(viewPort ? viewPort->GetDrawingDoc().SafeOpenObject()
                                                         : nullptr);
                    return doc && doc->GetFileName() == strPath;
                });
        m_sheets.erase(std::remove_if(m_sheets.begin(), m_sheets.end(),
                                      [](const CSheetRun::Sheet& sheet) { return sheet.m_windows.empty(); }),
                       m_sheets.end());
        return true;
    }

    CSheetRun& m_run;
    std::vector<std::pair<QString, QString>> m_leftOut;
    std::vector<CSheetRun::Sheet> m_sheets;
    int m_nDrawn = 0;
};

// What may become of an invoice file after its pages were placed: removed, replaced by another invoice of
// the size given, or by a fifo (which nothing may wait on); with the reason the output gives for leaving its
// pages out.
struct InvoiceFileChange
{
    const char* name;
    std::function<bool()> change;
    QString why;
};
inline std::vector<InvoiceFileChange> InvoiceFileChanges(const QString& strPath, const QSizeF& sizeMm)
{
    return {
        {"removed", [strPath] { return QFile::remove(strPath); }, QStringLiteral("排版后文件已被删除")},
        {"replaced",
         [strPath, sizeMm] {
             return PdfFixtures::WriteInvoice(strPath, {{sizeMm, QStringLiteral("替换的发票"), Qt::green}});
         },
         QStringLiteral("排版后文件已被更改")},
        {"replaced by a fifo",
         [strPath]
         { return QFile::remove(strPath) && ::mkfifo(QFile::encodeName(strPath).constData(), 0600) == 0; },
         QStringLiteral("不是普通文件（管道、设备或套接字），没有打开")}};
}

// Invoices written by the test and read into a project: n windows, each its own invoice, of the sizes
// given in turn.
class InvoiceSet
{
public:
    void Make(int nCount, const std::vector<QSizeF>& sizes)
    {
        CPdfDrawingDoc::ReleaseAllSources();
        m_context.m_pProject = &m_project;
        m_context.m_pReport = &m_report;
        QStringList files;
        for (int i = 0; i < nCount; ++i)
        {
            files << m_dir.filePath(QStringLiteral("发票%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
            ASSERT_TRUE(PdfFixtures::WriteInvoice(
                files.back(), {{sizes[i % sizes.size()], QStringLiteral("电子发票号码%1").arg(1000 + i),
                                i % 2 ? Qt::blue : Qt::red, false}}));
        }
        m_files = files;
        m_windows = m_run.AddFiles(files, m_context);
        ASSERT_EQ(m_windows.size(), static_cast<std::size_t>(nCount));
        m_run.GetOptions().m_nOverlayDpi = 150;
        m_run.GetOptions().m_bCaptions = false;
    }
    // One sheet per window, as large as the window.
    std::vector<CSheetRun::Sheet> OnePerSheet(const std::vector<QSizeF>& sizes) const
    {
        std::vector<CSheetRun::Sheet> sheets;
        for (std::size_t i = 0; i < m_windows.size(); ++i)
            sheets.push_back({sizes[i % sizes.size()], {m_windows[i]}});
        return sheets;
    }

    QTemporaryDir m_dir;
    CInforProject m_project;
    CReport m_report;
    CKestrinContex m_context;
    CSheetRun m_run{m_project};
    QStringList m_files;
    std::vector<CInforDbObjectID> m_windows;
};

// The user's extraction configuration naming a title block "标题栏" with one text field, for as long as the
// object lives.
struct TitleFieldConfig
{
    explicit TitleFieldConfig(const QString& strField)
    {
        CInforTableConfig title(QStringLiteral("标题栏"));
        title.m_nFlag = CInforTableConfig::eProperty | CInforTableConfig::eTitle;
        title.m_fields.emplace_back(strField, strField, VT_BSTR, 0, DwRect());
        pugi::xml_document xml;
        pugi::xml_node root = xml.append_child("InforKestrinConfig");
        m_bLoaded = title.SaveToXML(root.append_child("InforTableConfigs").append_child("InforTableConfig"),
                                    2, nullptr) == 1;
        MainUserPreference::m_cInforKestrinConfig.LoadFromXML(root, nullptr, nullptr);
    }
    ~TitleFieldConfig() { MainUserPreference::m_cInforKestrinConfig = m_saved; }
    TitleFieldConfig(const TitleFieldConfig&) = delete;
    TitleFieldConfig& operator=(const TitleFieldConfig&) = delete;

    CInforKestrinConfig m_saved = MainUserPreference::m_cInforKestrinConfig;
    bool m_bLoaded = false;
};

// The invoice's information tables as extraction leaves them on its page.
struct InforTableAccess : CViewPort
{
    static std::vector<CInforDbObjectID>& Tables(CViewPort& viewPort)
    {
        return viewPort.*(&InforTableAccess::m_inforTables);
    }
};

// Gives the window's page a title block whose one field holds the value.
inline void SetTitleField(CInforProject& project, CDrawingWindow& window, const QString& strField,
                          const QString& strValue)
{
    const QString strTitle = QStringLiteral("标题栏");
    QvSmartPtr<CInforTable> table(new CInforTable);
    table->m_strName = strTitle;
    table->m_prototype.m_fields.emplace_back(strField, strField, VT_BSTR, 0);
    CTableRecord record;
    record.m_values.emplace_back(strValue);
    table->m_records.push_back(record);
    QvSmartPtr<CViewPort> viewPort(window.GetViewPort().SafeOpenObject(QvDw::eWrite));
    ASSERT_TRUE(viewPort);
    std::vector<CInforDbObjectID>& tables = InforTableAccess::Tables(*viewPort);
    tables.clear();
    tables.push_back(project.AppendInforObject(table.Get()));
}
