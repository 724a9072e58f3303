// The "tovotest" worker: a scriptable worker for tests of the engine, the worker handle, the
// scheduler and jobs. It runs in a worker thread (through its factory) or in tovoworker.
//
// What it does is written in the URL: the first path segment names the action, the query gives
// its parameters. Every command (get, put, stat, listDir, mkdir, del, special, ...) runs the
// action of its URL; for CMD_SPECIAL the payload is a QDataStream-serialised QUrl. An unknown
// action fails with ERR_UNSUPPORTED_ACTION.
//
//   tovotest:/ok                        finish at once
//   tovotest:/fail?code=N&text=T        fail with error N (default 151, ERR_UNKNOWN) and text T
//                                       (default: the URL)
//   tovotest:/list?count=N&names=A,B&dot=0|1&fail=N&delay=MS&batch=1
//                                       N entries "file0" ... "file<N-1>" (regular files, size =
//                                       their index, access 0644), after "." (a folder) unless
//                                       dot=0; names= gives the names instead, comma separated and
//                                       each percent-encoded, so "names=a,..,,x%2Fy,a" lists a,
//                                       "..", an empty name, "x/y" and a again; fail=N sends the
//                                       entries and then fails with error N; delay=MS sleeps
//                                       before each entry; batch=1 sends them with one
//                                       listEntries() instead of listEntry(); at most 100000
//                                       entries and 1000 ms of delay
//   tovotest:/data?size=N&chunk=C&mime=T&range=ignore&failat=F
//                                       MIME type T (default application/octet-stream), total
//                                       size N, then N bytes (byte i is i % 251) in chunks of C
//                                       (default 65536), then the empty end chunk. A metadata
//                                       "range-start" O with 0 < O <= N is honoured: canResume(),
//                                       then only the bytes from O (processed sizes count from
//                                       O), unless range=ignore. failat=F fails with 128
//                                       (ERR_CANNOT_READ) once F bytes are sent
//   tovotest:/sink?offer=O&failafter=F&checksum=0
//                                       for CMD_PUT: canResume(O) when O > 0, then reads the
//                                       data to its end and finishes with "received" = the
//                                       byte count, "checksum" = their MD5 in hex (none with
//                                       checksum=0) and "resumed" = the resume answer
//                                       ("true"/"false"); failafter=F fails with 129
//                                       (ERR_CANNOT_WRITE) once F bytes are read
//   tovotest:/progress?total=N&step=S&delay=MS
//                                       total size N, then processed sizes S, 2S, ... up to N,
//                                       sleeping MS between them
//   tovotest:/ask?what=Q...             asks the application one question and finishes with the
//                                       answer in the outgoing metadata "answer":
//       what=messagebox&type=T&text=X   messageBox(); the button code (type default 1; a T that
//                                       names no box type is ERR_MALFORMED_URL)
//       what=ssl                        sslError() with {"host": "tovotest"}; the answer code
//       what=resume&offset=O            canResume(O); "true" or "false"
//       what=privilege&times=K          requestPrivilegeOperation("tovotest details") K times
//                                       (default 1, at most 100); the last status
//       what=host&name=H                lookupHost(H) and waitForHostInfo(); the error code, and
//                                       "addresses" = the addresses, comma separated
//       what=mimetype&type=T            mimeType(T), which waits for CMD_NONE; T
//       what=data                       dataReq()/readData() until the end of the data; the
//                                       number of bytes, and "checksum" = their MD5 in hex
//       what=password                   openPasswordDialog(); its return value
//   tovotest:/echo?keys=K1,K2           finishes with metaData(K) of each key in the outgoing
//                                       metadata, plus "readTimeout" and "connectTimeout"
//   tovotest:/stat?type=file|dir|link&size=N&access=OCTAL
//                                       one stat entry named after the last path segment, with
//                                       UDS_ACCESS only when access is given
//   tovotest:/stall?ms=M                blocks M ms (default: until killed), then finishes
//   tovotest:/crash                     a worker process dies at once (SIGKILL); a worker thread
//                                       drops its connection and leaves its loop, because a
//                                       thread must never take the application down
//   tovotest:/exit                      exit(): a process ends with status 255, a thread stops
//   tovotest:/timed?seconds=S           arms the timed special command with the URL
//                                       tovotest:/info?text=timed and finishes; S below 0 disarms
//   tovotest:/info?text=T               infoMessage(T) and warning(T), then finish
//   tovotest:/redirect?to=URL&permanent=1
//                                       redirection(URL), then finish; permanent=1 also sets the
//                                       outgoing metadata "permanent-redirect" = "true"
//   tovotest:/tree[/PATH]?.=ENTRIES&PATH=ENTRIES&fail=PATH,...
//                                       lists folder PATH of a tree written in the query: the
//                                       item named PATH ("." for the top) holds the folder's
//                                       entries, comma separated, each
//                                       TYPE:NAME[:DISPLAY[:URL[:KEY=N...]]] with TYPE f (file),
//                                       d (folder) or l (link to a folder); all three
//                                       percent-encoded, so they may hold ",", ":", "/" or NUL; a
//                                       DISPLAY gives a UDS_DISPLAY_NAME, a URL the UDS_URL of
//                                       that tree path ("." for the top). The fields after URL
//                                       give numbers: size= (UDS_SIZE), dev= (UDS_DEVICE_ID), ino=
//                                       (UDS_INODE), all decimal, and access= (UDS_ACCESS, octal);
//                                       an entry has no such field unless given. "." and ".."
//                                       come first, plain folders unless the query lists entries
//                                       of those names. A folder named in fail= fails with 117
//                                       (ERR_CANNOT_ENTER_FOLDER) after its entries, which the
//                                       engine then drops
//   tovotest:/tree[/PATH]?fixture=FILE
//                                       the tree kept in the existing JSON file FILE (its name
//                                       ends in ".tovotree.json"), which every command
//                                       of every worker instance reads and writes (under the lock
//                                       file FILE.lock): stat, list, mkdir, del ("recurse" =
//                                       "true" empties a folder), rename, copy, symlink, get,
//                                       put, chmod, mtime (set time) and space (free space). The
//                                       file holds {"root": NODE, "errors": [...], "log": [...],
//                                       "space": {"total": T, "available": A}}; without "space"
//                                       the free space is unknown (ERR_UNSUPPORTED_ACTION). A NODE
//                                       is {"type": "file"|"dir"|"link", "children": {NAME: NODE},
//                                       "size", "mtime", "ctime", "access" (none unless given),
//                                       "target" (a link's UDS_LINK_DEST; "tree:PATH" also makes a
//                                       list of the link list PATH), "shownAs": "dir" (a link
//                                       typed as a folder), "display" (UDS_DISPLAY_NAME), "name"
//                                       (a UDS_NAME other than its key) and "url" (UDS_URL;
//                                       "tree:PATH" is that path of this tree)}. An error
//                                       {"path": PATH, "command": C or "*", "code": N, "text": T}
//                                       makes command C on PATH ("." for the top) fail; with
//                                       "crash": true the worker dies instead. Every command
//                                       appends "C PATH" ("rename A -> B", "copy A -> B") to "log"
//   any URL with chmodlog=FILE          CMD_CHMOD appends "PATH MODE" (the URL's path, the mode
//                                       in octal), followed by " acl=A" when the metadata
//                                       "ACL_STRING" is A, as one line to the local FILE and
//                                       finishes, without running the URL's action
//   tovotest:/mkdir[/PATH]?exists=NAME&fail=NAME&code=N
//                                       succeeds, unless the last path segment is NAME: exists
//                                       fails with 113, fail with N (default 137)
//   tovotest:/space?total=T&available=A for CMD_FILE_SYSTEM_FREE_SPACE: sends only the figures
//                                       given, as given (other actions send 1000 and 250)
//   tovotest:/fds                       finishes with "fds" = each open descriptor above 2 and
//                                       what it refers to ("4=socket:[1234]"), joined by ";"
//   tovotest:/file?size=N               for CMD_OPEN: an in-memory file of N pattern bytes that
//                                       read, write, seek, truncate and close work on
#include "testworker.h"

