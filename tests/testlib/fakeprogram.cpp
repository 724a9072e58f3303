/*
 * Sets up a shell script and a data folder beside it, and the two sides talk only through files in
 * that folder. Each canned answer is a numbered folder that the script searches on a run, while
 * the script appends its arguments to a log that is parsed back here. The list of prefixes in
 * memory gives each answer its number, so it has to stay in step with the folders on disk.
 */
#include "fakeprogram.h"
#include "files.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace TovoTest {

namespace {
// Arguments are separated by the unit separator and runs end with a newline, so blanks and
// empty arguments come back as they went in.
const char Script[] = R"sh(#!/bin/sh
data="$0.data"
printf '%s\037' "$@" >>"$data/runs"
printf '\n' >>"$data/runs"
for reply in "$data"/reply*; do
    [ -d "$reply" ] || continue
    prefix=$(cat "$reply/arguments")
    case "$*" in
    "$prefix"*)
        cat "$reply/out"
        cat "$reply/err" >&2
        if [ -e "$reply/hang" ]; then
            echo $$ >"$data/hung"
            exec sleep 600
        fi
        exit "$(cat "$reply/status")"
        ;;
    esac
done
exit 0
)sh";
} // namespace

FakeProgram::FakeProgram(const QString &folder, const QString &name)
    : m_path(folder + QLatin1Char('/') + name),
      m_data(m_path + QStringLiteral(".data"))
{
    // The data folder has to exist before clearRuns(), because writeFile() makes no folders.
    // Making it also makes the folder that will hold the script.
    QDir().mkpath(m_data);
    setInstalled(true);
    clearRuns();
}

// Index 2 gives "reply0002" and index 10 "reply0010"; without the padding, "reply10" would sort
// before "reply2".
QString FakeProgram::replyFolder(qsizetype index) const
{
    // Numbered so that the shell's sorted glob tries them in the order given.
    return m_data + QStringLiteral("/reply%1").arg(index, 4, 10, QLatin1Char('0'));
}

QString FakeProgram::newReplyFolder(const QString &arguments)
{
    // A prefix given before keeps its number and so its place in the search. The script stops at
    // the first match, so "share" given before "share list" answers both.
    qsizetype index = m_replies.indexOf(arguments);
    if (index < 0) {
        index = m_replies.size();
        m_replies.append(arguments);
    }
    const QString folder = replyFolder(index);
    // Emptying the folder also drops an earlier "hang" mark, so a later reply() makes the same
    // prefix end normally again.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/arguments"), arguments.toUtf8());
    return folder;
}

void FakeProgram::reply(const QString &arguments, const QByteArray &out, const QByteArray &err, int status)
{
    const QString folder = newReplyFolder(arguments);
    // The script reads all three files of a matching reply that ends, so they are written even
    // when empty.
    writeFile(folder + QStringLiteral("/out"), out);
    writeFile(folder + QStringLiteral("/err"), err);
    writeFile(folder + QStringLiteral("/status"), QByteArray::number(status));
}

void FakeProgram::hang(const QString &arguments)
{
    reply(arguments, QByteArray());
    writeFile(replyFolder(m_replies.indexOf(arguments)) + QStringLiteral("/hang"), QByteArray());
}

void FakeProgram::clearReplies()
{
    // The folders are found by counting through m_replies, so they go before the list is cleared.
    for (qsizetype i = 0; i < m_replies.size(); ++i) {
        QDir(replyFolder(i)).removeRecursively();
    }
    m_replies.clear();
}

QList<QStringList> FakeProgram::runs() const
{
    QList<QStringList> runs;
    QFile log(m_data + QStringLiteral("/runs"));
    if (!log.open(QIODevice::ReadOnly)) {
        return runs;
    }
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // A run of "a" and "b" is logged as a, 0x1f, b, 0x1f, newline, which splits into "a", "b"
        // and an empty rest.
        if (line.isEmpty()) {
            continue; // the end of the last run
        }
        // printf writes one separator for a run without arguments.
        QStringList arguments = QString::fromUtf8(line).split(QChar(0x1f));
        arguments.removeLast(); // after the last separator
        runs.append(line == "\x1f" ? QStringList() : arguments);
    }
    return runs;
}

int FakeProgram::runCount(const QString &arguments) const
{
    const QList<QStringList> all = runs();
    // This is a plain text prefix, as in the script: "share" also counts a run of "shares", and an
    // empty string counts every run.
    return int(std::count_if(all.cbegin(), all.cend(),
                             [&](const QStringList &run) { return run.join(QLatin1Char(' ')).startsWith(arguments); }));
}

void FakeProgram::clearRuns()
{
    writeFile(m_data + QStringLiteral("/runs"), QByteArray());
}

qint64 FakeProgram::hungProcessId() const
{
    bool ok = false;
    // The script's exec keeps the shell's process id, so this is the id of the sleeping process
    // itself. Without the file, readFile() gives "<missing>", which is no number and ends as 0.
    const qint64 pid = readFile(m_data + QStringLiteral("/hung")).trimmed().toLongLong(&ok);
    return ok ? pid : 0;
}

void FakeProgram::setInstalled(bool installed)
{
    // Only the script goes; replies and the run log stay in the data folder and apply again once
    // it is put back.
    QFile::remove(m_path);
    if (installed) {
        writeFile(m_path, Script);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
}

void prependToPath(const QString &folder)
{
    qputenv("PATH", QFile::encodeName(folder) + ':' + qgetenv("PATH"));
}

} // namespace TovoTest
