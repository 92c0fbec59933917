#pragma once

struct DrawingPropertySummary;

// What takes an edit of the drawing property grid: the batch print view, which applies the edited field of
// the summary to its selected windows and re-arranges. User-interface thread.
class CDrawingPropertyTarget
{
public:
    virtual ~CDrawingPropertyTarget() = default;
    virtual void ApplyDrawingProperties(const DrawingPropertySummary& edit) = 0;
};

// Where the summary of the selected windows is shown: the frame's drawing property grid. The frame
// registers its grid; the task documents show their selection through the registered one.
class CDrawingPropertyDisplay
{
public:
    virtual ~CDrawingPropertyDisplay() = default;
    // Null clears the display.
    virtual void ShowDrawingWindows(const DrawingPropertySummary* pSummary) = 0;

    // The registered display, or null.
    static CDrawingPropertyDisplay* Current() { return s_pCurrent; }
    static void SetCurrent(CDrawingPropertyDisplay* pDisplay) { s_pCurrent = pDisplay; }

private:
    static inline CDrawingPropertyDisplay* s_pCurrent = nullptr;
};
