// Feeds arbitrary bytes to the ".trashinfo" reader as a hostile trash folder would. A record it
// accepts is one that restoring may write to: an absolute path without NUL, "." or ".." parts
// and a valid date, which writing it back out and reading that again must reproduce.
#include "trashinfo.h"

#include <cstdlib>

static void check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const Tovo::TrashInfo info = Tovo::TrashInfo::parse(content);
    if (!info.isValid()) {
        check(info.path.isEmpty());
        return 0;
    }
    check(info.path.size() > 1 && info.path.startsWith('/') && !info.path.contains('\0'));
    check(info.deletionDate.isValid());
    const QList<QByteArray> parts = info.path.split('/');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        check(!parts.at(i).isEmpty() && parts.at(i) != "." && parts.at(i) != "..");
    }
    // The decoded path is never longer than what held it.
    check(info.path.size() <= content.size());

    const Tovo::TrashInfo again = Tovo::TrashInfo::parse(Tovo::TrashInfo::format(info.path, info.deletionDate));
    check(again.path == info.path);
    check(again.deletionDate == info.deletionDate);
    return 0;
}
