#pragma once
// What a test that launches applications sets up: its own XDG folders (applications, settings,
// recent documents), the recorder first on PATH, and a helper-program folder of its own holding
// the build tree's tovoexec.
#include "mservice.h"
#include "recorder.h"
#include "xdgtree.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace TovoTest {

class LaunchFixture
{
public:
    LaunchFixture();
    // Points the helper-program folder back at the library's own.
    ~LaunchFixture();
    LaunchFixture(const LaunchFixture &) = delete;
    LaunchFixture &operator=(const LaunchFixture &) = delete;

    bool isValid() const;
    XdgTree &xdg() { return m_xdg; }
    Recorder &recorder() { return m_recorder; }
    QString helperFolder() const { return m_helpers.path(); }
    // A folder for the files the applications open, beside the test program: files in the
    // temporary folder are no recent documents.
    QString filePath(const QString &name) const { return m_files.filePath(name); }

    // "<name>.desktop" in the user's applications folder (trusted), read as a service.
    MService::Ptr installApplication(const QString &name, const QMap<QString, QString> &entries);
    // "<name>.desktop" in the files folder, outside the trusted folders; executable marks it
    // trusted. Returns its path.
    QString writeDesktopFile(const QString &name, const QMap<QString, QString> &entries, bool executable);

private:
    XdgTree m_xdg;
    Recorder m_recorder;
    QTemporaryDir m_helpers;
    QTemporaryDir m_files;
};

} // namespace TovoTest
