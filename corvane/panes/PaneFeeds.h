#pragma once

class CInforProperViewBar;
class CInforTableViewBar;
class CPressyardDoc;
class CPropertiesWnd;

// What the main frame hands the panes when a view of a task is activated. User-interface thread.

// The unit system of the task's print settings becomes the current one; the property grid's choices
// follow it; the grid shows the selection of the batch print view, or is cleared for any other view or
// no task.
void UpdatePropertiesWnd(CPropertiesWnd& pane, CPressyardDoc* pDocument, bool bBatchPrintView);
// The scale choices of the task's scale list, and the title block of its extraction configuration: the
// first active table with flag bit 4, else the first active one with flag bit 2.
void UpdateInforProperViewBar(CInforProperViewBar& pane, CPressyardDoc* pDocument);
// Without a task: no tables. For kind 1 or 2: one structure without records per active list table of
// the task's extraction configuration, named after it.
void UpdateInforTableViewBar(CInforTableViewBar& pane, CPressyardDoc* pDocument, int nKind);
