// tovo cat, put and mimetype: a download to standard output, an upload from standard input and
// the type of a URL.
#include "command.h"

#include "errorcodes.h"
#include "mimetypefinderjob.h"
#include "storedtransferjob.h"
#include "transferjob.h"

#include <QFile>

#include <cstdio>

using namespace Example;

namespace {

int cat(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        return usage();
    }
    Tovo::TransferJob *job = Tovo::get(urlFromArgument(arguments.at(0)), Tovo::NoReload, Tovo::HideProgressInfo);
    // Raw bytes, past the text stream: a download need not be text.
    QObject::connect(job, &Tovo::TransferJob::data, job, [](Tovo::Job *, const QByteArray &bytes) {
        // The length is passed explicitly, so zero bytes inside the data are written like the
        // others.
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    });
    const int status = runJob(job);
    // The C stream may still hold the last bytes in its buffer. What arrived before an error is
    // flushed as well, and the job's status is returned after it.
    std::fflush(stdout);
    return status;
}

int put(const QStringList &arguments)
{
    QStringList rest = arguments;
    // The option counts wherever it stands and however often: "-f URL" and "URL -f" both leave
    // just the URL in the list, which is what the size test below relies on.
    const bool overwrite = rest.removeAll(QStringLiteral("-f")) > 0;
    if (rest.size() != 1) {
        return usage();
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        err() << "tovo: cannot read standard input: " << input.errorString() << Qt::endl;
        // The failure to open standard input is reported with the job error code for reading, so
        // the exit status matches what a job would give.
        return Tovo::ERR_CANNOT_READ;
    }
    Tovo::JobFlags flags = Tovo::HideProgressInfo;
    if (overwrite) {
        flags |= Tovo::Overwrite;
    }
    // The job reads from a local QFile by address, so it has to be finished before this function
    // returns; running it inside the return statement sees to that.
    return runJob(Tovo::storedPut(&input, urlFromArgument(rest.at(0)), -1, flags));
}

int mimetype(const QStringList &arguments)
{
    if (arguments.size() != 1) {
        return usage();
    }
    auto *finder = new Tovo::MimeTypeFinderJob(urlFromArgument(arguments.at(0)));
    // The type is read from the finder in the callback handed to runMJob(), not straight after the
    // job is created, when it has no result yet.
    return runMJob(finder, [finder]() { out() << finder->mimeType() << Qt::endl; });
}

} // namespace

TOVO_EXAMPLE_COMMAND("cat", "URL", cat);
TOVO_EXAMPLE_COMMAND("put", "[-f] URL  (from standard input; -f overwrites)", put);
TOVO_EXAMPLE_COMMAND("mimetype", "URL", mimetype);
