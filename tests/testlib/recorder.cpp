/*
 * Fills a folder with links to one program, puts it first on PATH and steers that program through
 * environment variables, which child processes inherit. The children append JSON lines to a log in
 * the folder, and records() parses the whole log anew at each call, so waitForRecords simply polls
 * it. The variables belong to the whole process, so two instances alive at once would overwrite
 * each other's settings.
 */
#include "recorder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace TovoTest {

namespace {
// The destructor unsets exactly these, so a variable written by a new setter has to be listed here
// too, or it stays set for later tests.
const char *const RecorderVariables[] = {"TOVO_RECORDER_LOG", "TOVO_RECORDER_VARS", "TOVO_RECORDER_WRITE",
                                         "TOVO_RECORDER_SLEEP_MS", "TOVO_RECORDER_EXIT"};

QByteArray fromHex(const QJsonValue &value)
{
    // Paths and arguments may hold bytes that are not valid UTF-8, which JSON text cannot carry,
    // so the log has them in hexadecimal: "6162" gives "ab".
    return QByteArray::fromHex(value.toString().toLatin1());
}
} // namespace

QStringList RecorderRecord::arguments() const
{
    QStringList args;
    for (qsizetype i = 1; i < argv.size(); ++i) {
        args << QString::fromUtf8(argv.at(i));
    }
    return args;
}

Recorder::Recorder(const QStringList &names)
    : m_oldPath(qgetenv("PATH"))
{
    if (!m_dir.isValid()) {
        return;
    }
    for (const QString &name : names) {
        program(name);
    }
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
    qputenv("TOVO_RECORDER_LOG", QFile::encodeName(logPath()));
}

Recorder::~Recorder()
{
    qputenv("PATH", m_oldPath);
    for (const char *name : RecorderVariables) {
        qunsetenv(name);
    }
}

bool Recorder::isValid() const
{
    return m_dir.isValid();
}

QString Recorder::folder() const
{
    return m_dir.path();
}

QString Recorder::program(const QString &name)
{
    const QString path = m_dir.filePath(name);
    if (!QFile::exists(path)) {
        // The links share one executable, which picks its behaviour by the name it is started
        // under.
        QFile::link(executable(), path);
    }
    return path;
}

QString Recorder::logPath() const
{
    return m_dir.filePath(QStringLiteral("recorder.log"));
}

void Recorder::setRecordedVariables(const QStringList &names)
{
    qputenv("TOVO_RECORDER_VARS", names.join(QLatin1Char(',')).toUtf8());
}

void Recorder::setWriteBytes(qint64 bytes)
{
    qputenv("TOVO_RECORDER_WRITE", QByteArray::number(bytes));
}

void Recorder::setSleepMs(int ms)
{
    // Only a value above 0 makes the program write an end line, so waiting for ended records needs
    // this set before the launch.
    qputenv("TOVO_RECORDER_SLEEP_MS", QByteArray::number(ms));
}

void Recorder::setExitCode(int code)
{
    qputenv("TOVO_RECORDER_EXIT", QByteArray::number(code));
}

QList<RecorderRecord> Recorder::records() const
{
    QFile log(logPath());
    QList<RecorderRecord> records;
    if (!log.open(QIODevice::ReadOnly)) {
        return records;
    }
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        const qint64 pid = object.value(QLatin1String("pid")).toInteger();
        if (object.value(QLatin1String("event")).toString() == QLatin1String("end")) {
            for (RecorderRecord &record : records) {
                // A terminal and the program it turns into by exec share a pid, so one end line
                // marks both: two starts with pid 50 and one end with pid 50 give two ended
                // records.
                record.ended = record.ended || record.pid == pid;
            }
            continue;
        }
        // The piece after the last newline is empty and parses to an empty object.
        if (object.isEmpty()) {
            continue;
        }
        RecorderRecord record;
        record.pid = pid;
        record.role = QString::fromUtf8(fromHex(object.value(QLatin1String("role"))));
        record.cwd = fromHex(object.value(QLatin1String("cwd")));
        for (const QJsonValue &arg : object.value(QLatin1String("argv")).toArray()) {
            record.argv << fromHex(arg);
        }
        const QJsonObject env = object.value(QLatin1String("env")).toObject();
        for (auto it = env.begin(); it != env.end(); ++it) {
            // An unset variable is logged as null and gets no entry, which tells it apart from one
            // set to nothing.
            if (!it.value().isNull()) {
                record.env.insert(it.key(), fromHex(it.value()));
            }
        }
        for (const QJsonValue &fd : object.value(QLatin1String("fds")).toArray()) {
            record.fds << fd.toInt();
        }
        records << record;
    }
    return records;
}

bool Recorder::waitForRecords(int count, int timeoutMs, bool ended) const
{
    const QDeadlineTimer deadline(timeoutMs);
    const auto enough = [&] {
        const QList<RecorderRecord> all = records();
        const auto done = std::count_if(all.cbegin(), all.cend(),
                                        [ended](const RecorderRecord &record) { return !ended || record.ended; });
        return done >= count;
    };
    while (!enough()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

void Recorder::clear()
{
    // The program creates the log again at its next start, so counts begin at zero.
    QFile::remove(logPath());
}

QString Recorder::executable()
{
    return QStringLiteral(TOVO_TEST_RECORDER);
}

} // namespace TovoTest
