#pragma once
// Error codes of jobs and workers, and their short messages.
//
// A job or worker reports a failure as one of these codes plus an error text. The error text is
// usually not a sentence but the single argument the message needs (a path, URL, host, protocol
// or a worker's own words); buildErrorString() turns both into the message shown to the user.
#include "tovocore_export.h"
#include <QString>

namespace Tovo {

enum Error {
    ERR_CANNOT_OPEN_FOR_READING = 101,
    ERR_CANNOT_OPEN_FOR_WRITING = 102,
    ERR_CANNOT_LAUNCH_PROCESS = 103,
    ERR_INTERNAL = 104,
    ERR_MALFORMED_URL = 105,
    ERR_UNSUPPORTED_PROTOCOL = 106,
    ERR_ONLY_FILTER_PROTOCOL = 107,
    ERR_UNSUPPORTED_ACTION = 108,
    ERR_IS_FOLDER = 109,
    ERR_IS_FILE = 110,
    ERR_DOES_NOT_EXIST = 111,
    ERR_FILE_ALREADY_EXISTS = 112,
    ERR_FOLDER_ALREADY_EXISTS = 113,
    ERR_UNKNOWN_HOST = 114,
    ERR_ACCESS_DENIED = 115,
    ERR_WRITE_ACCESS_DENIED = 116,
    ERR_CANNOT_ENTER_FOLDER = 117,
    ERR_FOLDER_LISTING_UNAVAILABLE = 118,
    ERR_CYCLIC_LINK = 119,
    ERR_CYCLIC_COPY = 121,
    ERR_CANNOT_CREATE_SOCKET = 122,
    ERR_CANNOT_CONNECT = 123,
    ERR_CONNECTION_BROKEN = 124,
    ERR_NOT_FILTER_PROTOCOL = 125,
    ERR_CANNOT_MOUNT = 126,
    ERR_CANNOT_UNMOUNT = 127,
    ERR_CANNOT_READ = 128,
    ERR_CANNOT_WRITE = 129,
    ERR_CANNOT_BIND = 130,
    ERR_CANNOT_LISTEN = 131,
    ERR_CANNOT_ACCEPT = 132,
    ERR_CANNOT_LOGIN = 133,
    ERR_CANNOT_STAT = 134,
    ERR_CANNOT_CLOSE_LISTING = 135,
    ERR_CANNOT_MKDIR = 137,
    ERR_CANNOT_RMDIR = 138,
    ERR_CANNOT_RESUME = 139,
    ERR_CANNOT_RENAME = 140,
    ERR_CANNOT_CHMOD = 141,
    ERR_CANNOT_DELETE = 142,
    ERR_WORKER_DIED = 143,
    ERR_OUT_OF_MEMORY = 144,
    ERR_UNKNOWN_PROXY_HOST = 145,
    ERR_CANNOT_AUTHENTICATE = 146,
    ERR_USER_CANCELED = 147,
    ERR_INTERNAL_SERVER = 148,
    ERR_SERVER_TIMEOUT = 149,
    ERR_UNKNOWN = 151,
    ERR_UNKNOWN_INTERRUPT = 153,
    ERR_CANNOT_DELETE_ORIGINAL = 154,
    ERR_CANNOT_DELETE_PARTIAL = 155,
    ERR_CANNOT_RENAME_ORIGINAL = 156,
    ERR_CANNOT_RENAME_PARTIAL = 157,
    ERR_CANNOT_SYMLINK = 159,
    ERR_NO_CONTENT = 160,
    ERR_DISK_FULL = 161,
    ERR_IDENTICAL_FILES = 162,
    ERR_WORKER_DEFINED = 163,
    ERR_SERVER_REQUIREMENT_UNAVAILABLE = 164,
    ERR_POST_DENIED = 165,
    ERR_CANNOT_CHOWN = 168,
    ERR_POST_NO_SIZE = 169,
    ERR_DROP_ON_ITSELF = 170,
    ERR_CANNOT_MOVE_INTO_ITSELF = 171,
    ERR_PASSWORD_SERVER = 172,
    ERR_CANNOT_CREATE_WORKER = 173,
    ERR_FILE_TOO_LARGE_FOR_DESTINATION = 174,
    ERR_PRIVILEGE_NOT_REQUIRED = 176,
    ERR_SYMLINKS_NOT_SUPPORTED = 178,
    ERR_TRASH_FILE_TOO_LARGE = 179,
};

// The short, translated message for an error code and its text. Plain text: the arguments are
// substituted as they are. A code without a message of its own (0, 120, 500, ...) gives the
// "Unknown error code" message with the number and the text.
TOVOCORE_EXPORT QString buildErrorString(int errorCode, const QString &errorText);

} // namespace Tovo