#include "fixturetree.h"

#include "authinfo.h"
#include "errorcodes.h"
#include "workercommands.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QThread>
#include <QUrlQuery>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace Tovo {

namespace {
// Bounds that keep any URL, a fuzzed one included, from eating the machine.
constexpr qint64 MaxListCount = 100000;
constexpr qint64 MaxDelayMs = 1000;

QByteArray patternBytes(qint64 offset, qint64 count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        bytes[i] = char((offset + i) % 251);
    return bytes;
}

qint64 queryNumber(const QUrlQuery &query, const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = query.queryItemValue(QString::fromLatin1(name)).toLongLong(&ok);
    return ok ? value : fallback;
}

bool inWorkerThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() != app->thread();
}
} // namespace

TestWorker::TestWorker(const QByteArray &poolSocket, const QByteArray &appSocket)
    : WorkerBase(QByteArrayLiteral("tovotest"), poolSocket, appSocket)
{ }

TestWorker::~TestWorker() = default;

WorkerResult TestWorker::run(const QUrl &url)
{
    const QUrlQuery query(url);
    const auto param = [&query](const char *name, const QString &fallback = QString()) {
        const QString key = QString::fromLatin1(name);
        return query.hasQueryItem(key) ? query.queryItemValue(key, QUrl::FullyDecoded) : fallback;
    };
    const auto number = [&param](const char *name, qint64 fallback) {
        bool ok = false;
        const qint64 value = param(name).toLongLong(&ok);
        return ok ? value : fallback;
    };
    const QString action = url.path().section(QLatin1Char('/'), 1, 1);

    if (action == QLatin1String("ok"))
        return WorkerResult::pass();

    if (action == QLatin1String("fail"))
        return WorkerResult::fail(int(number("code", ERR_UNKNOWN)), param("text", url.toString()));

    if (action == QLatin1String("list")) {
        const qint64 count = std::clamp<qint64>(number("count", 0), 0, MaxListCount);
        const qint64 delay = std::clamp<qint64>(number("delay", 0), 0, MaxDelayMs);
        UDSEntryList batch;
        if (param("dot", QStringLiteral("1")) != QLatin1String("0")) {
            UDSEntry dot;
            dot.fastInsert(UDSEntry::UDS_NAME, QStringLiteral("."));
            dot.fastInsert(UDSEntry::UDS_FILE_TYPE, 0x4000);
            dot.fastInsert(UDSEntry::UDS_ACCESS, 0755);
            batch.append(dot);
        }
        QStringList names;
        if (query.hasQueryItem(QStringLiteral("names"))) {
            const QStringList encoded =
                query.queryItemValue(QStringLiteral("names"), QUrl::FullyEncoded).split(QLatin1Char(','));
            for (const QString &name : encoded.mid(0, MaxListCount))
                names.append(QString::fromUtf8(QByteArray::fromPercentEncoding(name.toLatin1())));
        } else {
            for (qint64 i = 0; i < count; ++i)
                names.append(QStringLiteral("file%1").arg(i));
        }
        for (qsizetype i = 0; i < names.size(); ++i) {
            UDSEntry entry;
            entry.reserve(4);
            entry.fastInsert(UDSEntry::UDS_NAME, names.at(i));
            entry.fastInsert(UDSEntry::UDS_FILE_TYPE, 0x8000);
            entry.fastInsert(UDSEntry::UDS_ACCESS, 0644);
            entry.fastInsert(UDSEntry::UDS_SIZE, qint64(i));
            batch.append(entry);
        }
        if (param("batch") == QLatin1String("1")) {
            listEntries(batch);
        } else {
            for (const UDSEntry &entry : std::as_const(batch)) {
                if (delay > 0)
                    QThread::msleep(ulong(delay));
                listEntry(entry);
                if (wasKilled())
                    break;
            }
        }
        if (query.hasQueryItem(QStringLiteral("fail")))
            return WorkerResult::fail(int(number("fail", ERR_UNKNOWN)), url.toString());
        return WorkerResult::pass();
    }

    if (action == QLatin1String("data")) {
        const qint64 size = qMax<qint64>(0, number("size", 0));
        const qint64 chunk = std::clamp<qint64>(number("chunk", 65536), 1, 8 * 1024 * 1024);
        const qint64 failAt = number("failat", -1);
        qint64 sent = 0;
        const qint64 rangeStart = metaData(QStringLiteral("range-start")).toLongLong();
        if (rangeStart > 0 && rangeStart <= size && param("range") != QLatin1String("ignore")) {
            canResume();
            sent = rangeStart;
        }
        mimeType(param("mime", QStringLiteral("application/octet-stream")));
        totalSize(filesize_t(size));
        while (sent < size && !wasKilled()) {
            if (failAt >= 0 && sent >= failAt)
                return WorkerResult::fail(ERR_CANNOT_READ, url.toString());
            const qint64 count = qMin(chunk, size - sent);
            data(patternBytes(sent, count));
            sent += count;
            processedSize(filesize_t(sent));
        }
        data(QByteArray());
        return WorkerResult::pass();
    }

    if (action == QLatin1String("sink"))
        return sink(query);

    if (action == QLatin1String("progress")) {
        const qint64 total = qMax<qint64>(0, number("total", 0));
        const qint64 step = qMax<qint64>(1, number("step", 1));
        const qint64 delay = std::clamp<qint64>(number("delay", 0), 0, MaxDelayMs);
        totalSize(filesize_t(total));
        for (qint64 done = 0; !wasKilled();) {
            // Never past the total, so a huge step cannot overflow.
            done = total - done > step ? done + step : total;
            if (delay > 0)
                QThread::msleep(ulong(delay));
            processedSize(filesize_t(done));
            if (done >= total)
                break;
        }
        return WorkerResult::pass();
    }

    if (action == QLatin1String("ask"))
        return ask(query);

    if (action == QLatin1String("echo")) {
        const QStringList keys = param("keys").split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &key : keys)
            setMetaData(key, metaData(key));
        setMetaData(QStringLiteral("readTimeout"), QString::number(readTimeout()));
        setMetaData(QStringLiteral("connectTimeout"), QString::number(connectTimeout()));
        return WorkerResult::pass();
    }

    if (action == QLatin1String("stat")) {
        const QString type = param("type", QStringLiteral("file"));
        UDSEntry entry;
        entry.fastInsert(UDSEntry::UDS_NAME, url.fileName().isEmpty() ? QStringLiteral("stat") : url.fileName());
        entry.fastInsert(UDSEntry::UDS_FILE_TYPE, type == QLatin1String("dir")    ? 0x4000
                                                  : type == QLatin1String("link") ? 0xA000
                                                                                  : 0x8000);
        entry.fastInsert(UDSEntry::UDS_SIZE, number("size", 0));
        if (query.hasQueryItem(QStringLiteral("access")))
            entry.fastInsert(UDSEntry::UDS_ACCESS, param("access").toLongLong(nullptr, 8));
        if (type == QLatin1String("link"))
            entry.fastInsert(UDSEntry::UDS_LINK_DEST, QStringLiteral("target"));
        statEntry(entry);
        return WorkerResult::pass();
    }

    if (action == QLatin1String("stall")) {
        const qint64 ms = number("ms", -1);
        QElapsedTimer timer;
        timer.start();
        while (!wasKilled() && (ms < 0 || !timer.hasExpired(ms)))
            QThread::msleep(10);
        return WorkerResult::pass();
    }

    if (action == QLatin1String("crash")) {
        if (!inWorkerThread())
            ::kill(::getpid(), SIGKILL);
        disconnectWorker();
        exit();
        return WorkerResult::pass();
    }

    if (action == QLatin1String("exit")) {
        exit();
        return WorkerResult::pass();
    }

    if (action == QLatin1String("timed")) {
        QByteArray payload;
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream << QUrl(QStringLiteral("tovotest:/info?text=timed"));
        setTimeoutSpecialCommand(int(number("seconds", 0)), payload);
        return WorkerResult::pass();
    }

    if (action == QLatin1String("info")) {
        infoMessage(param("text"));
        warning(param("text"));
        return WorkerResult::pass();
    }

    if (action == QLatin1String("redirect")) {
        redirection(QUrl(param("to")));
        if (param("permanent") == QLatin1String("1"))
            setMetaData(QStringLiteral("permanent-redirect"), QStringLiteral("true"));
        return WorkerResult::pass();
    }

    if (action == QLatin1String("tree"))
        return listTree(url);

    if (action == QLatin1String("mkdir")) {
        const QString last = url.path().section(QLatin1Char('/'), -1);
        if (query.hasQueryItem(QStringLiteral("exists")) && last == param("exists"))
            return WorkerResult::fail(ERR_FOLDER_ALREADY_EXISTS, url.toString());
        if (query.hasQueryItem(QStringLiteral("fail")) && last == param("fail"))
            return WorkerResult::fail(int(number("code", ERR_CANNOT_MKDIR)), url.toString());
        return WorkerResult::pass();
    }

    if (action == QLatin1String("fds")) {
        QStringList fds;
        const QDir dir(QStringLiteral("/proc/self/fd"));
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (name.toInt() > 2)
                fds.append(name + QLatin1Char('=') + QFile::symLinkTarget(dir.filePath(name)));
        }
        setMetaData(QStringLiteral("fds"), fds.join(QLatin1Char(';')));
        return WorkerResult::pass();
    }

    return WorkerResult::fail(ERR_UNSUPPORTED_ACTION, url.toString());
}

