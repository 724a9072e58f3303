#pragma once
// The recorder program (recorder/recorder.cpp) under the names a launch test starts: a
// temporary folder put first on PATH holding it as "prog", "termora", "xterm" and "mirevsu" (and
// any other name asked for), and the log it writes, read back as records.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace TovoTest {

// One start of the recorder.
struct RecorderRecord
{
    qint64 pid = 0;
    QString role; // the name it was started under
    QByteArray cwd;
    QList<QByteArray> argv; // argv[0] included, byte for byte
    QMap<QString, QByteArray> env; // the asked variables that were set
    QList<int> fds; // descriptors open at its start
    bool ended = false; // it slept and then wrote its end

    // The arguments after argv[0], as UTF-8.
    QStringList arguments() const;
};

class Recorder
{
public:
    explicit Recorder(const QStringList &names = {QStringLiteral("prog"), QStringLiteral("termora"),
                                                  QStringLiteral("xterm"), QStringLiteral("mirevsu")});
    // Restores PATH and the recorder's variables.
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    bool isValid() const;
    // The folder first on PATH.
    QString folder() const;
    // The recorder under that name in the folder (added when missing).
    QString program(const QString &name);
    QString logPath() const;

    // Variables the recorder reads, set in this process (so its children inherit them):
    // which variables to record, bytes to write to standard output, how long to sleep, the
    // exit code. Each is unset again by the destructor.
    void setRecordedVariables(const QStringList &names);
    void setWriteBytes(qint64 bytes);
    void setSleepMs(int ms);
    void setExitCode(int code);

    // Every start so far, in the order written; a start that ended carries ended.
    QList<RecorderRecord> records() const;
    // Turns the event loop until `count` starts are written (and, with ended, ended); false
    // after the time-out.
    bool waitForRecords(int count, int timeoutMs = 20000, bool ended = false) const;
    void clear();

    // The recorder program itself.
    static QString executable();

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

} // namespace TovoTest
