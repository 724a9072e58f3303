#pragma once
// The registry's machinery: running "net" and "testparm", reading the list, watching the
// user-share folder.
#include "msambashare.h"
#include "tovocore_export.h"
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

class MDirWatch;

class MSambaSharePrivate
{
public:
    explicit MSambaSharePrivate(MSambaShare *q);
    ~MSambaSharePrivate();
    // Replaces the registry's record with a new one.
    static void restart();

    struct ToolRun
    {
        int exitCode = -1; // -1: missing, did not start, crashed or was killed at the time limit
        QByteArray standardOutput;
        QByteArray standardError;
    };
    static ToolRun runTool(const QString &program, const QStringList &arguments);
    // Both the server ("smbd") and "testparm" are installed.
    static bool toolsPresent();
    // A setting of the server as "testparm" reports it; empty when the tools are missing.
    static QString serverParameter(const QString &name);
    static bool guestsAllowed();
    static MSambaShareData::ShareStatus checkPath(const QString &path);
    // "net" takes a leading '-' for an option wherever the text stands in its arguments.
    static bool looksLikeOption(const QString &text);
    static bool hasForbiddenCharacter(const QString &name);

    void load();
    MSambaShareData::ShareStatus add(const MSambaShareData &share);
    MSambaShareData::ShareStatus remove(const MSambaShareData &share);
    void recordSystemError(const char *what, const QStringList &arguments, const ToolRun &run);

    MSambaShare *const q;
    QMap<QString, MSambaShareData> shares; // by name
    // The shared folders, for the queries of file items; rebuilt when any share's path changed.
    const QSet<QString> &sharedPaths() const;
    QString userShareFolder; // empty when the server has none
    bool userSharesUnavailable = false;
    QByteArray lastSystemError;

private:
    void watch(const QString &folder);
    void onWatchReport(const QString &path);

    mutable QSet<QString> pathIndex;
    mutable quint64 indexedPathChanges = 0;
    mutable bool pathIndexValid = false;

    QPointer<MDirWatch> watcher;
    QString watchedFolder;
    // Receives the watcher's reports, so they stop when this record goes.
    QObject watchReceiver;
    // One reload for a burst of reports: "net usershare add" makes and renames a file.
    QTimer reloadTimer;
};

// Hooks for the tests. Each applies to what the registry does next.
namespace MSambaShareTesting {
// The folders searched for "smbd"; an empty list restores "/usr/sbin/" and "/usr/local/sbin/".
TOVOCORE_TESTS_EXPORT void setSmbdFolders(const QStringList &folders);
// How long a tool may run before it is killed; 0 restores 30 s.
TOVOCORE_TESTS_EXPORT void setToolTimeout(int msecs);
// Forgets what the registry learned (that user shares are unavailable, too) and reads the list
// again, as in a new process.
TOVOCORE_TESTS_EXPORT void restart();
} // namespace MSambaShareTesting