WorkerResult TestWorker::listTree(const QUrl &url)
{
    const QUrlQuery query(url);
    QString folder = url.path(QUrl::FullyEncoded).mid(int(qstrlen("/tree")));
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    const auto treeUrl = [&url](const QString &path) {
        QUrl result = url;
        result.setPath(path == QLatin1String(".") ? QStringLiteral("/tree") : QStringLiteral("/tree/") + path,
                       QUrl::TolerantMode);
        return result;
    };
    const auto decoded = [](const QString &encoded) {
        return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toLatin1()));
    };

    UDSEntryList entries;
    const QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    for (const auto &item : items) {
        if (item.first != folder)
            continue;
        for (const QString &entryText : item.second.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList fields = entryText.split(QLatin1Char(':'));
            if (fields.size() < 2)
                return WorkerResult::fail(ERR_MALFORMED_URL, entryText);
            UDSEntry entry;
            entry.fastInsert(UDSEntry::UDS_NAME, decoded(fields.at(1)));
            entry.fastInsert(UDSEntry::UDS_FILE_TYPE, fields.at(0) == QLatin1String("f") ? 0x8000 : 0x4000);
            if (fields.at(0) == QLatin1String("l"))
                entry.fastInsert(UDSEntry::UDS_LINK_DEST, QStringLiteral("elsewhere"));
            if (fields.size() > 2 && !fields.at(2).isEmpty())
                entry.fastInsert(UDSEntry::UDS_DISPLAY_NAME, decoded(fields.at(2)));
            if (fields.size() > 3 && !fields.at(3).isEmpty())
                entry.fastInsert(UDSEntry::UDS_URL, treeUrl(decoded(fields.at(3))).toString(QUrl::FullyEncoded));
            for (const QString &encodedField : fields.mid(4)) {
                const QString field = decoded(encodedField);
                const QString key = field.section(QLatin1Char('='), 0, 0);
                const QString value = field.section(QLatin1Char('='), 1);
                bool ok = false;
                const qint64 number =
                    key == QLatin1String("access") ? value.toLongLong(&ok, 8) : qint64(value.toULongLong(&ok));
                uint uds = 0;
                if (key == QLatin1String("size"))
                    uds = UDSEntry::UDS_SIZE;
                else if (key == QLatin1String("dev"))
                    uds = UDSEntry::UDS_DEVICE_ID;
                else if (key == QLatin1String("ino"))
                    uds = UDSEntry::UDS_INODE;
                else if (key == QLatin1String("access"))
                    uds = UDSEntry::UDS_ACCESS;
                if (!ok || uds == 0)
                    return WorkerResult::fail(ERR_MALFORMED_URL, entryText);
                entry.fastInsert(uds, number);
            }
            entries.append(entry);
        }
    }
    // "." and ".." lead, as given or plain folders.
    for (const char *name : {"..", "."}) {
        const QString dotName = QString::fromLatin1(name);
        const auto given = std::find_if(entries.begin(), entries.end(), [&dotName](const UDSEntry &entry) {
            return entry.stringValue(UDSEntry::UDS_NAME) == dotName;
        });
        UDSEntry entry;
        if (given != entries.end()) {
            entry = *given;
            entries.erase(given);
        } else {
            entry.fastInsert(UDSEntry::UDS_NAME, dotName);
            entry.fastInsert(UDSEntry::UDS_FILE_TYPE, 0x4000);
        }
        entries.prepend(entry);
    }
    for (const UDSEntry &entry : std::as_const(entries))
        listEntry(entry);
    const QStringList failing =
        query.queryItemValue(QStringLiteral("fail"), QUrl::FullyEncoded).split(QLatin1Char(','));
    if (failing.contains(folder))
        return WorkerResult::fail(ERR_CANNOT_ENTER_FOLDER, url.toString());
    return WorkerResult::pass();
}

