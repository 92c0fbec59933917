#include "corvane/shell/AppEvent.h"

QV_IMPLEMENT_DYNCREATE(CDrawingEventData, QvObject)
QV_IMPLEMENT_DYNCREATE(CAppEvent, QvObject)
