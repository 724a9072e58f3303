#pragma once
// Where the build tree keeps what the tests run: the worker executable and the worker plug-ins.
// The folders come from CMake, so a test also runs outside ctest.
#include <QString>

namespace TovoTest {

QString tovoworkerPath();
// The helper that runs applications on temporary files.
QString tovoexecPath();
// The folder that holds wv6/tovo with the worker plug-ins.
QString pluginFolder();
QString workerPluginPath(const QString &name);
// Puts the build tree's worker plug-ins on the library path.
void addBuildTreePlugins();

} // namespace TovoTest
