#pragma once
// A temporary tree of XDG folders (data, configuration, cache; a user's and a system's), made
// the process's own by activate(), for tests of what reads desktop files and "mimeapps.list".
// The system data folder links to the real MIME database, so types keep their aliases and
// ancestors.
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace TovoTest {

class XdgTree
{
public:
    enum Folder { UserData, SystemData, SecondSystemData, UserConfig, SystemConfig };

    XdgTree();
    bool isValid() const;
    QString path(Folder folder) const;
    QString applications(Folder folder) const { return path(folder) + QLatin1String("/applications"); }
    QString cache() const;

    // Writes `relativePath` below the folder's applications folder.
    bool writeDesktopFile(Folder folder, const QString &relativePath, const QByteArray &content) const;
    // A minimal application entry running /bin/true, listing the MIME types (';'-separated).
    bool writeApplication(Folder folder, const QString &relativePath, const QByteArray &mimeTypes,
                          const QByteArray &extra = QByteArray()) const;
    // "mimeapps.list" of a configuration folder, or of a data folder's applications folder.
    bool writeMimeApps(Folder folder, const QByteArray &content) const;
    QString mimeAppsPath(Folder folder) const;

    // The default application GLib's reader finds for the type in this tree, as `gio mime` says
    // it once update-desktop-database has indexed the applications folders; empty when it names
    // none or a program failed, with what they printed in `output`.
    QString gioDefaultApplication(const QString &mimeType, QString *output) const;

    // Points the XDG variables of this process at the tree.
    void activate() const;
    // The same variables for a child process.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_root;
};

} // namespace TovoTest
