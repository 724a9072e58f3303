/*
 * Turns the text printed by "net usershare info" into a list of shares, working through it line by
 * line. A section line selects the share that the key lines after it fill in, and a hash from name
 * to list position lets a repeated section find its earlier share again. Blank lines are skipped,
 * and nothing but the two compiled patterns outlives a call.
 */
#include "msambausershareinfo_p.h"
#include "tovocorelogging.h"

#include <QHash>
#include <QRegularExpression>

namespace MSambaUsershareInfo {

QList<Share> parse(const QByteArray &output)
{
    // A header whose name holds one of the excluded characters matches neither pattern, so reading
    // ends there.
    static const QRegularExpression section(QStringLiteral("^\\s*\\[([^%<>*?|/+=;:\",]+)\\]"));
    static const QRegularExpression keyLine(QStringLiteral("^\\s*([\\w\\d\\s]+)=(.*)$"));

    QList<Share> shares;
    QHash<QString, qsizetype> indexByName;
    Share *current = nullptr;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const QRegularExpressionMatch sectionMatch = section.match(line);
        if (sectionMatch.hasMatch()) {
            const QString name = sectionMatch.captured(1);
            auto known = indexByName.constFind(name);
            if (known == indexByName.cend()) {
                known = indexByName.insert(name, shares.size());
                shares.append(Share{name, {}, {}, {}, {}});
            }
            // Looked up by position after any append, because a growing list may move its elements
            // and leave an older pointer dangling.
            current = &shares[*known];
            continue;
        }
        const QRegularExpressionMatch keyMatch = keyLine.match(line);
        if (!keyMatch.hasMatch()) {
            qCDebug(logCategorySambaShare) << "Stopped reading 'net usershare info' at" << line;
            break;
        }
        const QString key = keyMatch.captured(1).trimmed();
        // The key cannot contain '=', so the split falls at the first one: "comment=a=b" gives the
        // key "comment" and the value "a=b".
        const QString value = keyMatch.captured(2);
        if (!current) {
            qCWarning(logCategoryCore) << "Something nasty happen while parsing 'net usershare info'"
                                       << "key outside a share:" << key;
        } else if (key == QLatin1String("path")) {
            current->path = value;
            // "/" itself keeps its slash: the root is still a folder.
            if (current->path.size() > 1 && current->path.endsWith(QLatin1Char('/'))) {
                // Only one slash is cut: "/srv/data/" becomes "/srv/data".
                current->path.chop(1);
            }
        } else if (key == QLatin1String("comment")) {
            current->comment = value;
        } else if (key == QLatin1String("guest_ok")) {
            current->guest = value;
        } else if (key == QLatin1String("usershare_acl")) {
            current->acl = value;
        } else {
            qCWarning(logCategoryCore) << "Something nasty happen while parsing 'net usershare info'"
                                       << "share:" << current->name << "key:" << key;
        }
    }
    return shares;
}

} // namespace MSambaUsershareInfo
