#pragma once
// Ids of the frames on the worker channel: commands go from the application to a worker,
// messages come back. The ids and their payload layouts are a wire protocol shared with
// worker processes of other builds: never renumber them.
#include <QtGlobal>

namespace Tovo {

// Application to worker. Most ids are ASCII codes ('0' to '3', 'A' to 'Z'); the two answers
// 100 and 113 reuse message ids (MSG_DATA travels as data toward a worker in readData).
enum WorkerCommand {
    CMD_SET_HOST = 48, // '0': QString host, quint16 port, QString user, QString password
    CMD_CONNECT = 49, // '1': empty
    CMD_DISCONNECT = 50, // '2': empty
    CMD_WORKER_STATUS = 51, // '3': empty
    CMD_NONE = 65, // 'A': empty; also the "no" answer
    CMD_GET = 67, // 'C': QUrl
    CMD_PUT = 68, // 'D': QUrl, qint8 overwrite, qint8 resume, int32 permissions
    CMD_STAT = 69, // 'E': QUrl
    CMD_MIMETYPE = 70, // 'F': QUrl
    CMD_LIST_DIR = 71, // 'G': QUrl
    CMD_MKDIR = 72, // 'H': QUrl, int32 permissions
    CMD_RENAME = 73, // 'I': QUrl source, QUrl destination, qint8 overwrite
    CMD_COPY = 74, // 'J': QUrl source, QUrl destination, int32 permissions, qint8 overwrite
    CMD_DEL = 75, // 'K': QUrl, qint8 is-file
    CMD_CHMOD = 76, // 'L': QUrl, int32 permissions
    CMD_SPECIAL = 77, // 'M': raw argument bytes of the special job
    CMD_SET_MODIFICATION_TIME = 78, // 'N': QUrl, QDateTime
    CMD_REPARSE_CONFIGURATION = 79, // 'O': empty
    CMD_META_DATA = 80, // 'P': Tovo::MetaData
    CMD_SYMLINK = 81, // 'Q': QString target, QUrl destination, qint8 overwrite
    CMD_MESSAGE_BOX_ANSWER = 83, // 'S': int32 button code
    CMD_RESUME_ANSWER = 84, // 'T': empty
    CMD_CONFIG = 85, // 'U': Tovo::MetaData
    CMD_OPEN = 88, // 'X': QUrl, int32 QIODevice open mode
    CMD_CHOWN = 89, // 'Y': QUrl, QString owner, QString group
    CMD_READ = 90, // 'Z': qint64 byte count (open-file mode)
    CMD_WRITE = 91, // raw bytes (open-file mode)
    CMD_SEEK = 92, // qint64 offset (open-file mode)
    CMD_CLOSE = 93, // empty (open-file mode)
    CMD_HOST_INFO = 94, // QString host, QList<QHostAddress>, int32 error, QString error text
    CMD_FILE_SYSTEM_FREE_SPACE = 95, // QUrl
    CMD_TRUNCATE = 96, // qint64 length (open-file mode)
    CMD_SSL_ERROR_ANSWER = 97, // int32 answer
    CMD_PRIVILEGE_ANSWER = 113, // int32 PrivilegeStatus, QString title, QString message
};

// Worker to application.
enum WorkerMessage {
    MSG_TOTAL_SIZE = 10, // qint64
    MSG_PROCESSED_SIZE = 11, // qint64
    MSG_SPEED = 12, // int32 bytes per second
    MSG_REDIRECTION = 20, // QUrl
    MSG_MIME_TYPE = 21, // QString; answered by CMD_NONE
    // 22 is reserved: the application accepts it and ignores it.
    MSG_WARNING = 23, // QString
    MSG_INFO_MESSAGE = 26, // QString
    MSG_META_DATA = 27, // Tovo::MetaData
    MSG_MESSAGE_BOX = 28, // int32 type, QString text, title, primary, secondary[, don't-ask name]
    MSG_POSITION = 29, // qint64
    MSG_TRUNCATED = 30, // qint64
    MSG_SSL_ERROR = 31, // QVariantMap
    MSG_DATA = 100, // raw bytes; empty means end of data (also sent toward a worker)
    MSG_DATA_REQUEST = 101, // empty
    MSG_ERROR = 102, // int32 error code, QString text
    MSG_CONNECTED = 103, // empty
    MSG_FINISHED = 104, // empty
    MSG_STAT_ENTRY = 105, // Tovo::UDSEntry
    MSG_LIST_ENTRIES = 106, // Tovo::UDSEntry records up to the end of the payload
    MSG_RESUME_OFFSET = 108, // qint64 offset
    MSG_CAN_RESUME = 109, // empty
    MSG_OPENED = 110, // empty
    MSG_WRITTEN = 111, // qint64
    MSG_HOST_LOOKUP = 112, // QString host name
    MSG_PRIVILEGE_REQUEST = 113, // empty
    MSG_WORKER_STATUS = 114, // qint64 pid, QByteArray protocol, QString host, qint8 connected,
    // bool on hold, QUrl on-hold URL, bool temporary authorisations
};

} // namespace Tovo
