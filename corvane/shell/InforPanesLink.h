#pragma once

class CDrawingWindow;

// The main frame's information panes as the batch print view feeds them: a plain click on a window shows
// its general and drawing properties and its list tables, any other click clears the property groups.
// Set by the frame while it lives. User-interface thread.
class CInforPanesLink
{
public:
    virtual ~CInforPanesLink() = default;
    virtual void ShowWindowDetails(CDrawingWindow* pWindow) = 0;
    virtual void ClearWindowDetails() = 0;
    // The task tree and the drawing properties pane, disabled while the print preview runs.
    virtual void EnableTaskPanes(bool bEnable) = 0;
};

// The program's one set of information panes; null without a frame.
inline CInforPanesLink*& TheInforPanesSlot()
{
    static CInforPanesLink* s_pPanes = nullptr;
    return s_pPanes;
}
