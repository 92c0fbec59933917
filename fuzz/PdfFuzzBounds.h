#pragma once

#include "quillstone/reader/PdfSource.h"

// The reader's bounds for the PDF fuzz targets: within the fuzzer's time per input, and a memory bound well
// below its own.
inline void SetPdfFuzzBounds()
{
    PdfBounds bounds;
    bounds.m_nOpenMs = 3000;
    bounds.m_nDrawMs = 3000;
    bounds.m_nDrawBytes = 256 * 1024 * 1024;
    CPdfSource::SetBounds(bounds);
}
