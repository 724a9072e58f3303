#include "guiapplication.h"

#include <QGuiApplication>

namespace Example {
QCoreApplication *makeGuiApplication(int &argc, char **argv)
{
    // These commands show no window: without a platform of the user's choice they draw off
    // screen and need no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return new QGuiApplication(argc, argv);
}
} // namespace Example
