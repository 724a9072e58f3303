/*
 * Splits the percent-decoded path of a URL into media type, attributes and payload, and reports
 * them through the signals of the worker. get() decodes the whole payload in memory and emits
 * type, size, metadata and data during the call, while the finished signal waits in the DataWorker
 * queue. mimetype() uses the same parser but stops it after the media type. A malformed header
 * raises no error: the parser keeps its defaults for whatever it did not find.
 */
#include "dataprotocol_p.h"

#include <QStringDecoder>

#include <cstring>

namespace Tovo {

namespace {

MetaData defaultAttributes()
{
    MetaData attributes;
    attributes.insert(QStringLiteral("charset"), QStringLiteral("us-ascii"));
    return attributes;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The first position at or after `from` that holds one of the stop characters, or the end.
int find(const QByteArray &bytes, int from, const char *stops)
{
    for (int i = from; i < bytes.size(); ++i) {
        // strlen leaves out the terminating null, so a zero byte decoded from %00 is not taken for
        // a stop character.
        if (std::memchr(stops, bytes.at(i), std::strlen(stops))) {
            return i;
        }
    }
    return bytes.size();
}

// The parsed header of a data URL: "data:[<media type>][;name=value]*[;base64],<data>".
struct DataHeader
{
    QString mimeType = QStringLiteral("text/plain");
    MetaData attributes = defaultAttributes();
    bool isBase64 = false;
    QByteArray url; // the percent-decoded path
    int dataOffset = 0;
};

QString latin1Trimmed(const QByteArray &bytes, int from, int to)
{
    return QString::fromLatin1(bytes.constData() + from, to - from).trimmed();
}

// For "image/png;base64,AAAA" the first stop is the semicolon at 9, the name runs from 10 to 16,
// and the comma there puts dataOffset at 17. With mimeOnly the offset stays at the first stop and
// the attributes keep their defaults.
DataHeader parseDataHeader(const QUrl &url, bool mimeOnly)
{
    DataHeader header;
    // Decoding from the fully encoded form yields the raw bytes, so that %FF stays one byte
    // whatever the charset.
    header.url = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QByteArray &raw = header.url;
    const int end = raw.size();
    if (end == 0) {
        return header;
    }

    int pos = find(raw, 0, ",;");
    const QString mimeType = latin1Trimmed(raw, 0, pos);
    // An empty type, as in ",abc", leaves text/plain in place.
    if (!mimeType.isEmpty()) {
        header.mimeType = mimeType;
    }
    header.dataOffset = pos;
    if (mimeOnly || pos == end) {
        return header;
    }
    if (raw.at(pos++) == ',') {
        header.dataOffset = pos;
        return header;
    }

    bool dataFollows = false;
    while (!dataFollows && pos < end) {
        const int nameEnd = find(raw, pos, ",;=");
        const QString name = latin1Trimmed(raw, pos, nameEnd);
        pos = nameEnd;
        if (pos < end && raw.at(pos) == '=') {
            ++pos;
            while (pos < end && isBlank(raw.at(pos))) {
                ++pos;
            }
            if (pos == end) {
                break; // "name=" at the very end: nothing to store
            }
            QString value;
            if (raw.at(pos) == '"') {
                ++pos;
                QByteArray quoted;
                while (pos < end && raw.at(pos) != '"') {
                    // A backslash makes the next byte literal, so an escaped quote does not end
                    // the value; a backslash that is the very last byte is kept itself.
                    if (raw.at(pos) == '\\' && pos + 1 < end) {
                        ++pos;
                    }
                    quoted += raw.at(pos++);
                }
                if (pos < end) {
                    ++pos; // the closing quote
                }
                while (pos < end && isBlank(raw.at(pos))) {
                    ++pos;
                }
                value = QString::fromLatin1(quoted);
            } else {
                const int valueEnd = find(raw, pos, ",;");
                value = latin1Trimmed(raw, pos, valueEnd);
                pos = valueEnd;
            }
            // Lower-case names let "Charset" replace the default entry and be found by get().
            header.attributes.insert(name.toLower(), value);
        } else if (name == QLatin1String("base64")) {
            header.isBase64 = true;
        }
        if (pos < end && raw.at(pos) == ',') {
            dataFollows = true;
        }
        ++pos;
    }
    // Without a comma the step above can leave pos one past the end; the clamp then gives an empty
    // payload.
    header.dataOffset = qMin(pos, end);
    return header;
}
} // namespace

DataProtocol::DataProtocol() = default;
DataProtocol::~DataProtocol() = default;

void DataProtocol::get(const QUrl &url)
{
    // Slots run during the emits below, so the call holds a reference of its own until its last
    // statement.
    ref();
    DataHeader header = parseDataHeader(url, false);
    const QByteArray encoded = header.url.mid(header.dataOffset);

    QByteArray output;
    if (header.isBase64) {
        output = QByteArray::fromBase64(encoded);
    } else {
        const QString charset = header.attributes.value(QStringLiteral("charset"));
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) {
            output = QString(decoder(encoded)).toUtf8();
            // The bytes are UTF-8 now; say so unless they did not change (plain ASCII stays true
            // to its declared charset).
            if (output != encoded) {
                header.attributes.insert(QStringLiteral("charset"), QStringLiteral("utf-8"));
            }
        } else {
            // An unknown charset is no error: the bytes go out unchanged under the declared name.
            output = encoded;
        }
    }

    Q_EMIT mimeType(header.mimeType);
    Q_EMIT totalSize(filesize_t(output.size()));
    setAllMetaData(header.attributes);
    sendMetaData();
    // Emitted directly, so unlike the end marker below it goes out even while the worker is
    // suspended.
    Q_EMIT data(output);
    // Then the end of the data (held back while suspended), and finished once the command call
    // has returned.
    sendData(QByteArray());
    queueFinished();
    deref();
}

void DataProtocol::mimetype(const QUrl &url)
{
    ref();
    const DataHeader header = parseDataHeader(url, true);
    Q_EMIT mimeType(header.mimeType);
    queueFinished();
    deref();
}
} // namespace Tovo

#include "moc_dataprotocol_p.cpp"