WorkerResult TestWorker::ask(const QUrlQuery &query)
{
    const QString what = query.queryItemValue(QStringLiteral("what"));
    const auto number = [&query](const char *name, qint64 fallback) { return queryNumber(query, name, fallback); };
    QString answer;
    if (what == QLatin1String("messagebox")) {
        const qint64 type = number("type", QuestionTwoActions);
        // Only the enumerators: any other number is no value of the type.
        static const qint64 types[] = {QuestionTwoActions,      WarningTwoActions, WarningContinueCancel,
                                       WarningTwoActionsCancel, Information,       WarningContinueCancelDetailed};
        if (std::find(std::begin(types), std::end(types), type) == std::end(types))
            return WorkerResult::fail(ERR_MALFORMED_URL, QStringLiteral("type=%1").arg(type));
        answer = QString::number(messageBox(query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
                                            MessageBoxType(type), QStringLiteral("tovotest"), QStringLiteral("Yes"),
                                            QStringLiteral("No"), QString()));
    } else if (what == QLatin1String("ssl")) {
        answer = QString::number(sslError({{QStringLiteral("host"), QStringLiteral("tovotest")}}));
    } else if (what == QLatin1String("resume")) {
        answer = canResume(filesize_t(number("offset", 0))) ? QStringLiteral("true") : QStringLiteral("false");
    } else if (what == QLatin1String("privilege")) {
        int status = 0;
        const qint64 times = std::clamp<qint64>(number("times", 1), 1, 100);
        for (qint64 i = 0; i < times && !wasKilled(); ++i)
            status = requestPrivilegeOperation(QStringLiteral("tovotest details"));
        answer = QString::number(status);
    } else if (what == QLatin1String("host")) {
        lookupHost(query.queryItemValue(QStringLiteral("name")));
        QHostInfo info;
        waitForHostInfo(info);
        QStringList addresses;
        for (const QHostAddress &address : info.addresses())
            addresses.append(address.toString());
        setMetaData(QStringLiteral("addresses"), addresses.join(QLatin1Char(',')));
        answer = QString::number(info.error());
    } else if (what == QLatin1String("mimetype")) {
        answer = query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded);
        mimeType(answer);
    } else if (what == QLatin1String("data")) {
        QCryptographicHash hash(QCryptographicHash::Md5);
        qint64 total = 0;
        if (!readAllData(&hash, -1, &total))
            return WorkerResult::fail(ERR_CANNOT_WRITE, QStringLiteral("tovotest"));
        setMetaData(QStringLiteral("checksum"), QString::fromLatin1(hash.result().toHex()));
        answer = QString::number(total);
    } else if (what == QLatin1String("password")) {
        AuthInfo info;
        answer = QString::number(openPasswordDialog(info));
    } else {
        return WorkerResult::fail(ERR_UNSUPPORTED_ACTION, what);
    }
    setMetaData(QStringLiteral("answer"), answer);
    return WorkerResult::pass();
}

