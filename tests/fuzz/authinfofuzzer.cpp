// Decodes arbitrary bytes as an authentication record; whatever decodes must write and read back
// to the same bytes.
#include "authinfo.h"

#include <QDataStream>
#include <QIODevice>

#include <cstdlib>

// The empty body swallows Qt's messages, which broken input could otherwise print on each run.
static void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(dropMessages);
    return 0;
}

static QByteArray serialised(const Tovo::AuthInfo &info)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << info;
    return bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Wraps the fuzzer's buffer without copying; it stays valid until this call returns.
    const QByteArray payload = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    Tovo::AuthInfo info;
    QDataStream stream(payload);
    stream >> info;
    if (stream.status() != QDataStream::Ok) {
        // A failed read must not leave a half-filled record behind.
        if (!info.username.isEmpty() || !info.url.isEmpty())
            std::abort();
        return 0;
    }

    // The comparison starts from this rewritten form, not from the input, which may carry trailing
    // bytes that the read never touched.
    const QByteArray written = serialised(info);
    Tovo::AuthInfo again;
    QDataStream in(written);
    in >> again;
    if (in.status() != QDataStream::Ok || serialised(again) != written)
        std::abort();
    return 0;
}
