#pragma once

#include <QByteArray>
#include <QImage>

// Raster transfers of HP RTL as plotters take them: each row compressed by whichever of run-length
// (method 1), TIFF packbits (method 2) or delta row (method 3) gives the fewest bytes, the method stated
// only when it changes; black-and-white as one bit per pixel, grey as eight, colour as 24-bit pixels.
namespace QvRtl
{
enum class EPixels
{
    OneBit, // 1 ink, 0 paper
    Grey,   // eight-bit ink amount: 0 white paper, 255 black
    Rgb,    // eight bits each of red, green and blue
};

// Method 1: pairs of (repeat count - 1, byte).
QByteArray RunLength(const QByteArray& row);
// Method 2: a control byte n and n + 1 literal bytes (n 0 to 127), or the next byte 1 - n times (n -1 to
// -127).
QByteArray PackBits(const QByteArray& row);
// Method 3: the bytes that differ from the seed row (the row before, as decoded), each run of at most
// eight with its offset from the end of the run before.
QByteArray DeltaRow(const QByteArray& row, const QByteArray& seed);

// The image data configuration of the form (with the palette of indexed pixels) and the source
// transparency: white leaves what lies below.
QByteArray Configuration(EPixels ePixels);
// The rows of a picture (its transparency ignored: opaque pixels) in the given form, each as its method
// change when there is one and its transfer. Black-and-white is dithered, so that grey pictures keep
// their tone.
QByteArray Rows(const QImage& opaque, EPixels ePixels);
// The same for a picture of any format laid over white paper at the opacity (0 to 1): transparent parts
// come out white, as a raster transfer has no alpha.
QByteArray Rows(const QImage& picture, double dOpacity, EPixels ePixels);
// Bytes in one row of nWidth pixels.
int RowBytes(int nWidth, EPixels ePixels);
} // namespace QvRtl
