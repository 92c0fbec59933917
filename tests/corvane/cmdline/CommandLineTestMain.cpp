#include "tests/support/GuiApplication.h"

#include <gtest/gtest.h>

// The tests write their invoices with Qt's PDF writer, which needs a GUI application (offscreen); the
// program they start gets no platform setting from them.
int main(int argc, char** argv)
{
    QvSetOffscreenDefault();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
