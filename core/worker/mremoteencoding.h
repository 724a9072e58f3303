#pragma once
// Converts file names between text and the bytes a remote server uses.
#include "tovocore_export.h"
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>

class MRemoteEncodingPrivate;

// File names of one named character encoding. Every conversion is checked by converting the
// result back; a name the encoding cannot represent exactly is converted as Latin-1 instead.
class TOVOCORE_EXPORT MRemoteEncoding
{
public:
    // An encoding Qt does not know (or an empty name) falls back to UTF-8.
    explicit MRemoteEncoding(const char *name = nullptr);
    virtual ~MRemoteEncoding();

    QString decode(const QByteArray &name) const;
    QByteArray encode(const QString &name) const;
    // The URL's path.
    QByteArray encode(const QUrl &url) const;
    // The URL's folder: its path without the file name; with ignoreTrailingSlash a path
    // ending in "/" names a folder whose parent is taken.
    QByteArray directory(const QUrl &url, bool ignoreTrailingSlash = true) const;
    QByteArray fileName(const QUrl &url) const;

    // The name of the encoding in use.
    const char *encoding() const;
    void setEncoding(const char *name);

protected:
    virtual void virtual_hook(int id, void *data);

private:
    Q_DISABLE_COPY(MRemoteEncoding)
    std::unique_ptr<MRemoteEncodingPrivate> const d;
};