bool TestWorker::readAllData(QCryptographicHash *hash, qint64 failAfter, qint64 *total)
{
    *total = 0;
    while (true) {
        dataReq();
        QByteArray buffer;
        const int n = readData(buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (hash)
            hash->addData(buffer);
        *total += n;
        if (failAfter >= 0 && *total >= failAfter)
            return false;
    }
}

WorkerResult TestWorker::sink(const QUrlQuery &query)
{
    const qint64 offer = queryNumber(query, "offer", 0);
    const bool resumed = offer > 0 && canResume(filesize_t(offer));
    const bool checksum = query.queryItemValue(QStringLiteral("checksum")) != QLatin1String("0");
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 total = 0;
    if (!readAllData(checksum ? &hash : nullptr, queryNumber(query, "failafter", -1), &total))
        return WorkerResult::fail(ERR_CANNOT_WRITE, QStringLiteral("sink"));
    setMetaData(QStringLiteral("received"), QString::number(total));
    if (checksum)
        setMetaData(QStringLiteral("checksum"), QString::fromLatin1(hash.result().toHex()));
    setMetaData(QStringLiteral("resumed"), resumed ? QStringLiteral("true") : QStringLiteral("false"));
    return WorkerResult::pass();
}

WorkerResult TestWorker::get(const QUrl &url)
{
    if (FixtureTree::serves(url))
        return FixtureTree(*this).get(url);
    return run(url);
}

WorkerResult TestWorker::put(const QUrl &url, int, JobFlags flags)
{
    if (FixtureTree::serves(url))
        return FixtureTree(*this).put(url, flags);
    return run(url);
}

WorkerResult TestWorker::stat(const QUrl &url)
{
    if (FixtureTree::serves(url))
        return FixtureTree(*this).stat(url);
    return run(url);
}

WorkerResult TestWorker::mimetype(const QUrl &url)
{
    return run(url);
}

WorkerResult TestWorker::listDir(const QUrl &url)
{
    if (FixtureTree::serves(url))
        return FixtureTree(*this).listDir(url);
    return run(url);
}

WorkerResult TestWorker::mkdir(const QUrl &url, int)
{
    if (FixtureTree::serves(url))
        return FixtureTree(*this).mkdir(url);
    return run(url);
}

WorkerResult TestWorker::rename(const QUrl &src, const QUrl &dest, JobFlags flags)
{
    if (FixtureTree::serves(src))
        return FixtureTree(*this).rename(src, dest, flags);
    return run(src);
}

WorkerResult TestWorker::symlink(const QString &target, const QUrl &dest, JobFlags flags)
{
    if (FixtureTree::serves(dest))
        return FixtureTree(*this).symlink(target, dest, flags);
    return run(dest);
}

WorkerResult TestWorker::chmod(const QUrl &url, int permissions)
{
    if (FixtureTree::serves(url))
        return FixtureTree(*this).chmod(url, permissions);
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("chmodlog")))
        return run(url);
    QFile log(query.queryItemValue(QStringLiteral("chmodlog"), QUrl::FullyDecoded));
    QByteArray line = url.path(QUrl::FullyDecoded).toUtf8() + ' ' + QByteArray::number(permissions, 8);
    const QString acl = metaData(QStringLiteral("ACL_STRING"));
    if (!acl.isEmpty())
        line += " acl=" + acl.toUtf8();
    line += '\n';
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append) || log.write(line) != line.size())
        return WorkerResult::fail(ERR_CANNOT_WRITE, log.fileName());
    return WorkerResult::pass();
}

