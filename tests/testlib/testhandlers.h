#pragma once
// Interaction handlers for launch and open tests: each answers its question as told, at once
// (inside the call) or on a later turn, and writes down what it was asked. Made children of an
// MJobUiDelegate, they are what a job finds there.
#include "mjob.h"
#include "mservice.h"
#include "openorexecutefileinterface.h"
#include "openwithhandlerinterface.h"
#include "untrustedprogramhandlerinterface.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

namespace TovoTest {

class OpenWithHandler : public Tovo::OpenWithHandlerInterface
{
    Q_OBJECT
public:
    enum Answer { Select, Cancel, Handled };
    using Tovo::OpenWithHandlerInterface::OpenWithHandlerInterface;

    void promptUserForApplication(MJob *job, const QList<QUrl> &urls, const QString &mimeType) override;

    Answer answer = Select;
    bool later = false;
    MService::Ptr chosen; // what Select answers
    int prompts = 0;
    QPointer<MJob> askedJob;
    QList<QUrl> askedUrls;
    QString askedMimeType;
};

class UntrustedHandler : public Tovo::UntrustedProgramHandlerInterface
{
    Q_OBJECT
public:
    using Tovo::UntrustedProgramHandlerInterface::UntrustedProgramHandlerInterface;

    void showUntrustedProgramWarning(MJob *job, const QString &programName) override;

    bool allow = false;
    // Runs before the answer, as though the user took a while.
    std::function<void()> beforeAnswer;
    int prompts = 0;
    QString askedName;
};

class OpenOrExecuteHandler : public Tovo::OpenOrExecuteFileInterface
{
    Q_OBJECT
public:
    enum Answer { Execute, Open, Cancel };
    using Tovo::OpenOrExecuteFileInterface::OpenOrExecuteFileInterface;

    void promptUserOpenOrExecute(MJob *job, const QString &mimeType) override;

    Answer answer = Execute;
    bool later = false;
    int prompts = 0;
    QString askedMimeType;
};

// Sets a key of group "Action Restrictions" of the application's configuration, such as
// "run_desktop_files", "shell_access" or "action/openwith".
void setActionRestriction(const QString &key, bool allowed);

} // namespace TovoTest
