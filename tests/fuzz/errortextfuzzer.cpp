// A worker's error message (code and text, as they arrive on the wire) turned into the short
// message and the detailed description: never a crash, and a password in a URL of the text never
// reaches the result.
#include "errorcodes.h"
#include "errordetail.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <cstdlib>
#include <cstring>

static void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(dropMessages);
    // No plug-in folders: protocol classes are looked up, but nothing is loaded.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setLibraryPaths({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < sizeof(qint32)) {
        return 0;
    }
    qint32 code;
    std::memcpy(&code, data, sizeof(code));
    // Mostly codes near the table, now and then anything.
    if (code & 0x40000000) {
        code = 95 + (code & 0x7f);
    }
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data) + sizeof(code), qsizetype(size - sizeof(code)));
    const QString marker = QStringLiteral("Zq9secretZq9");
    if (text.contains(marker)) {
        return 0; // the input itself names the password; nothing to tell
    }
    const QString withPassword = text + QStringLiteral(" ftp://user:") + marker + QStringLiteral("@host/");

    const QString message = Tovo::buildErrorString(code, withPassword);
    if (message.contains(marker)) {
        std::abort();
    }

    const QUrl url(text);
    const QByteArray detail = Tovo::rawErrorDetail(code, withPassword, url.isValid() ? &url : nullptr);
    QDataStream stream(detail);
    QString errorName, techName, description;
    QStringList causes, solutions;
    stream >> errorName >> techName >> description >> causes >> solutions;
    if (stream.status() != QDataStream::Ok || description.contains(marker) || errorName.contains(marker)) {
        std::abort();
    }
    return 0;
}
