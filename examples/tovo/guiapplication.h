#pragma once
// The application of the commands that make pixmaps, for the module that holds them.
class QCoreApplication;

namespace Example {
QCoreApplication *makeGuiApplication(int &argc, char **argv);
} // namespace Example
