#pragma once

#include "corvane/printing/ViewRenderer.h"
#include "corvane/shell/AppMessage.h"
#include "morrowfen/drawing/ViewDevice.h"
#include "morrowfen/drawing/ViewPort.h"
#include "morrowfen/objectmodel/InforProject.h"
#include "morrowfen/objectmodel/QvTrailer.h"
#include "tests/support/Patience.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A reader's page for the renderer: fills the window grey. It may hold the drawing at a gate that only the
// test opens (a drawing that does not look at cancel requests), or take a number of short slices that each
// look at the cancel request first (a drawing that stops early).
class CTestViewPort : public CViewPort
{
public:
    int OnDraw(CViewDevice* pDC, const QRect&, const QRect& rcWindow, double, double, double, int, double,
               double, double, double, CViewContex* pContext) override
    {
        ++m_nCalls;
        // Taken before the test learns that the drawing began, so it may set the next drawing's length.
        const int nSlices = m_nSlices;
        {
            std::unique_lock lock(m_mutex);
            m_bEntered = true;
            m_condition.notify_all();
            m_condition.wait(lock, [this] { return !m_bGated; });
        }
        for (int i = 0; i < nSlices; ++i)
        {
            if (pContext && pContext->IsSignaledCancel())
            {
                m_cancelSeen = std::chrono::steady_clock::now();
                ++m_nCancelled;
                return -5;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(m_nSliceMicros));
        }
        pDC->FillRect(QRectF(rcWindow), QColor(96, 96, 96));
        ++m_nCompleted;
        return 1;
    }

    void Gate(bool bGated)
    {
        std::lock_guard lock(m_mutex);
        m_bGated = bGated;
        m_bEntered = false;
        m_condition.notify_all();
    }
    // Waits until a drawing reached the gate or began its slices.
    bool WaitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_condition.wait_for(lock, std::chrono::seconds(20), [this] { return m_bEntered; });
    }
    void ClearEntered()
    {
        std::lock_guard lock(m_mutex);
        m_bEntered = false;
    }

    std::atomic<int> m_nCalls{0};
    std::atomic<int> m_nCompleted{0};
    std::atomic<int> m_nCancelled{0};
    std::atomic<int> m_nSlices{0};
    std::atomic<int> m_nSliceMicros{1000};
    std::chrono::steady_clock::time_point m_cancelSeen;

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_bGated = false;
    bool m_bEntered = false;
};

// The view the renderer is attached to: counts the done messages and, like the browser, commits the
// pending view when one arrives.
class CTestRenderWindow : public QObject, public CRenderWindow
{
public:
    explicit CTestRenderWindow(QSize size) : m_size(size) {}

    QObject* RenderReceiver() override { return this; }
    QSize RenderClientSize() const override { return m_size; }
    CInforProject* RenderProject() const override { return m_pProject; }
    int RenderTaskType() const override { return 0; }
    void RenderSurfaceChanged() override { ++m_nSurfaceChanges; }

    bool event(QEvent* pEvent) override
    {
        if (pEvent->type() == static_cast<QEvent::Type>(QEvent::User + 0x506))
        {
            ++m_nDone;
            if (m_bRenderOnDone)
                CViewRenderer::Render();
            return true;
        }
        return QObject::event(pEvent);
    }

    QSize m_size;
    CInforProject* m_pProject = nullptr;
    int m_nDone = 0;
    int m_nSurfaceChanges = 0;
    bool m_bRenderOnDone = true;
};

class CRenderTrailerProject : public CInforProject
{
public:
    using CInforProject::SetTrailer;
};

// Processes events until the condition holds; false once the test's patience is out (a hung renderer, not
// a slow one).
inline bool WaitUntil(const std::function<bool()>& condition)
{
    return QvTestPatience::WaitUntil(condition);
}

// The grey part of a picture: its bounding rectangle (empty when there is none).
inline QRect GreyBox(const QImage& image)
{
    int nLeft = image.width(), nTop = image.height(), nRight = -1, nBottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
            {
                nLeft = std::min(nLeft, x);
                nRight = std::max(nRight, x);
                nTop = std::min(nTop, y);
                nBottom = std::max(nBottom, y);
            }
    return nRight < 0 ? QRect() : QRect(QPoint(nLeft, nTop), QPoint(nRight, nBottom));
}

inline bool IsAllWhite(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                return false;
    return true;
}

// Pictures the tests write for people to look at.
inline void SavePicture(const QImage& image, const QString& strName)
{
    const QString strDir = QStringLiteral(QV_GRAB_DIR);
    QDir().mkpath(strDir);
    image.save(strDir + QLatin1Char('/') + strName + QStringLiteral(".png"));
}

// A one-page invoice of 210 x 148 mm: a title in Chinese at (20 mm, 20 mm) and a red block of 40 x 20 mm at
// (20 mm, 50 mm).
inline bool WriteRedBlockInvoice(const QString& strPath)
{
    QPdfWriter writer(strPath);
    writer.setPageSize(QPageSize(QSizeF(210, 148), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(254);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // 10 device units per millimetre.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(50);
    painter.setFont(font);
    painter.drawText(QPointF(200, 200), QStringLiteral("电子发票 浏览测试"));
    painter.fillRect(QRectF(200, 500, 400, 200), QColor(220, 0, 0));
    return painter.end();
}

// The bounding rectangle of the red pixels.
inline QRect RedBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 80 && c.blue() < 80)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// A project with one page and one drawing window of 200 x 100 mm on it, and the renderer started for each
// test and ended after it.
class RenderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_project.AppendInforObject(new CQvTrailer);
        m_project.SetTrailer();
        m_pViewPort = new CTestViewPort;
        m_project.AppendInforObject(m_pViewPort);
        m_window.SetViewPort(m_pViewPort->ObjectId());
        m_window.SetSize(DwSize(200.0, 100.0));
        CViewRenderer::Init();
    }
    void TearDown() override
    {
        m_pViewPort->Gate(false);
        m_pViewPort->m_nSlices = 0;
        CViewRenderer::Stop();
        CViewRenderer::AttachWindow(nullptr);
        CViewRenderer::Term();
        // Done messages still queued would reach windows of the next test.
        QCoreApplication::removePostedEvents(nullptr);
    }

    // Commits a view directly and waits until it is drawn.
    void ShowView(int nOriginX, int nOriginY, double dScale)
    {
        {
            std::lock_guard lock(CViewRenderer::BufferLock());
            CRenderViewState& pending = CViewRenderer::PendingView();
            pending.m_window = m_window;
            pending.m_bHasDrawing = 1;
            pending.m_nOriginX = nOriginX;
            pending.m_nOriginY = nOriginY;
            pending.m_dScale = dScale;
        }
        const int nFinished = CViewRenderer::DrawingsFinished();
        ASSERT_TRUE(CViewRenderer::Render());
        ASSERT_TRUE(WaitUntil([&] { return CViewRenderer::DrawingsFinished() > nFinished; }));
        ASSERT_TRUE(WaitUntil([] { return CViewRenderer::IsIdle(); }));
    }

    CRenderTrailerProject m_project;
    CTestViewPort* m_pViewPort = nullptr;
    CDrawingWindow m_window;
};