WorkerResult TestWorker::chown(const QUrl &url, const QString &, const QString &)
{
    return run(url);
}

WorkerResult TestWorker::setModificationTime(const QUrl &url, const QDateTime &mtime)
{
    if (FixtureTree::serves(url))
        return FixtureTree(*this).setModificationTime(url, mtime);
    return run(url);
}

WorkerResult TestWorker::copy(const QUrl &src, const QUrl &dest, int, JobFlags flags)
{
    if (FixtureTree::serves(src))
        return FixtureTree(*this).copy(src, dest, flags);
    return run(src);
}

WorkerResult TestWorker::del(const QUrl &url, bool isFile)
{
    if (FixtureTree::serves(url))
        return FixtureTree(*this).del(url, isFile);
    return run(url);
}

WorkerResult TestWorker::special(const QByteArray &data)
{
    QDataStream stream(data);
    QUrl url;
    stream >> url;
    if (stream.status() != QDataStream::Ok)
        return WorkerResult::fail(ERR_UNSUPPORTED_ACTION, QStringLiteral("special"));
    return run(url);
}

WorkerResult TestWorker::fileSystemFreeSpace(const QUrl &url)
{
    if (FixtureTree::serves(url))
        return FixtureTree(*this).fileSystemFreeSpace(url);
    if (url.path() == QLatin1String("/space")) {
        const QUrlQuery query(url);
        for (const char *key : {"total", "available"}) {
            const QString name = QString::fromLatin1(key);
            if (query.hasQueryItem(name))
                setMetaData(name, query.queryItemValue(name, QUrl::FullyDecoded));
        }
        return WorkerResult::pass();
    }
    setMetaData(QStringLiteral("total"), QStringLiteral("1000"));
    setMetaData(QStringLiteral("available"), QStringLiteral("250"));
    return run(url);
}

