#pragma once
// Opens one URL the way that suits it: web URLs in the user's browser, URL schemes in their
// handler, and anything else, once its MIME type is known, as a desktop file, as an executable or
// script, or in the application preferred for the type, asking the user when nothing else
// applies. The launcher jobs it starts are its sub-jobs; it ends with their result.
//
// What runs is what the user allows: desktop files, scripts and executables run only with
// setRunExecutables() or the user's answer to the open-or-execute question, programs without the
// execute permission only once the user trusts them, and the target of a Link desktop file that
// is not trusted itself never runs without the question. Links are followed 20 times at most.
//
// The questions go to the handlers among the direct children of the job's UI delegate
// (Tovo::OpenOrExecuteFileInterface, Tovo::UntrustedProgramHandlerInterface,
// Tovo::OpenWithHandlerInterface). Errors: 105 malformed URL, 115 not authorised, 100 with a text
// for the job's own refusals, 1 when the user cancelled or declined, else the MIME-type finder's
// or the launcher's.
#include "mcompositejob.h"
#include "tovogui_export.h"
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

// For tests: take the browser from "BrowserApplication", never from the scheme handlers.
TOVOGUI_EXPORT extern bool openurljob_force_use_browserapp_mirevglobals;

namespace Tovo {
class OpenUrlJobPrivate;

class TOVOGUI_EXPORT OpenUrlJob : public MCompositeJob
{
    Q_OBJECT
public:
    explicit OpenUrlJob(const QUrl &url, QObject *parent = nullptr);
    // The MIME type is known: no search for it.
    OpenUrlJob(const QUrl &url, const QString &mimeType, QObject *parent = nullptr);
    ~OpenUrlJob() override;

    // To be called before start().
    // The URL is a temporary file, deleted once the application has ended.
    void setDeleteTemporaryFile(bool enable);
    void setSuggestedFileName(const QString &suggestedFileName);
    void setStartupId(const QByteArray &startupId);
    // Desktop files, scripts and executables run rather than open as documents. Off by default.
    void setRunExecutables(bool allow);
    // Asks the user whether to run or open them instead. Off by default.
    void setShowOpenOrExecuteDialog(bool enable);
    // Web URLs go to the browser, and in a sandbox everything to the platform. On by default.
    void setEnableExternalBrowser(bool enable);
    void setFollowRedirections(bool enable);

    void start() override;

    // A local file of a binary or script type that has the execute permission.
    static bool isExecutableFile(const QUrl &url, const QString &mimeType);

Q_SIGNALS:
    // The type is known and nothing has been opened yet; a receiver may kill the job here.
    void mimeTypeFound(const QString &mimeType);

protected:
    bool doKill() override;

protected Q_SLOTS:
    void slotResult(MJob *job) override;

private:
    friend class OpenUrlJobPrivate;
    std::unique_ptr<OpenUrlJobPrivate> const d;
};

} // namespace Tovo
