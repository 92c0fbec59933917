#pragma once

#include "morrowfen/objectmodel/KestrinContex.h"

#include <QString>

class CPdfDrawingDoc;

// The PDF file reader: makes a drawing document with one viewport per page, in page order, in the
// context's project. Registered with the reader registry under its class name. Stateless, so one
// instance may serve any thread.
class CPDFFileAcceptHelper : public CFileAcceptHelper
{
public:
    // Null, with a report record, for a file that cannot be read; null with status QvStatus::Cancelled when
    // cancelled.
    CDrawingDoc* AcceptFile(const QString& strPath, CKestrinContex* pContext) override;
};
