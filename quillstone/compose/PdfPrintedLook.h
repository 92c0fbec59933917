#pragma once

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <string>
#include <utility>
#include <vector>

class QPDF;
class QPDFPageObjectHelper;

// A source document readied, in qpdf's objects, to be copied as it prints: in libquillstone_qpdf.so.

// The document's optional content groups (its /OCProperties /OCGs, in order), each with whether it is
// hidden when printed: the default configuration's states (/BaseState, /ON, /OFF), then the print states
// of the groups its /AS entries for printing name, and a group whose print state is OFF never printed.
// Each group's /Usage and /Intent are removed, so that the output's own configuration alone says what
// shows: readers that apply a group's usage of their own accord (some for viewing) then agree with those
// that do not. A form in a layer hidden in print is emptied, and each membership dictionary names a group of
// its own, printed or not as the dictionary is judged (appended to the list), for readers that evaluate
// them otherwise. Empty for a document without optional content.
std::vector<std::pair<QPDFObjGen, bool>> ReadyPrintedLayers(QPDF& pdf);

// An appearance made from an annotation's dictionary where it has no normal appearance, as viewers make one:
// for text markup, Square, Circle, Line (its caption too), Polygon, PolyLine, Ink, a note's, an attachment's
// and a sound's icon, a stamp's standard words and free text. False where none is made (another kind, or
// geometry that draws nothing).
bool MakeAppearanceFromDictionary(QPDF& pdf, QPDFObjectHandle annot);

// The background and border a form field's widget is drawn with where its appearance is made anew, as
// viewers draw them: the /MK background colour filling the box (x0, y0, dx, dy in the appearance's space),
// the border (/BS, else /Border: solid, dashed, beveled, inset or underlined) in the /MK border colour, else
// the background's, then a clip to the inside of the border and a shift that moves qpdf's value (set one
// point from the left) where viewers set it by the quadding (nQuadding, 0 for a value of several lines),
// measured in the default appearance's (da) font and size.
std::string FieldFrame(QPDF& pdf, QPDFObjectHandle widget, const std::string& da, QPDFObjectHandle value,
                       int nQuadding, double x0, double y0, double dx, double dy);

// A check box's or radio button's appearance where its widget has no normal appearance, as viewers make one:
// its frame (see FieldFrame) and, where its state (/AS) is on and, for a radio button, is the field's value,
// its /MK caption in ZapfDingbats (a check for a check box without one) in the default appearance's (da)
// colour and size, else as large as fits, centred; a radio button without a caption gets a dot in its border
// colour. False where the widget has an appearance or no box.
bool MakeButtonAppearance(QPDF& pdf, QPDFObjectHandle widget, QPDFObjectHandle value, const std::string& da,
                          bool bRadio);

// The pages' annotations readied for qpdf's flattening as viewers print them: an annotation in a layer
// hidden in print (hiddenLayers, see ReadyPrintedLayers) taken off its page; an appearance state (/AS) over
// a single normal appearance stream dropped, as the state selects only among states, and the one state of
// an annotation without one taken; an appearance made from the dictionary where there is none (see
// MakeAppearanceFromDictionary). Flags are left to the flattening.
void ReadyAnnotationsForPrint(QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages,
                              const std::set<QPDFObjGen>& hiddenLayers);
