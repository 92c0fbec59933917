#pragma once

#include <QString>

// Grey output that every renderer and printer filter draws alike: the composed file is rewritten by
// Ghostscript's PDF writer with every colour (operators, images, shadings) converted to DeviceGray by
// 0.30 red + 0.59 green + 0.11 blue; texts stay texts. nPages bounds the time the conversion may take.
// False, with strError saying why (Ghostscript missing, failed or too slow); strOut is then not written.
bool ConvertPdfToGrey(const QString& strIn, const QString& strOut, int nPages, QString& strError);

// The program that converts, or empty when none is installed.
QString GreyConverterProgram();
