#pragma once

#include "quillstone/reader/PdfPageGeometry.h"

#include <cstddef>
#include <vector>

// Lists the pages of a PDF file held whole in memory and reads their geometry straight from its bytes, for
// plain files only: classic cross-reference tables (updates chained by /Prev included), every object it needs
// stored uncompressed at the offset its table gives, a page tree of indirect nodes and pages whose types,
// parents and counts agree, and boxes, rotation and unit written as direct values. Anything else (encryption,
// cross-reference or object streams, damage a full reader would repair or work around, a value of another
// form) gives false and no pages, and the full reader decides. Where it gives pages, they are those the full
// reader lists, with the geometry ReadPageGeometry reads on them.
bool ReadPlainPages(const char* data, std::size_t nSize, std::vector<PdfPageGeometry>& pages);
