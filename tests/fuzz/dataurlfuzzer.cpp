// Data URLs of any shape through the in-process "data" worker: the header parser walks bytes by
// hand (quoted values, escapes, parameters without values).
#include "worker.h"
#include "workercommands.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {
// Volatile, so the compiler has to keep the additions and the reads of the results that feed them.
volatile size_t s_sink = 0;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Static, so the application object outlives this function and serves every later input.
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QUrl url;
    url.setScheme(QStringLiteral("data"));
    // Latin-1 maps each byte to one character, so no input is rejected or altered as bad UTF-8
    // would be.
    url.setPath(QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)));
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    // Both commands below take the URL in this serialised form.
    stream << url;

    int error = 0;
    QString errorText;
    Tovo::Worker *worker = Tovo::Worker::createWorker(QStringLiteral("data"), url, error, errorText);
    // Connected before the first send, so that nothing emitted while a command runs is missed.
    QObject::connect(worker, &Tovo::Worker::data, [](const QByteArray &bytes) { s_sink += size_t(bytes.size()); });
    QObject::connect(worker, &Tovo::Worker::metaData, [](const Tovo::MetaData &metaData) {
        for (auto it = metaData.cbegin(); it != metaData.cend(); ++it) {
            s_sink += size_t(it.key().size() + it.value().size());
        }
    });
    worker->send(Tovo::CMD_GET, payload);
    worker->send(Tovo::CMD_MIMETYPE, payload);
    worker->kill();
    return 0;
}
