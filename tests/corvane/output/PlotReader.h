#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <set>
#include <vector>

// A reader of HP-GL/2 plots with HP RTL raster transfers, written from the languages' reference manuals
// for what plotters take, to check the files the program writes: it draws every page at a chosen
// resolution. HP-GL/2: IN, PS, NP, PC, SP, PW, WU, PA, PR, PU, PD, PM, FP, EP, IW, LT, PG (other
// instructions are skipped). RTL: ESC E, ESC%#A/B, UEL, ESC&u#D, ESC*p#X/#Y, ESC*v#W (configure image
// data, short and long form), ESC*v#A/B/C/I (palette entries), ESC*v#N (source transparency),
// ESC*t#R/#H/#V, ESC*r#S/#T/#A/C/B, ESC*b#M (methods 0 to 3), ESC*b#W, ESC*b#Y.
namespace PlotReader
{
// One raster transfer as the file configured it.
struct Raster
{
    int nColorSpace = 0;
    int nEncoding = 0; // 0 indexed by plane, 1 indexed by pixel, 2 direct by plane, 3 direct by pixel
    int nBitsPerIndex = 1;
    int nBitsPerPrimary = 8;
    int nWidth = 0;
    int nRows = 0;
    std::set<int> methods;
    QImage image; // as decoded, before it is placed
};

struct Page
{
    QSizeF sizeMm;
    QImage image; // white paper, at the resolution asked for
    std::vector<Raster> rasters;
};

struct Plot
{
    std::vector<Page> pages;
    QString strError; // empty when the whole file was read
};

Plot Read(const QByteArray& bytes, double dPixelsPerMm);

// One compressed row decoded: method 0 to 3, the seed row (the row before, as decoded) and the row's
// length in bytes; empty with an unknown method.
QByteArray DecodeRow(int nMethod, const QByteArray& data, const QByteArray& seed, int nRowBytes);
} // namespace PlotReader
