#pragma once

#include "corvane/shell/PressyardDoc.h"

#include <vector>

class CDrawingWindow;

// What the windows share, for the drawing property grid, the first window the reference: the file name
// and the sheet names when their texts are equal, the frame size (the view port's recommended window size
// in the current unit system) when the sizes are equal, the scale parts and the output scale when none
// differs from the reference's by more than dTolerance. The task document compares within 1e-10, the batch
// print view within the 1e-4 that its grid shows. Null windows are skipped; false when none is left.
bool SummarizeDrawingWindows(const std::vector<QvSmartPtr<CDrawingWindow>>& windows, double dTolerance,
                             DrawingPropertySummary& summary);
