#pragma once

// Part of the drawing module: whether a page can be spared its drawing when its QR codes are looked for.

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class Annot;
class PDFDoc;
class TextOutputDev;

// Reads page nPage (from 1) through poppler's own interpreter without drawing it: its content, the forms
// it draws, its annotations as fnShowAnnotation decides, its soft masks. Every picture it paints is searched
// for codes at least as large as a drawing at dDpi shows it (and enlarged when small); whatever else it
// paints is weighed for whether it could form a code's modules. True when nothing but those pictures could
// show a code: codes then holds what they hold, and drawing the page would read no other. False when
// something could (many small shapes, one path of many segments, tiling patterns, shadings, Type 3 glyphs,
// glyphs of a font whose outlines are all square blocks, pictures that touch or that could not be read),
// and the page has to be drawn. fnRead reads the codes of an eight-bit grey picture. pText, when given, is
// fed the page's text in the same interpretation, which then runs to the page's end (or fnStop) whatever
// the scan finds.
bool ReadUndrawnPageCodes(PDFDoc* pDoc, int nPage, double dDpi, bool (*fnShowAnnotation)(Annot*, void*),
                          void* pAnnotationData,
                          const std::function<std::vector<QString>(const QImage&)>& fnRead,
                          const std::function<bool()>& fnStop, std::vector<QString>& codes,
                          TextOutputDev* pText = nullptr);

// How many edges a page may paint outside long rules and pictures and still be read undrawn. The least a
// code can be painted with lies far above: a version-1 code has 21 x 21 modules, three finder patterns of
// three nested squares each (36 edges even when drawn as overlapping squares), a timing row and column of
// single modules and about 200 data modules whose pattern, being close to random, takes about as many
// rectangles as it has rows to cover even when they overlap by the even-odd rule (over 80 edges); one square
// a module takes over 400 edges, the modules merged in rows over 180, the dark area traced as outlines over
// 150.
constexpr int kUndrawnEdgeBudget = 48;
// A shape this many times longer than wide is a rule: a row of a code is at most 177 modules long.
constexpr double kRuleAspect = 200;
