/*
 * Runs the print preview dialog: a tool bar, and a scroll area with a grey ground that carries the
 * paper. Page number, zoom and sheets live in the preview core; the commands change it and then
 * call Relayout, which sizes the ground, places the paper and refreshes the commands. The paper
 * widget draws the current sheet from the core at the same pixels-per-millimetre scale. Once the
 * dialog is done, the sheets are neither drawn nor rebuilt.
 */
#include "corvane/views/DwPreviewView.h"

#include "corvane/shell/LanguageResources.h"
#include "corvane/shell/PressyardDoc.h"
#include "morrowfen/drawing/PainterViewDevice.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace
{
// The grey ground around the page and the room left around the paper, in pixels.
const QColor kGround(128, 128, 128);
// Kept free on both sides, so every fit and size calculation takes it off or adds it twice.
const int kGap = 16;
const int kShadow = 4;
} // namespace

// The paper of the page shown, at the preview's zoom. Its painter starts at the paper's corner, as the
// sheet drawing's device expects of a printer page.
class DwPreviewView::CPaperWidget : public QWidget
{
public:
    CPaperWidget(DwPreviewView& preview, QWidget* pParent) : QWidget(pParent), m_preview(preview)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        CPrintPreviewCore& core = m_preview.m_core;
        // Leaves blank paper. After the dialog has ended, the sheets in the core must not be
        // touched any more.
        if (m_preview.m_bDone || core.GetPageCount() == 0)
            return;
        const int n = core.GetCurrentPage();
        const double p = m_preview.PixelsPerMillimetre();
        // The printer does not reach its unprintable margins: the windows are clipped to the rest, and
        // whatever else fell there is wiped; a dotted frame shows where the printer's reach ends.
        const QMarginsF& m = core.GetSheet(n).m_margins;
        // Margins are millimetres and are rounded to pixels one by one. At 4 pixels per
        // millimetre, margins of 5 mm on a paper of 840 by 1188 pixels leave 800 by 1148, starting
        // at (20, 20).
        const QRect rcPrintable = rect().adjusted(
            static_cast<int>(std::lround(m.left() * p)), static_cast<int>(std::lround(m.top() * p)),
            -static_cast<int>(std::lround(m.right() * p)), -static_cast<int>(std::lround(m.bottom() * p)));
        {
            // The inner block ends the device, and the report with it, before the painter is used
            // directly again.
            CPainterViewDevice device(&painter, rcPrintable, 1);
            if (m_preview.m_pHost)
            {
                CDocReport report(*m_preview.m_pHost);
                core.DrawPage(n, device, p, &report);
                // Handed on while the report still exists, after the whole page has been drawn.
                report.Flush();
            }
            else
                core.DrawPage(n, device, p, nullptr);
        }
        // The wiping below works in widget pixels and outside the printable area, so a transform
        // or clip left from the page would misplace or suppress it.
        painter.resetTransform();
        painter.setClipping(false);
        // Without margins there is nothing to wipe and no frame to show.
        if (rcPrintable == rect())
            return;
        const QRect rc = rect();
        painter.fillRect(QRect(rc.left(), rc.top(), rc.width(), rcPrintable.top() - rc.top()), Qt::white);
        // QRect::bottom() is the last row inside, hence the +1. With a height of 100 and printable
        // rows 10 to 89, this strip starts at row 90 and is 99 - 89 = 10 rows high.
        painter.fillRect(
            QRect(rc.left(), rcPrintable.bottom() + 1, rc.width(), rc.bottom() - rcPrintable.bottom()),
            Qt::white);
        painter.fillRect(QRect(rc.left(), rc.top(), rcPrintable.left() - rc.left(), rc.height()), Qt::white);
        painter.fillRect(
            QRect(rcPrintable.right() + 1, rc.top(), rc.right() - rcPrintable.right(), rc.height()),
            Qt::white);
        QPen pen(QColor(160, 160, 160));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline drawn by drawRect reaches one pixel past the rectangle on the right
        // and bottom; shrinking it keeps the frame inside the printable area.
        painter.drawRect(rcPrintable.adjusted(0, 0, -1, -1));
    }

private:
    DwPreviewView& m_preview;
};

