#pragma once
// Protocol settings: the time-outs and transfer settings of "tovoslaverc", and per-URL answers
// about the URL's protocol. Every function may be called from any thread.
#include "mprotocolinfo.h"
#include "tovocore_export.h"
#include <QString>
#include <QStringList>
#include <QUrl>

class TOVOCORE_EXPORT MProtocolManager
{
public:
    // Seconds, never below 2.
    static int readTimeout();
    static int connectTimeout();
    static int proxyConnectTimeout();
    static int responseTimeout();
    // Whether workers mark files being written as partial.
    static bool markPartial();
    // The size below which a partial file is not kept after a failure.
    static int minimumKeepSize();
    static bool autoResume();

    // For a URL that is not valid, or whose protocol no plug-in declares: IoNone, false, empty, and
    // true for supportsPermissions.
    static MProtocolInfo::IoType inputType(const QUrl &url);
    static MProtocolInfo::IoType outputType(const QUrl &url);
    static bool isSourceProtocol(const QUrl &url);
    static bool supportsListing(const QUrl &url);
    static QStringList listing(const QUrl &url);
    static bool supportsReading(const QUrl &url);
    static bool supportsWriting(const QUrl &url);
    static bool supportsMakeDir(const QUrl &url);
    static bool supportsDeleting(const QUrl &url);
    static bool supportsLinking(const QUrl &url);
    static bool supportsMoving(const QUrl &url);
    static bool supportsOpening(const QUrl &url);
    static bool supportsTruncating(const QUrl &url);
    static bool canCopyFromFile(const QUrl &url);
    static bool canCopyToFile(const QUrl &url);
    static bool canRenameFromFile(const QUrl &url);
    static bool canRenameToFile(const QUrl &url);
    static bool canDeleteRecursive(const QUrl &url);
    static bool supportsPermissions(const QUrl &url);
    static MProtocolInfo::CopyNameSource fileNameUsedForCopying(const QUrl &url);
    static QString defaultMimetype(const QUrl &url);

    // The "Charset" configured for the URL's host in the calling thread's worker configuration.
    static QString charsetFor(const QUrl &url);
    // The protocol that opens archives of the MIME type, or an empty string.
    static QString protocolForArchiveMimetype(const QString &mimeType);
    // Re-reads "tovoslaverc" and resets the calling thread's worker configuration.
    static void reparseConfiguration();

private:
    MProtocolManager() = delete;
};
