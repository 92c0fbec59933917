#pragma once

#include <QString>

class QWidget;

// Writes the widget's picture under the build folder; the path written.
QString WriteGrab(QWidget* pWidget, const QString& strName);