// The grey ground the paper lies on, with the paper's shadow.
class DwPreviewView::CPageWidget : public QWidget
{
public:
    explicit CPageWidget(DwPreviewView& preview) : QWidget(nullptr), m_preview(preview)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // A child of the ground, so it is deleted with it and its geometry is in the ground's
        // coordinates.
        m_pPaper = new CPaperWidget(preview, this);
    }

    CPaperWidget* Paper() const { return m_pPaper; }

    // Puts the paper in the middle of the ground, at least the gap away from its edges.
    void PlacePaper()
    {
        if (m_preview.m_core.GetPageCount() == 0)
        {
            m_pPaper->hide();
            return;
        }
        const QSizeF& size = m_preview.m_core.GetSheet(m_preview.m_core.GetCurrentPage()).m_size;
        const double p = m_preview.PixelsPerMillimetre();
        // At least one pixel each way, even for a tiny sheet or zoom.
        const QSize paper(std::max(1, static_cast<int>(std::lround(size.width() * p))),
                          std::max(1, static_cast<int>(std::lround(size.height() * p))));
        // On a ground 900 wide, a paper of 600 starts at 150; one of 890 would start at 5 and is
        // moved to the gap of 16.
        m_pPaper->setGeometry(QRect(QPoint(std::max(kGap, (width() - paper.width()) / 2),
                                           std::max(kGap, (height() - paper.height()) / 2)),
                                    paper));
        m_pPaper->show();
        // Another page of the same size leaves the geometry unchanged, which alone would cause no
        // repaint.
        m_pPaper->update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), kGround);
        // The paper covers all of this but a strip along its right and bottom edges, which remains
        // as the shadow.
        if (m_pPaper->isVisible())
            painter.fillRect(m_pPaper->geometry().translated(kShadow, kShadow), Qt::black);
    }
    void resizeEvent(QResizeEvent*) override { PlacePaper(); }

private:
    DwPreviewView& m_preview;
    CPaperWidget* m_pPaper;
};

