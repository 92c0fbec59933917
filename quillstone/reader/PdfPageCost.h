#pragma once

#include <QtGlobal>

#include <functional>
#include <string_view>

class QPDFObjectHandle;

// What drawing a page takes in memory at the least, whatever the resolution, in bytes: the decoded size of
// its content and of what a renderer reads whole (forms, patterns, fonts, colour profiles, sampled
// functions), and of its pictures (inline ones too), JBIG2 bitmaps and JPEG 2000 and JPEG images as their own
// headers declare them (a file of a few kilobytes may declare gigabytes). Counting stops once nLimit is
// passed, so that a decompression bomb is not unpacked to the end. fnStop is asked now and then; true ends
// the count with what was counted. Bounded in objects and depth.
qint64 EstimatePageDrawBytes(QPDFObjectHandle page, qint64 nLimit, const std::function<bool()>& fnStop = {});

// The bytes of the bitmaps that the segments of an embedded JBIG2 stream (and its global segments) declare:
// pages, regions and pattern dictionaries.
qint64 Jbig2DeclaredBytes(std::string_view data);
// The bytes the image of a JPEG 2000 code stream or JP2 file declares (32-bit samples, as decoders hold
// them), or 0 when no size marker is found.
qint64 JpxDeclaredBytes(std::string_view data);
// The bytes of a JPEG image's samples as its frame header declares them, or 0.
qint64 JpegDeclaredBytes(std::string_view data);
