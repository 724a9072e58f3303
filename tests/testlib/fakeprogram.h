#pragma once
// A stand-in for a system program ("net", "testparm", ...): a shell script in a folder that the
// test puts first on PATH. It records the arguments of every run and answers with canned output.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace TovoTest {

class FakeProgram
{
public:
    // Writes the script `name` into folder. Until a reply matches, a run prints nothing and
    // exits with 0.
    FakeProgram(const QString &folder, const QString &name);

    QString path() const { return m_path; }
    // Runs whose arguments, joined by blanks, begin with `arguments` print out and err and exit
    // with status. Replies are tried in the order first given; giving one again replaces it.
    void reply(const QString &arguments, const QByteArray &out, const QByteArray &err = QByteArray(), int status = 0);
    // Runs that begin with `arguments` never end by themselves.
    void hang(const QString &arguments);
    // The process id of the last run that hung; 0 before any did.
    qint64 hungProcessId() const;
    void clearReplies();

    // The arguments of each run, oldest first.
    QList<QStringList> runs() const;
    // How many runs began with `arguments` (joined by blanks).
    int runCount(const QString &arguments) const;
    void clearRuns();

    // Takes the script away, as if the program were not installed, or puts it back.
    void setInstalled(bool installed);

private:
    QString replyFolder(qsizetype index) const;
    QString newReplyFolder(const QString &arguments);

    QString m_path;
    QString m_data; // replies and the run log
    QStringList m_replies;
};

// Puts folder in front of PATH for this process and the programs it starts.
void prependToPath(const QString &folder);

} // namespace TovoTest
