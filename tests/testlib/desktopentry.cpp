/*
 * Writes a desktop entry from scratch: the old file goes first, so none of its keys survive, and
 * sync() reports whether the new one was written.
 */
#include "desktopentry.h"
#include "mconfig.h"
#include "mconfiggroup.h"

#include <QFile>
#include <QFileInfo>

namespace TovoTest {

bool writeDesktopEntry(const QString &path, const QMap<QString, QString> &entries)
{
    QFile::remove(path);
    MConfig file(path, MConfig::SimpleConfig);
    MConfigGroup group = file.group(QStringLiteral("Desktop Entry"));
    group.writeEntry(QStringLiteral("Type"), QStringLiteral("Application"));
    // Only the last suffix is cut: "a.b.desktop" gives "a.b".
    group.writeEntry(QStringLiteral("Name"), QFileInfo(path).completeBaseName());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        group.writeEntry(it.key(), it.value());
    }
    return file.sync();
}

} // namespace TovoTest
