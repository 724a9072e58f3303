// Messages from a broken or hostile worker into a worker handle: every payload the handle
// decodes, one frame after the other, until the handle drops the worker.
//
// Input: frames back to back, each one byte message id, a 16-bit big-endian payload length and
// the payload (cut short at the end of the input). Host lookups (112) are skipped: they would
// send the fuzzer's names to the system resolver.
#include "udsentry.h"
#include "worker.h"
#include "workercommands.h"
#include "workerinterface_p.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {
// Lets the fuzzer hand frames to the handle's dispatcher as the connection would.
class FuzzedWorker : public Tovo::Worker
{
public:
    FuzzedWorker()
        : Tovo::Worker(QStringLiteral("fuzz"))
    { }
    bool feed(int cmd, const QByteArray &payload) { return dispatch(cmd, payload); }
};

// Touch everything a job would read from the signals, so that the sanitizers see it.
volatile size_t s_sink = 0;

void consume(FuzzedWorker *worker)
{
    QObject::connect(worker, &Tovo::Worker::listEntries, [](const Tovo::UDSEntryList &entries) {
        for (const Tovo::UDSEntry &entry : entries) {
            s_sink += size_t(entry.stringValue(Tovo::UDSEntry::UDS_NAME).size() + entry.count());
        }
    });
    QObject::connect(worker, &Tovo::Worker::statEntry, [](const Tovo::UDSEntry &entry) {
        const QList<uint> fields = entry.fields();
        for (uint field : fields) {
            s_sink += (field & Tovo::UDSEntry::UDS_STRING) ? size_t(entry.stringValue(field).size())
                                                           : size_t(entry.numberValue(field));
        }
    });
    QObject::connect(worker, &Tovo::Worker::metaData, [](const Tovo::MetaData &metaData) {
        for (auto it = metaData.cbegin(); it != metaData.cend(); ++it) {
            s_sink += size_t(it.key().size() + it.value().size());
        }
    });
    QObject::connect(worker, &Tovo::Worker::error,
                     [](int code, const QString &text) { s_sink += size_t(code) + size_t(text.size()); });
    QObject::connect(worker, &Tovo::Worker::redirection,
                     [](const QUrl &url) { s_sink += size_t(url.toString().size()); });
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Questions are answered by the handle itself: the user-notification handler would queue
    // them for an event loop that never runs here.
    Tovo::setWorkerQuestionRelays(nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto *worker = new FuzzedWorker;
    consume(worker);
    size_t pos = 0;
    while (pos + 3 <= size) {
        const int cmd = data[pos];
        const size_t length = (size_t(data[pos + 1]) << 8) | data[pos + 2];
        pos += 3;
        const size_t available = qMin(length, size - pos);
        const QByteArray payload(reinterpret_cast<const char *>(data + pos), qsizetype(available));
        pos += available;
        if (cmd == Tovo::MSG_HOST_LOOKUP) {
            continue;
        }
        if (!worker->feed(cmd, payload)) {
            break;
        }
    }
    worker->deref();
    return 0;
}
