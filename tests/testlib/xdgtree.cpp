/*
 * Builds a throwaway set of XDG folders and fills them with desktop entries and MIME associations.
 * environment() is the one place that maps folders to variables: activate() copies its values into
 * this process, and gioDefaultApplication() passes them to child programs. That lets a test write
 * files, read them with the code under test and compare the result with GLib's answer for the same
 * tree.
 */
#include "xdgtree.h"
#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace TovoTest {

XdgTree::XdgTree()
{
    for (const char *folder : {"data", "sysdata", "sysdata2", "config", "sysconfig", "cache"}) {
        QDir().mkpath(m_root.filePath(QString::fromLatin1(folder)));
    }
    // sysdata2 comes last in XDG_DATA_DIRS, so MIME data that a test puts in the other data
    // folders goes before it.
    QFile::link(QStringLiteral("/usr/share/mime"), m_root.filePath(QStringLiteral("sysdata2/mime")));
}

bool XdgTree::isValid() const
{
    return m_root.isValid();
}

QString XdgTree::path(Folder folder) const
{
    // Indexed by Folder, so the order must follow the enum: UserConfig is 3 and gives "config".
    static const char *const names[] = {"data", "sysdata", "sysdata2", "config", "sysconfig"};
    return m_root.filePath(QString::fromLatin1(names[folder]));
}

QString XdgTree::cache() const
{
    return m_root.filePath(QStringLiteral("cache"));
}

bool XdgTree::writeDesktopFile(Folder folder, const QString &relativePath, const QByteArray &content) const
{
    const QString file = applications(folder) + QLatin1Char('/') + relativePath;
    // relativePath may hold subfolders, as mkpath() makes the missing ones first.
    return QDir().mkpath(QFileInfo(file).absolutePath()) && writeFile(file, content);
}

bool XdgTree::writeApplication(Folder folder, const QString &relativePath, const QByteArray &mimeTypes,
                               const QByteArray &extra) const
{
    // Drops just the last suffix: "sub/org.app.desktop" gets the name "org.app".
    const QByteArray name = QFileInfo(relativePath).completeBaseName().toUtf8();
    return writeDesktopFile(folder, relativePath,
                            "[Desktop Entry]\nType=Application\nName=" + name
                                + "\nExec=/bin/true %U\nMimeType=" + mimeTypes + '\n' + extra);
}

QString XdgTree::mimeAppsPath(Folder folder) const
{
    const bool config = folder == UserConfig || folder == SystemConfig;
    return (config ? path(folder) : applications(folder)) + QLatin1String("/mimeapps.list");
}

bool XdgTree::writeMimeApps(Folder folder, const QByteArray &content) const
{
    const QString file = mimeAppsPath(folder);
    return QDir().mkpath(QFileInfo(file).absolutePath()) && writeFile(file, content);
}

QString XdgTree::gioDefaultApplication(const QString &mimeType, QString *output) const
{
    const QProcessEnvironment environment = this->environment();
    for (Folder folder : {UserData, SystemData, SecondSystemData}) {
        // The constructor makes no applications folders, so one that no file was written to is
        // skipped.
        if (!QFileInfo(applications(folder)).isDir()) {
            continue;
        }
        QProcess index;
        index.setProcessEnvironment(environment);
        index.start(QStringLiteral("update-desktop-database"), {applications(folder)});
        // A program that does not start, a timeout, a crash and a non-zero exit all end here:
        // without a fresh index gio's answer would not stand for the tree.
        if (!index.waitForFinished(30000) || index.exitStatus() != QProcess::NormalExit || index.exitCode() != 0) {
            *output =
                QStringLiteral("update-desktop-database failed: ") + QString::fromUtf8(index.readAllStandardError());
            return QString();
        }
    }
    QProcess gio;
    QProcessEnvironment gioEnvironment = environment;
    // The expression below matches the English text, so the locale must be C.
    gioEnvironment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    gioEnvironment.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    gio.setProcessEnvironment(gioEnvironment);
    gio.start(QStringLiteral("gio"), {QStringLiteral("mime"), mimeType});
    // The outcome is not looked at: a gio that does not start prints nothing, the match fails and
    // captured(1) is empty.
    gio.waitForFinished(30000);
    *output = QString::fromUtf8(gio.readAllStandardOutput() + gio.readAllStandardError());
    // Multi-line mode lets ^ and $ match around one line of the output: "Default application for
    // 'text/plain': a.desktop" gives "a.desktop".
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Default application for .*: (\\S+)$"), QRegularExpression::MultilineOption)
            .match(*output);
    return match.captured(1);
}

QProcessEnvironment XdgTree::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path(UserData));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), path(SystemData) + QLatin1Char(':') + path(SecondSystemData));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(UserConfig));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), path(SystemConfig));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache());
    // Desktop-specific association files are not part of the tree.
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    return environment;
}

void XdgTree::activate() const
{
    const QProcessEnvironment environment = this->environment();
    for (const char *name :
         {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CACHE_HOME"}) {
        // encodeName() turns the paths into the file system's bytes.
        qputenv(name, QFile::encodeName(environment.value(QString::fromLatin1(name))));
    }
    qunsetenv("XDG_CURRENT_DESKTOP");
}

} // namespace TovoTest