DwPreviewView::DwPreviewView(const CPrintPageList& pages, CPressyardProject& project, CAppPrinter& printer,
                             CPressyardDocHost* pHost, QWidget* pParent)
    : QDialog(pParent), m_core(pages, project, printer), m_pHost(pHost)
{
    setObjectName(QStringLiteral("DwPreviewView"));
    setWindowTitle(LoadResString(IDS_PRINT_PREVIEW));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    // Must come before the controls, which take their page count from the core.
    m_core.Build();

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    m_pToolBar = new QToolBar(this);
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    pLayout->addWidget(m_pToolBar);

    connect(AddCommand(QStringLiteral("print"), QStringLiteral("document-print"),
                       LoadResString(IDS_PREVIEW_PRINT)),
            &QAction::triggered, this, &DwPreviewView::Print);
    m_pToolBar->addSeparator();
    connect(AddCommand(QStringLiteral("first"), QStringLiteral("go-first"), LoadResString(IDS_PREVIEW_FIRST)),
            &QAction::triggered, this, [this] { ShowPage(0); });
    connect(AddCommand(QStringLiteral("previous"), QStringLiteral("go-previous"),
                       LoadResString(IDS_PREVIEW_PREVIOUS)),
            &QAction::triggered, this, [this] { ShowPage(m_core.GetCurrentPage() - 1); });
    m_pPageBox = new QSpinBox(this);
    m_pPageBox->setObjectName(QStringLiteral("page"));
    // A spin box needs a valid range even when there are no pages.
    m_pPageBox->setRange(1, std::max(1, m_core.GetPageCount()));
    // The value is reported when typing is finished, so entering 12 does not show page 1 on the
    // way.
    m_pPageBox->setKeyboardTracking(false);
    m_pToolBar->addWidget(m_pPageBox);
    m_pPageCount = new QLabel(QStringLiteral(" / %1 ").arg(m_core.GetPageCount()), this);
    m_pToolBar->addWidget(m_pPageCount);
    // The box counts from 1, the core from 0.
    connect(m_pPageBox, &QSpinBox::valueChanged, this, [this](int nPage) { ShowPage(nPage - 1); });
    connect(AddCommand(QStringLiteral("next"), QStringLiteral("go-next"), LoadResString(IDS_PREVIEW_NEXT)),
            &QAction::triggered, this, [this] { ShowPage(m_core.GetCurrentPage() + 1); });
    connect(AddCommand(QStringLiteral("last"), QStringLiteral("go-last"), LoadResString(IDS_PREVIEW_LAST)),
            &QAction::triggered, this, [this] { ShowPage(m_core.GetPageCount() - 1); });
    m_pToolBar->addSeparator();
    // The scroll area does not exist yet at this point; it is read only when a zoom command is
    // triggered, which also gives the viewport size of that moment.
    const auto area = [this]
    {
        const QSize viewport = m_pScroll->viewport()->size();
        return QSizeF(std::max(1, viewport.width() - 2 * kGap), std::max(1, viewport.height() - 2 * kGap));
    };
    // Screen pixels per millimetre at zoom 1, about 3.78 at 96 dpi.
    const auto ppm = [this] { return logicalDpiX() / 25.4; };
    connect(
        AddCommand(QStringLiteral("zoomIn"), QStringLiteral("zoom-in"), LoadResString(IDS_PREVIEW_ZOOM_IN)),
        &QAction::triggered, this,
        [this, area, ppm]
        {
            if (m_core.ZoomIn(area(), ppm()))
                Relayout();
        });
    connect(AddCommand(QStringLiteral("zoomOut"), QStringLiteral("zoom-out"),
                       LoadResString(IDS_PREVIEW_ZOOM_OUT)),
            &QAction::triggered, this,
            [this, area, ppm]
            {
                if (m_core.ZoomOut(area(), ppm()))
                    Relayout();
            });
    connect(AddCommand(QStringLiteral("fitPage"), QStringLiteral("zoom-fit-best"),
                       LoadResString(IDS_PREVIEW_FIT_PAGE)),
            &QAction::triggered, this,
            [this]
            {
                m_core.SetFitPage();
                Relayout();
            });
    m_pToolBar->addSeparator();
    connect(
        AddCommand(QStringLiteral("close"), QStringLiteral("window-close"), LoadResString(IDS_PREVIEW_CLOSE)),
        &QAction::triggered, this, &QDialog::close);

    m_pScroll = new QScrollArea(this);
    m_pScroll->setBackgroundRole(QPalette::Dark);
    m_pScroll->setFrameShape(QFrame::NoFrame);
    m_pScroll->setAlignment(Qt::AlignCenter);
    m_pPage = new CPageWidget(*this);
    // The scroll area takes ownership of the ground but does not resize it; Relayout does that.
    m_pScroll->setWidget(m_pPage);
    // Installed once the ground exists, because the filter calls Relayout, which uses it. Watching
    // the viewport also catches size changes caused by scroll bars.
    m_pScroll->viewport()->installEventFilter(this);
    pLayout->addWidget(m_pScroll, 1);
    resize(900, 700);
    Relayout();
}

DwPreviewView::~DwPreviewView() = default;

QAction* DwPreviewView::AddCommand(const QString& strName, const QString& strIcon, const QString& strText)
{
    QAction* pAction = m_pToolBar->addAction(QIcon::fromTheme(strIcon), strText);
    // The name is the key by which Command finds the action again.
    pAction->setObjectName(strName);
    return pAction;
}

QAction* DwPreviewView::Command(const QString& strName) const
{
    // Gives null for an unknown name. UpdateCommands uses the result directly, so its names must
    // match those given in the constructor.
    return m_pToolBar->findChild<QAction*>(strName);
}

QWidget* DwPreviewView::PageWidget() const
{
    return m_pPage;
}

QRect DwPreviewView::PaperRect() const
{
    return m_pPage->Paper()->geometry();
}

double DwPreviewView::PixelsPerMillimetre() const
{
    const QSize viewport = m_pScroll->viewport()->size();
    const QSizeF area(std::max(1, viewport.width() - 2 * kGap), std::max(1, viewport.height() - 2 * kGap));
    const double ppm = logicalDpiX() / 25.4;
    // The zoom comes from the core, which is given the room inside the gaps. At 96 dpi and zoom
    // 0.5 this is about 1.89, so a sheet 210 mm wide takes 397 pixels.
    return m_core.GetZoom(area, ppm) * ppm;
}

