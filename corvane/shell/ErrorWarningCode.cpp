#include "corvane/shell/ErrorWarningCode.h"

#include "morrowfen/objectmodel/SharedGlobals.h"

#include <QString>

namespace
{
const ErrorWarningCode g_errorWarningCodes[] = {
    {0, 150, u"No error"},
    {1, 40631, u"Unknown error"},
    {2, 40632, u"File open error"},
    {3, 40633, u"File save error"},
    {4, 40634, u"Memory alloc error"},
    {5, 40062, u"Output PDF error"},
    {6, 230, u"Not that kind of class"},
    {7, 231, u"Error open object"},
    {8, 232, u"Cannot recognize version marker"},
    {9, 233, u"Cannot read from file"},
    {10, 234, u"Cannot find startxref"},
    {11, 235, u"Cannot find xref marker"},
    {12, 236, u"Truncated xref stream"},
    {13, 237, u"Cannot append infor object"},
    {14, 238, u"Error read infor object"},
    {15, 239, u"Cannot XML dom object"},
    {16, 240, u"Error load XML"},
    {17, 251, u"Error export file"},
    {18, 295, u"Error create log Database"},
    {19, 296, u"Error open Database"},
    {20, 297, u"Error close log Database"},
    {21, 298, u"Error add log record"},
    {22, 299, u"Error write xml file"},
    {23, 300, u"Error query log record"},
    {24, 40635, u"No frame in drawing, or frame not closed"},
    {25, 40636, u"Scale identify not right, maybe width of edge binding not correct"},
    {26, 40637, u"Font not found, please copy CAD fonts to install path of this application"},
    {27, 40641, u"Plot Style not found"},
    {28, 40640, u"Xref of drawing not found"},
    {29, 134, u"Drawing file already exists, ignored the duplicate one"},
    {30, 194, u"Substitude font not found"},
    {31, 40642, u"Not any candidate paper"},
    {32, 40638, u"Drawing form larger than paper"},
    {33, 40639, u"Drawing not arranged, maybe have no propriate paper"},
    {34, 200, u"Information kestrin failed, maybe information kestrin configer not correct"},
    {35, 203, u"Drawing key words is empty, maybe information kestrin configer not correct"},
    {36, 204, u"Archive already exists, the duplicate one is ignored"},
    {37, 210, u"File not exist"},
    {38, 160,
     u"BOM script running error, maybe the script not correct, or the parames inputed are not correct"},
    {39, 212,
     u"BOM filter script running error, maybe the script not correct, or the parames inputed are not "
     u"correct"},
    {40, 213,
     u"BOM user classify script running error, maybe the script not correct, or the parames inputed are not "
     u"correct"},
    {41, 214,
     u"BOM sum expression script running error, maybe the script not correct, or the parames inputed are not "
     u"correct"},
    {42, 208, u"Duplicate sign on drawing ignored"},
    {43, 227, u"Errors found  while loading file"},
    {44, 228, u"Can not change tab while back thread busy"},
    {45, 229, u"The command can not be done while loading drawing"},
    {46, 241, u"Errors found  while output dwg file"},
    {47, 242, u"Printer not found"},
    {48, 243, u"PDFCreator initialize failed"},
    {49, 247, u"PDFCreator paper setting failed"},
    {50, 248, u"DWG Output path error"},
    {51, 40062, u"PDF Output failed"},
    {52, 249, u"File output timeout"},
    {53, 250, u"File output canceled"},
    {54, 279, u"File been already printed before"},
    {55, 284, u"File been already printed before and skip"},
    {56, 293,
     u"PDFCreator are not correctly installed, need install PDFCreator V1.6 or version great than or equal "
     u"3.5"},
    {57, 294, u"Out put path error"},
    // The product structure's warning for a parts-list row that would make the sub-units cyclic.
    {58, 40643, u"Parts list names an assembly that holds this unit, row ignored"},
    {80, 41900, u"QR code on the invoice is not an invoice's code"},
    {81, 41901, u"Printed invoice fields differ from the QR code, the code holds"},
    {82, 41902, u"Invoice already printed before"},
    {83, 41903, u"Invoice already printed before and skip"},
    {84, 41904, u"Invoice twice in the task"},
    {85, 42059, u"No invoice identity could be read"},
};
} // namespace

std::span<const ErrorWarningCode> ErrorWarningCodes()
{
    return g_errorWarningCodes;
}

void RegisterErrorWarningCodes()
{
    for (const ErrorWarningCode& entry : ErrorWarningCodes())
        CSharedGlobals::AddErrorWarningCodeToStringMap(entry.code, entry.stringId,
                                                       QString::fromUtf16(entry.englishText));
}
