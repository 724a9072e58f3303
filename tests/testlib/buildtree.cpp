/*
 * Builds the paths from folders compiled in as macros, without checking that they exist; a plug-in
 * called "abc" becomes wv6/tovo/abc.so below the plug-in folder.
 */
#include "buildtree.h"

#include <QCoreApplication>

namespace TovoTest {

QString tovoworkerPath()
{
    return QStringLiteral(TOVO_TEST_LIBEXECDIR "/tovoworker");
}

QString tovoexecPath()
{
    return QStringLiteral(TOVO_TEST_LIBEXECDIR "/tovoexec");
}

QString pluginFolder()
{
    return QStringLiteral(TOVO_TEST_PLUGINDIR);
}

QString workerPluginPath(const QString &name)
{
    return pluginFolder() + QStringLiteral("/wv6/tovo/") + name + QStringLiteral(".so");
}

void addBuildTreePlugins()
{
    QCoreApplication::addLibraryPath(pluginFolder());
}

} // namespace TovoTest
