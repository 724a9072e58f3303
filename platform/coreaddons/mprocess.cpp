/*
 * Keeps the command in QProcess's own program and arguments instead of a copy, so the list form,
 * the << operators and the shell form all edit one state. An empty QProcess program marks the
 * command as unset, which is what << and program() test.
 */
#include "mprocess.h"

MProcess::MProcess(QObject *parent)
    : QProcess(parent)
{ }

MProcess::~MProcess() = default;

void MProcess::setProgram(const QString &exe, const QStringList &args)
{
    QProcess::setProgram(exe);
    setArguments(args);
}

void MProcess::setProgram(const QStringList &argv)
{
    if (argv.isEmpty()) {
        clearProgram();
        return;
    }
    setProgram(argv.first(), argv.mid(1));
}

MProcess &MProcess::operator<<(const QString &arg)
{
    if (QProcess::program().isEmpty()) {
        QProcess::setProgram(arg);
    } else {
        setArguments(arguments() << arg);
    }
    return *this;
}

MProcess &MProcess::operator<<(const QStringList &args)
{
    if (args.isEmpty()) {
        return *this;
    }
    // The list overload takes the first entry off as the program, so {"ls", "-l"} gives ls with
    // the argument -l.
    if (QProcess::program().isEmpty()) {
        setProgram(args);
    } else {
        setArguments(arguments() + args);
    }
    return *this;
}

void MProcess::clearProgram()
{
    QProcess::setProgram(QString());
    setArguments(QStringList());
}

void MProcess::setShellCommand(const QString &cmd)
{
    setProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), cmd});
}

QStringList MProcess::program() const
{
    const QString exe = QProcess::program();
    if (exe.isEmpty()) {
        return QStringList();
    }
    return QStringList(exe) + arguments();
}
