#pragma once
// Asks the user whether a program that is not trusted (a desktop file or executable without the
// execute permission) may run, and makes it trusted once allowed. Launching jobs find an instance
// among the children of their UI delegate; this base declines every program, so without a user
// interface nothing untrusted runs.
#include "tovocore_export.h"
#include <QObject>

class MJob;

namespace Tovo {
class UntrustedProgramHandlerInterfacePrivate;

class TOVOCORE_EXPORT UntrustedProgramHandlerInterface : public QObject
{
    Q_OBJECT
public:
    explicit UntrustedProgramHandlerInterface(QObject *parent = nullptr);
    ~UntrustedProgramHandlerInterface() override;

    // Asks the user; the answer comes through result(). The default answers false at once,
    // inside this call.
    virtual void showUntrustedProgramWarning(MJob *job, const QString &programName);

    // Adds the owner's execute permission. On failure returns false with the file's error text
    // in errorString.
    bool setExecuteBit(const QString &fileName, QString &errorString);
    // Makes a desktop file executable: one that does not start with "#!" first gets the
    // interpreter line "#!/usr/bin/env xdg-open" in front, written atomically. On failure the file
    // is left as it was and false comes back with the error text in errorString.
    bool makeServiceFileExecutable(const QString &fileName, QString &errorString);

Q_SIGNALS:
    void result(bool confirmed);

private:
    UntrustedProgramHandlerInterfacePrivate *const d = nullptr; // reserved
};
} // namespace Tovo