void DwPreviewView::ShowPage(int n)
{
    // When the core reports no change, the commands are still refreshed, which puts the page box
    // back to the page really shown.
    if (m_core.SetCurrentPage(n))
        Relayout();
    else
        UpdateCommands();
}

// To be called after any change of page, zoom, sheets or viewport. In fit mode the ground is
// exactly the viewport; otherwise a page 840 pixels wide needs 872 with its gaps, which is widened
// in a viewport of 900 and scrolled in one of 600.
void DwPreviewView::Relayout()
{
    if (m_core.GetPageCount() > 0)
    {
        const QSizeF& size = m_core.GetSheet(m_core.GetCurrentPage()).m_size;
        const double p = PixelsPerMillimetre();
        const QSize page(static_cast<int>(std::lround(size.width() * p)) + 2 * kGap,
                         static_cast<int>(std::lround(size.height() * p)) + 2 * kGap);
        // The ground fills the viewport at least, so a small page lies in the middle of one grey.
        m_pPage->resize(m_core.IsFitPage() ? m_pScroll->viewport()->size()
                                           : page.expandedTo(m_pScroll->viewport()->size()));
    }
    // Called explicitly, since a resize to the same size sends no resize event that would place
    // the paper.
    m_pPage->PlacePaper();
    m_pPage->update();
    UpdateCommands();
}

// The zoom limits are asked for with the present viewport, so the states go stale when it changes;
// Relayout therefore ends here.
void DwPreviewView::UpdateCommands()
{
    const QSize viewport = m_pScroll->viewport()->size();
    const QSizeF area(std::max(1, viewport.width() - 2 * kGap), std::max(1, viewport.height() - 2 * kGap));
    const double ppm = logicalDpiX() / 25.4;
    Command(QStringLiteral("first"))->setEnabled(m_core.CanGoBack());
    Command(QStringLiteral("previous"))->setEnabled(m_core.CanGoBack());
    Command(QStringLiteral("next"))->setEnabled(m_core.CanGoForward());
    Command(QStringLiteral("last"))->setEnabled(m_core.CanGoForward());
    Command(QStringLiteral("zoomIn"))->setEnabled(m_core.CanZoomIn(area, ppm));
    Command(QStringLiteral("zoomOut"))->setEnabled(m_core.CanZoomOut(area, ppm));
    Command(QStringLiteral("fitPage"))->setEnabled(!m_core.IsFitPage());
    // Setting the value would otherwise signal a page change and lead back into ShowPage.
    const QSignalBlocker block(m_pPageBox);
    m_pPageBox->setValue(m_core.GetCurrentPage() + 1);
}

bool DwPreviewView::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // The viewport already has its new size when this event arrives. The event is only observed
    // and goes on as usual.
    if (pWatched == m_pScroll->viewport() && pEvent->type() == QEvent::Resize)
        Relayout();
    return QDialog::eventFilter(pWatched, pEvent);
}

void DwPreviewView::OnSheetsChanged()
{
    if (m_bDone)
        return;
    // Read before the rebuild, so that the reader can be put back on the same page afterwards.
    const int nPage = m_core.GetCurrentPage();
    m_core.Build();
    m_core.SetCurrentPage(nPage);
    {
        // A shorter range can clamp the value: at page 7 with 5 pages left the box would jump to 5
        // and signal it. Relayout then sets the box from the core.
        const QSignalBlocker block(m_pPageBox);
        m_pPageBox->setRange(1, std::max(1, m_core.GetPageCount()));
    }
    m_pPageCount->setText(QStringLiteral(" / %1 ").arg(m_core.GetPageCount()));
    Relayout();
}

void DwPreviewView::Print()
{
    // As the framework's preview does: the preview ends first, then the task prints.
    std::function<void()> fnPrint = m_fnPrint;
    // The callback was copied first, so nothing below reads a member of a dialog that has ended,
    // even if closing destroys it.
    close();
    if (fnPrint)
        fnPrint();
}

void DwPreviewView::done(int nResult)
{
    // The view re-arranges its sheets when the preview ends; nothing may paint the old ones after.
    if (m_bDone)
        return;
    // Set before the base call, which hides the dialog and emits finished(), so whatever reacts to
    // that already finds painting and rebuilding switched off.
    m_bDone = true;
    QDialog::done(nResult);
}
