#pragma once

#include "morrowfen/objectmodel/QvCodes.h"

#include <QRect>

#include <functional>

class CInforProject;
class CReport;
class CHostAppProgressMeter;

// The context of one drawing or output run: the project whose settings apply, the output kind
// (QvOutputKind), a report and a progress meter that Clear destroys, a status free for the caller, and
// the cancellation test that the host overrides. Copies share the report and meter; only one of them may
// be cleared. IsSignaledCancel may be asked from a renderer thread; everything else belongs to the thread
// that made the context.
class CViewContex
{
public:
    CViewContex() = default;
    CViewContex(const CViewContex&) = default;
    CViewContex& operator=(const CViewContex&) = default;
    // Releases nothing: Clear is the owner's call.
    virtual ~CViewContex() = default;

    // Non-zero asks drawing to stop.
    virtual int IsSignaledCancel() { return 0; }
    virtual void Clear();

    CInforProject* m_pProject = nullptr;
    int m_nOutputKind = QvOutputKind::Printer;
    CReport* m_pReport = nullptr;
    CHostAppProgressMeter* m_pProgressMeter = nullptr;
    int m_nStatus = QvStatus::NotRun;
    // Set by a screen that must not wait for a page's picture: a page whose picture is not at hand is drawn
    // as a placeholder while another thread draws it, and this is called, from that thread, once it is
    // there, with the device rectangle the placeholder took. Empty: pictures are drawn at once.
    std::function<void(const QRect&)> m_fnPictureLater;
};
