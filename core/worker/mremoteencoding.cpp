/*
 * Keeps a decoder and an encoder for one named encoding and checks each conversion by running it
 * back through the other. The URL methods first pick a part of the fully decoded path and then
 * pass it to encode(), so the check and the Latin-1 fallback apply to them too.
 */
#include "mremoteencoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

// Converters carry state and change even in const methods, so one object must not convert in two
// threads at once.
class MRemoteEncodingPrivate
{
public:
    QStringDecoder decoder;
    QStringEncoder encoder;
};

MRemoteEncoding::MRemoteEncoding(const char *name)
    : d(new MRemoteEncodingPrivate)
{
    setEncoding(name);
}

MRemoteEncoding::~MRemoteEncoding() = default;

void MRemoteEncoding::setEncoding(const char *name)
{
    const char *const requested = name ? name : "";
    d->decoder = QStringDecoder(requested);
    if (!d->decoder.isValid()) {
        d->decoder = QStringDecoder(QStringConverter::Utf8);
    }
    d->encoder = QStringEncoder(requested);
    if (!d->encoder.isValid()) {
        d->encoder = QStringEncoder(QStringConverter::Utf8);
    }
}

const char *MRemoteEncoding::encoding() const
{
    // After a fallback this is the UTF-8 name, not the requested one.
    return d->decoder.name();
}

// Each name is converted on its own: a converter keeps the tail of an incomplete sequence
// for the next call, which would otherwise leak from one name into the next.
QString MRemoteEncoding::decode(const QByteArray &name) const
{
    d->decoder.resetState();
    const QString result = d->decoder.decode(name);
    d->decoder.resetState();
    d->encoder.resetState();
    const QByteArray back = d->encoder.encode(result);
    d->encoder.resetState();
    // In UTF-8 the single byte E9 decodes to a replacement character, which encodes as EF BF BD;
    // the mismatch selects Latin-1, where every byte maps to one character.
    if (back != name) {
        return QString::fromLatin1(name);
    }
    return result;
}

QByteArray MRemoteEncoding::encode(const QString &name) const
{
    d->encoder.resetState();
    const QByteArray result = d->encoder.encode(name);
    d->encoder.resetState();
    d->decoder.resetState();
    const QString back = d->decoder.decode(result);
    d->decoder.resetState();
    if (back != name) {
        return name.toLatin1();
    }
    return result;
}

QByteArray MRemoteEncoding::encode(const QUrl &url) const
{
    return encode(url.path(QUrl::FullyDecoded));
}

QByteArray MRemoteEncoding::directory(const QUrl &url, bool ignoreTrailingSlash) const
{
    QUrl dirUrl(url);
    // With /a/b/ the slash is stripped first and the result is /a/; without the flag it stays
    // /a/b/. A path /a/b gives /a/ either way.
    if (ignoreTrailingSlash && dirUrl.path(QUrl::FullyDecoded).endsWith(QLatin1Char('/'))) {
        dirUrl = dirUrl.adjusted(QUrl::StripTrailingSlash);
    }
    return encode(dirUrl.adjusted(QUrl::RemoveFilename).path(QUrl::FullyDecoded));
}

QByteArray MRemoteEncoding::fileName(const QUrl &url) const
{
    return encode(url.fileName(QUrl::FullyDecoded));
}

void MRemoteEncoding::virtual_hook(int id, void *data)
{
    Q_UNUSED(id)
    Q_UNUSED(data)
}
