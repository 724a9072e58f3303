/*
 * Parses the text of an exports file in two steps: exportedFolders joins continued lines into one
 * complete line, then folderOfLine cuts the leading folder out of it. Hosts and options are
 * dropped unread. Blank lines, comment lines and lines without a folder add nothing to the result.
 */
#include "mnfsexports_p.h"
#include "tovocorelogging.h"

#include <QFile>

#include <algorithm>

namespace MNFSExports {

namespace {
// The folder of one complete (joined) export line; empty when there is none.
QString folderOfLine(const QString &line)
{
    if (line.startsWith(QLatin1Char('"'))) {
        const qsizetype close = line.indexOf(QLatin1Char('"'), 1);
        if (close < 0) {
            qCWarning(logCategoryCore) << "MNFSShare: Parse error: Missing quotation mark:" << line;
            return QString();
        }
        // For "/a b" host the closing quote is at 5, so four characters from 1 give /a b.
        return line.mid(1, close - 1);
    }
    // Hosts may follow after blanks or tabs, whichever comes first.
    const qsizetype end = std::find_if(line.cbegin(), line.cend(),
                                       [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); })
                          - line.cbegin();
    return line.left(end);
}
} // namespace

QStringList exportedFolders(const QByteArray &text)
{
    QStringList folders;
    QString built;
    bool continued = false;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QFile::decodeName(raw).trimmed();
        built = continued ? built + line : line;
        // The line is already trimmed, so blanks after the backslash do not matter; those before
        // it stay: "/srv \" and "host" join to "/srv host".
        continued = built.endsWith(QLatin1Char('\\'));
        if (continued) {
            built.chop(1);
            continue;
        }
        if (built.isEmpty() || built.startsWith(QLatin1Char('#'))) {
            continue;
        }
        QString folder = folderOfLine(built);
        if (folder.isEmpty()) {
            continue;
        }
        if (!folder.endsWith(QLatin1Char('/'))) {
            folder += QLatin1Char('/');
        }
        folders.append(folder);
    }
    return folders;
}

} // namespace MNFSExports
