#pragma once
// A QProcess that takes its command the way launchers build it: a program and its arguments as
// one list (the first entry is the program, appended to with <<), or a shell command line.
#include "mcoreaddons_export.h"
#include <QProcess>
#include <QStringList>

class MCOREADDONS_EXPORT MProcess : public QProcess
{
    Q_OBJECT
public:
    explicit MProcess(QObject *parent = nullptr);
    ~MProcess() override;

    // The program and its arguments.
    void setProgram(const QString &exe, const QStringList &args = QStringList());
    // The first entry is the program, the rest its arguments.
    void setProgram(const QStringList &argv);
    // Appends arguments; into an empty command the first becomes the program.
    MProcess &operator<<(const QString &arg);
    MProcess &operator<<(const QStringList &args);
    void clearProgram();
    // Runs the line through the system shell: "/bin/sh -c" and the line as one argument.
    void setShellCommand(const QString &cmd);

    // The program followed by its arguments; empty when none is set.
    QStringList program() const;
};
