#pragma once

#include "corvane/printing/PrintPage.h"

#include <QString>

#include <list>
#include <memory>
#include <vector>

class CPressyardProject;
class CReport;

// One print job: the output kind, printer and paper, and the sheets that go into one spooler document
// (and, for file output, one output file). The sheets are not owned. Owned by the view's job array.
class CPrintTask
{
public:
    enum Kind
    {
        ePrinter = 0,
        ePltFile = 1,
        ePdfPrinter = 2,
        ePdfCreator = 3,
    };

    int m_nKind = ePrinter;
    // -1: the paper of the print settings, else an index into the candidate paper list.
    int m_nPaperIndex = -1;
    QString m_strPrinterName;
    std::list<CPrintPage*> m_pages;
    QString m_strOutputFolder;
    QString m_strOutputFileName;
    QString m_strTempFolder;
    QString m_strTempFileName;
};

using CPrintTaskArray = std::vector<std::unique_ptr<CPrintTask>>;

// Rebuilds the jobs of a printing pass from the view's sheets and the task's settings: the array is
// emptied first. When a record cannot be allocated the last error code becomes 4, the report (when
// given) gets a record with code 4 and the jobs built so far stay. A sheet whose paper index lies outside
// the candidate paper list throws std::out_of_range.
void ClassifyPrintTask(const CPrintPageList& pages, CPressyardProject& project, CPrintTaskArray& tasks,
                       CReport* pReport = nullptr);
