/*
 * Hands a message to the user's preferred mail program by one of two routes. A program known by
 * its desktop entry's path gets the fields as a single compose argument; other programs, and
 * messages that the argument cannot quote, go through a mailto URL. The setters only store values
 * that start() reads, so they must be called before it. The launcher job that start() creates is a
 * child of this job, and its result ends this one.
 */
#include "memailclientlauncherjob.h"
#include "applicationlauncherjob.h"
#include "commandlauncherjob.h"
#include "desktopexecparser.h"
#include "mapplicationtrader.h"
#include "mlocalizedstring.h"

#include <QUrlQuery>

#include <algorithm>

class MEMailClientLauncherJobPrivate
{
public:
    // The fields as the compose argument writes them, in its order.
    QList<QPair<QLatin1String, QString>> composeFields() const
    {
        // Both the quoting check and the compose argument are built from this list, so what is
        // checked is what is sent. Empty values are left out, and lists become one value joined by
        // commas.
        QList<QPair<QLatin1String, QString>> fields;
        const auto add = [&fields](const char *name, const QString &value) {
            if (!value.isEmpty()) {
                // QLatin1String keeps only the pointer, so the name must outlive the returned
                // list; the string literals below do.
                fields.append({QLatin1String(name), value});
            }
        };
        add("to", to.join(QLatin1Char(',')));
        add("cc", cc.join(QLatin1Char(',')));
        add("bcc", bcc.join(QLatin1Char(',')));
        add("attachment", QUrl::toStringList(attachments).join(QLatin1Char(',')));
        add("subject", subject);
        add("body", body);
        return fields;
    }

    // A quote would end the field's quoting early and let the rest of it pass for more fields.
    bool composeFieldsQuotable() const
    {
        const auto fields = composeFields();
        return std::all_of(fields.cbegin(), fields.cend(),
                           [](const QPair<QLatin1String, QString> &field) { return !field.second.contains('\''); });
    }

    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString body;
    QList<QUrl> attachments;
    QByteArray startupId;
};

MEMailClientLauncherJob::MEMailClientLauncherJob(QObject *parent)
    : MJob(parent),
      d(new MEMailClientLauncherJobPrivate)
{ }

MEMailClientLauncherJob::~MEMailClientLauncherJob() = default;

void MEMailClientLauncherJob::setTo(const QStringList &to)
{
    d->to = to;
}

void MEMailClientLauncherJob::setCc(const QStringList &cc)
{
    d->cc = cc;
}

void MEMailClientLauncherJob::setBcc(const QStringList &bcc)
{
    d->bcc = bcc;
}

void MEMailClientLauncherJob::setSubject(const QString &subject)
{
    d->subject = subject;
}

void MEMailClientLauncherJob::setBody(const QString &body)
{
    d->body = body;
}

void MEMailClientLauncherJob::setAttachments(const QList<QUrl> &urls)
{
    d->attachments = urls;
}

void MEMailClientLauncherJob::setStartupId(const QByteArray &startupId)
{
    d->startupId = startupId;
}

void MEMailClientLauncherJob::start()
{
    const MService::Ptr service = MApplicationTrader::preferredService(QStringLiteral("x-scheme-handler/mailto"));
    if (!service) {
        setError(UserDefinedError);
        setErrorText(i18n("No mail client found"));
        // Queued, so that start() returns before the result is emitted, and a caller may still
        // connect to it after the call.
        QMetaObject::invokeMethod(this, &MEMailClientLauncherJob::emitResult, Qt::QueuedConnection);
        return;
    }
    const QString entryPath = service->entryPath().toLower();
    const bool composes =
        entryPath.contains(QLatin1String("thunderbird")) || entryPath.contains(QLatin1String("dovecot"));
    MJob *job = nullptr;
    // A single apostrophe, as in the subject "It's done", sends the whole message through the
    // mailto route instead.
    if (composes && d->composeFieldsQuotable()) {
        auto *command = new Tovo::CommandLauncherJob(Tovo::DesktopExecParser::executableName(service->exec()),
                                                     thunderbirdArguments(), this);
        command->setStartupId(d->startupId);
        job = command;
    } else {
        auto *launcher = new Tovo::ApplicationLauncherJob(service, this);
        launcher->setUrls({mailToUrl()});
        launcher->setStartupId(d->startupId);
        job = launcher;
    }
    // Connected before the launcher starts, so that a result emitted during its start() is not
    // missed. Its error is copied first because emitResult() makes this job's error visible to
    // listeners.
    connect(job, &MJob::result, this, [this, job] {
        if (job->error()) {
            setError(job->error());
            setErrorText(job->errorText());
        }
        emitResult();
    });
    job->start();
}

QStringList MEMailClientLauncherJob::thunderbirdArguments() const
{
    QString compose;
    for (const auto &[name, value] : d->composeFields()) {
        // Values go in as they are, so the caller must have checked composeFieldsQuotable(). The
        // quotes are meant for the mail program: no shell runs in between to strip them.
        compose += QLatin1Char(',') + name + QLatin1String("='") + value + QLatin1Char('\'');
    }
    QStringList arguments{QStringLiteral("-compose")};
    if (!compose.isEmpty()) {
        // Each field was written with a comma before it, and the first one is dropped here.
        // Recipients a and b with the subject Hi give to='a,b',subject='Hi'.
        arguments << compose.mid(1);
    }
    return arguments;
}

QUrl MEMailClientLauncherJob::mailToUrl() const
{
    QUrl url;
    if (!d->to.isEmpty()) {
        // The first recipient is the URL's path and the others follow as "to" items. Decoded mode
        // takes a percent sign in the address literally.
        url.setPath(d->to.constFirst(), QUrl::DecodedMode);
    }
    QUrlQuery query;
    // Encoded first: the query takes "%xx" in a value as an encoding, which would change a value
    // that holds one.
    const auto add = [&query](const QString &key, const QString &value) {
        // A body "a&b" goes in as "a%26b", so the ampersand does not begin another item, and
        // "50%20" goes in as "50%2520", so it is read back unchanged.
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    // Starts at 1, as entry 0 is already the path.
    for (qsizetype i = 1; i < d->to.size(); ++i) {
        add(QStringLiteral("to"), d->to.at(i));
    }
    for (const QString &cc : std::as_const(d->cc)) {
        add(QStringLiteral("cc"), cc);
    }
    for (const QString &bcc : std::as_const(d->bcc)) {
        add(QStringLiteral("bcc"), bcc);
    }
    for (const QUrl &attachment : std::as_const(d->attachments)) {
        add(QStringLiteral("attach"), attachment.toString());
    }
    if (!d->subject.isEmpty()) {
        add(QStringLiteral("subject"), d->subject);
    }
    if (!d->body.isEmpty()) {
        add(QStringLiteral("body"), d->body);
    }
    url.setQuery(query);
    // With no field set the URL stays empty, without even a scheme. Copies alone are enough for a
    // mailto URL with an empty path.
    if (!url.path().isEmpty() || url.hasQuery()) {
        url.setScheme(QStringLiteral("mailto"));
    }
    return url;
}