WorkerResult TestWorker::open(const QUrl &url, QIODevice::OpenMode)
{
    if (url.path() != QLatin1String("/file"))
        return run(url);
    const qint64 size =
        std::clamp<qint64>(QUrlQuery(url).queryItemValue(QStringLiteral("size")).toLongLong(), 0, 64 * 1024 * 1024);
    m_file = patternBytes(0, size);
    m_position = 0;
    m_fileOpen = true;
    totalSize(filesize_t(size));
    return WorkerResult::pass();
}

WorkerResult TestWorker::read(filesize_t size)
{
    if (!m_fileOpen)
        return WorkerResult::fail(ERR_CANNOT_READ, QStringLiteral("tovotest"));
    const qint64 available = qMax<qint64>(0, m_file.size() - m_position);
    const qint64 count = qMin<qint64>(available, qint64(qMin<filesize_t>(size, 8 * 1024 * 1024)));
    data(m_file.mid(m_position, count));
    m_position += count;
    return WorkerResult::pass();
}

WorkerResult TestWorker::write(const QByteArray &bytes)
{
    if (!m_fileOpen)
        return WorkerResult::fail(ERR_CANNOT_WRITE, QStringLiteral("tovotest"));
    if (m_position + bytes.size() > 64 * 1024 * 1024)
        return WorkerResult::fail(ERR_DISK_FULL, QStringLiteral("tovotest"));
    if (m_file.size() < m_position + bytes.size())
        m_file.resize(m_position + bytes.size());
    std::copy(bytes.cbegin(), bytes.cend(), m_file.begin() + m_position);
    m_position += bytes.size();
    written(filesize_t(bytes.size()));
    return WorkerResult::pass();
}

WorkerResult TestWorker::seek(filesize_t offset)
{
    if (!m_fileOpen || offset > filesize_t(m_file.size()))
        return WorkerResult::fail(ERR_CANNOT_READ, QStringLiteral("tovotest"));
    m_position = qint64(offset);
    position(offset);
    return WorkerResult::pass();
}

WorkerResult TestWorker::truncate(filesize_t length)
{
    if (!m_fileOpen || length > 64 * 1024 * 1024)
        return WorkerResult::fail(ERR_CANNOT_WRITE, QStringLiteral("tovotest"));
    m_file.resize(qsizetype(length));
    m_position = qMin<qint64>(m_position, m_file.size());
    truncated(length);
    return WorkerResult::pass();
}

WorkerResult TestWorker::close()
{
    m_fileOpen = false;
    m_file.clear();
    m_position = 0;
    return WorkerResult::pass();
}

} // namespace Tovo
