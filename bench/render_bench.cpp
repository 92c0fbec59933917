// The background view renderer on generated invoice pages: how long a drawing of the whole page takes at a
// view's size, and how long a new request waits when it cancels a running drawing. Prints wall-clock and
// processor time. Usage: render_bench [view width] [view height] [rounds]
#include "bench/BenchSupport.h"
#include "corvane/printing/SheetRun.h"
#include "corvane/printing/ViewRenderer.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/KestrinContex.h"
#include "morrowfen/objectmodel/QvTrailer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
// A dense invoice: a title, 60 ruled lines of text with amounts, a seal-like circle.
bool WriteInvoice(const QString& strPath)
{
    // At 254 dots per inch a unit is a tenth of a millimetre, so the A4 page is 2100 by 2970 units
    // and a rule from x 150 to 1950 runs from 15 to 195 mm. The layout is set before the painter
    // begins, since the coordinates below depend on it.
    QPdfWriter writer(strPath);
    writer.setPageSize(QPageSize(QSizeF(210, 297), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(254);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(60);
    painter.setFont(font);
    painter.drawText(QPointF(200, 200), QStringLiteral("增值税电子普通发票"));
    font.setPixelSize(28);
    painter.setFont(font);
    for (int i = 0; i < 60; ++i)
    {
        // Rows are 42 units apart: the first baseline is at 320 and the last at 320 + 59 * 42 =
        // 2798, still on the page. The circle drawn afterwards, from 2600 to 2900, overlaps the
        // last rows.
        const double y = 320 + i * 42;
        painter.drawLine(QPointF(150, y + 8), QPointF(1950, y + 8));
        painter.drawText(QPointF(160, y),
                         QStringLiteral("%1  办公用品 规格%2  数量 %3  单价 %4.00  金额 %5.00")
                             .arg(i + 1)
                             .arg(i % 7)
                             .arg(i % 5 + 1)
                             .arg(10 + i)
                             .arg((10 + i) * (i % 5 + 1)));
    }
    painter.setPen(QPen(QColor(220, 0, 0), 8));
    painter.drawEllipse(QRectF(1500, 2600, 300, 300));
    return painter.end();
}

// Stands in for a real view: it gives the renderer a fixed size and project, and receives its
// events. It doesn't own the project, which must outlive it.
class CBenchWindow : public QObject, public CRenderWindow
{
public:
    CBenchWindow(QSize size, CInforProject* pProject) : m_size(size), m_pProject(pProject) {}
    QObject* RenderReceiver() override { return this; }
    QSize RenderClientSize() const override { return m_size; }
    CInforProject* RenderProject() const override { return m_pProject; }
    int RenderTaskType() const override { return 0; }
    void RenderSurfaceChanged() override {}
    bool event(QEvent* pEvent) override
    {
        // Render runs here on the thread that pumps the events, so a loop waiting for the renderer
        // must call processEvents or this step never happens.
        if (pEvent->type() == static_cast<QEvent::Type>(QEvent::User + 0x506))
        {
            CViewRenderer::Render();
            return true;
        }
        return QObject::event(pEvent);
    }
    QSize m_size;
    CInforProject* m_pProject;
};

// Polls until the renderer is idle, its image is ready and the pending request flag is back to 0.
// There is no time limit. The pause between polls is part of any time measured around this call.
void WaitSettled()
{
    while (!(CViewRenderer::IsIdle() && CViewRenderer::IsImageReady() &&
             CViewRenderer::PendingView().m_bHasDrawing == 0))
    {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

struct Stats
{
    std::vector<double> values;
    void Add(double d) { values.push_back(d); }
    // Sorts the values in place, so their order of arrival is lost. For an even count it takes the
    // upper of the two middle values: of 20, the 11th smallest.
    double Median()
    {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }
    double Max() { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};
} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which loads the platform plugin as it is
    // constructed. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int nWidth = argc > 1 ? std::atoi(argv[1]) : 1600;
    const int nHeight = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int nRounds = argc > 3 ? std::atoi(argv[3]) : 20;

    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("invoice.pdf"));
    if (!WriteInvoice(strPath))
    {
        std::fprintf(stderr, "cannot write the invoice\n");
        return 1;
    }
    // The using-declaration makes SetTrailer callable from main.
    struct CProject : CInforProject
    {
        using CInforProject::SetTrailer;
    } project;
    project.AppendInforObject(new CQvTrailer);
    project.SetTrailer();
    CSheetRun run(project);
    CKestrinContex context;
    context.m_pProject = &project;
    const std::vector<CInforDbObjectID> windows = run.AddFiles({strPath}, context);
    // One file of one page must give exactly one window; any other count ends the run.
    if (windows.size() != 1)
    {
        std::fprintf(stderr, "cannot read the invoice\n");
        return 1;
    }
    QvSmartPtr<CDrawingWindow> window = windows.front().SafeOpenObject();

    CViewRenderer::Init();
    CBenchWindow view(QSize(nWidth, nHeight), &project);
    CViewRenderer::AttachWindow(&view);
    std::printf("view %d x %d, A4 invoice page, %d rounds\n", nWidth, nHeight, nRounds);

    // A whole drawing of the fitted page, and of the page zoomed 4 times about the view's centre.
    for (int nZoom : {1, 4})
    {
        Stats wall;
        Stats cpu;
        for (int i = 0; i < nRounds; ++i)
        {
            {
                // The lock covers just these two assignments and is released before ZoomExtents is
                // called.
                std::lock_guard lock(CViewRenderer::BufferLock());
                CViewRenderer::PendingView().m_window = *window;
                CViewRenderer::PendingView().m_bHasDrawing = 1;
            }
            // Going back to the fitted page, untimed, gives every round the same starting view, so
            // one round's zoom doesn't carry over into the next.
            CViewRenderer::ZoomExtents();
            WaitSettled();
            const int centre[2] = {nWidth / 2, nHeight / 2};
            const double dCpu = bench::CpuSeconds() * 1e3;
            QElapsedTimer timer;
            timer.start();
            // At zoom 1 the fitted view is already in place, so the same picture is simply asked
            // for again.
            if (nZoom == 1)
                CViewRenderer::Redraw();
            else
                CViewRenderer::ZoomAt(nZoom, centre);
            WaitSettled();
            wall.Add(timer.nsecsElapsed() / 1e6);
            cpu.Add(bench::CpuSeconds() * 1e3 - dCpu);
        }
        std::printf("drawing, zoom %d: wall median %.2f ms (max %.2f), processor median %.2f ms\n", nZoom,
                    wall.Median(), wall.Max(), cpu.Median());
    }

    // A new request while the page is being drawn: how long the user-interface thread waits in Render, and
    // how long until the new view is committed (at once, or from the done message after a time-out).
    // The request comes while the page zoomed 4 times is being drawn.
    {
        std::lock_guard lock(CViewRenderer::BufferLock());
        CViewRenderer::PendingView().m_window = *window;
        CViewRenderer::PendingView().m_bHasDrawing = 1;
    }
    CViewRenderer::ZoomExtents();
    WaitSettled();
    const int centre[2] = {nWidth / 2, nHeight / 2};
    CViewRenderer::ZoomAt(4, centre);
    WaitSettled();
    for (int nDelayMs : {0, 2, 5, 10})
    {
        Stats waited;
        Stats committed;
        Stats cpu;
        int nTimeouts = 0;
        int nRunning = 0;
        for (int i = 0; i < nRounds; ++i)
        {
            CViewRenderer::Redraw();
            std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
            // Counts the rounds in which the drawing outlasted the delay. In the others the pan
            // found nothing to cancel, so this count tells how to read the times.
            if (CViewRenderer::GetState() == CViewRenderer::eDrawing)
                ++nRunning;
            // The shift alternates between -3 and 3, so an origin of 100 goes to 97 and back and
            // the page doesn't drift over the rounds. It must not be 0, or the wait for the target
            // below would end at once.
            const int delta[2] = {i % 2 ? 3 : -3, 0};
            const int nTarget = CViewRenderer::CurrentView().m_nOriginX + delta[0];
            const double dCpu = bench::CpuSeconds() * 1e3;
            QElapsedTimer timer;
            timer.start();
            if (!CViewRenderer::Pan(delta))
                ++nTimeouts;
            // Taken from the same timer as the commit time below, which therefore includes this
            // wait. If Pan has already moved the current view, the loop is skipped and the two
            // nearly agree.
            waited.Add(timer.nsecsElapsed() / 1e6);
            while (CViewRenderer::CurrentView().m_nOriginX != nTarget)
            {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            committed.Add(timer.nsecsElapsed() / 1e6);
            cpu.Add(bench::CpuSeconds() * 1e3 - dCpu);
            // Outside the measured times: lets the panned view finish drawing, so that the next
            // round's Redraw starts from a settled renderer.
            WaitSettled();
        }
        std::printf("request %2d ms into a drawing (still running in %d of %d): Render waited median %.2f ms "
                    "(max %.2f), new view committed median %.2f ms (max %.2f), processor median %.2f ms, %d "
                    "waits timed out at 100 ms\n",
                    nDelayMs, nRunning, nRounds, waited.Median(), waited.Max(), committed.Median(),
                    committed.Max(), cpu.Median(), nTimeouts);
    }
    // Detached while the view still exists, and before the renderer is shut down, in the reverse
    // order of Init and AttachWindow.
    CViewRenderer::AttachWindow(nullptr);
    CViewRenderer::Term();
    return 0;
}
