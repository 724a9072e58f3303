#pragma once
// Opens the user's mail client (the application for "x-scheme-handler/mailto") with a new message,
// and finishes once the client has started.
//
// A Thunderbird-like client (its entry path names "thunderbird" or "dovecot") gets "-compose" and
// the fields; any other gets the mailto: URL. A field holding a single quote, which the compose
// argument cannot quote, goes the mailto: road, so no field can add another (an attachment).
//
// Errors: 100 "No mail client found" (on the next turn of the event loop), else those of the
// launcher job that starts the client.
#include "mjob.h"
#include "tovogui_export.h"
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>

class MEMailClientLauncherJobPrivate;

class TOVOGUI_EXPORT MEMailClientLauncherJob : public MJob
{
    Q_OBJECT
public:
    explicit MEMailClientLauncherJob(QObject *parent = nullptr);
    ~MEMailClientLauncherJob() override;

    // Addresses.
    void setTo(const QStringList &to);
    void setCc(const QStringList &cc);
    void setBcc(const QStringList &bcc);
    void setSubject(const QString &subject);
    void setBody(const QString &body);
    void setAttachments(const QList<QUrl> &urls);
    void setStartupId(const QByteArray &startupId);

    void start() override;

    // "-compose" and, when any field is set, the fields as one argument: "to='a,b',subject='s'".
    QStringList thunderbirdArguments() const;
    // mailto:first-to?to=...&cc=...&bcc=...&attach=...&subject=...&body=...; empty when nothing
    // is set.
    QUrl mailToUrl() const;

private:
    friend class MEMailClientLauncherJobPrivate;
    std::unique_ptr<MEMailClientLauncherJobPrivate> const d;
};
