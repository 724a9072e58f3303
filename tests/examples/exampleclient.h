// The example client `tovo` run as a whole process, for the example tests.
#pragma once

#include "files.h"

#include <QByteArrayList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace TovoTest {

// How one run of the client ended and what it printed.
struct ClientRun
{
    bool ended = false; // exited by itself, in time
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    // Standard output, then standard error, as text.
    QString printed() const;
};

// Runs the client in a working folder, with a home of its own: XDG_RUNTIME_DIR, XDG_DATA_HOME
// (where the trash lives), XDG_CONFIG_HOME and XDG_CACHE_HOME all point into a temporary
// folder, so no run sees the user's files and Qt has no complaint of its own to print.
class ExampleClient
{
public:
    // How the client starts: as it is, with its standard output on a full device, or in a
    // working folder that is removed just before it starts.
    enum class Setting { Plain, OutputFull, WorkingFolderGone };

    explicit ExampleClient(const QString &workingFolder = QString());

    bool isValid() const { return m_home.isValid(); }
    QString workingFolder() const { return m_workingFolder; }
    void setWorkingFolder(const QString &folder) { m_workingFolder = folder; }
    // The private XDG_DATA_HOME; its "Trash" is the client's home trash.
    QString dataHome() const;
    QString configHome() const;
    // The private XDG_CACHE_HOME, which holds the client's thumbnail cache.
    QString cacheHome() const;
    void setEnvironment(const QString &name, const QString &value);
    // The "file" worker in a thread of the client, or in a tovoworker process.
    void setWorkerThreads(bool threads);

    // Each argument reaches the client's argv byte for byte, UTF-8 or not; `input` is its
    // standard input.
    ClientRun run(const QByteArrayList &arguments, const QByteArray &input = QByteArray(),
                  Setting setting = Setting::Plain) const;
    // Starts the client and leaves it running (check waitForStarted() or state()): the caller
    // reads what it prints and ends it.
    std::unique_ptr<QProcess> start(const QByteArrayList &arguments) const;

private:
    bool launch(QProcess &process, const QByteArrayList &arguments, Setting setting) const;

    NativeTemporaryDir m_home;
    QString m_workingFolder;
    QProcessEnvironment m_environment;
};

// Verifies that the run ended by itself with `exitCode` and that what it printed (stdout and
// stderr together) matches the regular expression `printed`.
void verifyRun(const ClientRun &run, int exitCode, const QString &printed);

} // namespace TovoTest
