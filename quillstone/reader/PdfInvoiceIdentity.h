#pragma once

#include "morrowfen/invoice/InvoiceIdentity.h"

#include <QString>

#include <map>

class CKestrinContex;
class CPdfSource;

// Who the invoice in an opened PDF file is: its pages' QR codes and printed fields, read in the workers
// within the drawing bounds (CPdfSource::ReadInvoicePage), page after page until one says who it is. A
// code that is no invoice's and printed fields that the code contradicts are noted in the context's report
// (codes 80 and 81); an invoice no page names, or one that two pages name differently, stays unknown.
// Called on the thread that reads the file.
DwInvoiceIdentity ReadPdfInvoiceIdentity(const CPdfSource& source, CKestrinContex* pContext);

// Who an OFD invoice is, from its custom tags' fields (source "ofd"): unknown unless the number is one an
// invoice has (8 or 20 digits); a field that does not hold as the kind of value it names is left empty.
DwInvoiceIdentity OfdInvoiceIdentity(const std::map<QString, QString>& fields);

// Whether the reader reads identities when it takes in a file (on unless switched off, as a benchmark's
// baseline does).
void SetPdfInvoiceReading(bool bRead);
bool PdfInvoiceReading();
