/*
 * Keeps a JSON tree in a temporary folder and hands out URLs that name both a node and the fixture
 * file. The constructor writes the file; document() reads it afresh on each call, and log() and
 * exists() work from that, so they show what the workers have changed so far.
 */
#include "treefixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QUrlQuery>

namespace TovoTest {

TreeFixture::TreeFixture(const QByteArray &json)
    : m_path(m_dir.filePath(QStringLiteral("tree.tovotree.json")))
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Text that does not parse leaves m_valid false and no file behind, so check isValid() before
    // using a URL.
    if (error.error != QJsonParseError::NoError) {
        qWarning("TreeFixture: %s at %d", qPrintable(error.errorString()), error.offset);
        return;
    }
    QFile file(m_path);
    m_valid = m_dir.isValid() && file.open(QIODevice::WriteOnly) && file.write(document.toJson()) > 0;
}

QUrl TreeFixture::url(const QString &path) const
{
    QString encoded = QStringLiteral("/tree");
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment != QLatin1String(".")) {
            // Encoding keeps a name's own "%" or "?" literal: "a//./b?" ends as "/tree/a/b%3F".
            encoded += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
        }
    }
    QUrl url(QStringLiteral("tovotest:"));
    url.setPath(encoded, QUrl::TolerantMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fixture"), m_path);
    url.setQuery(query);
    return url;
}

QJsonObject TreeFixture::document() const
{
    // Held until return, so the read cannot overlap a write made under the same lock file.
    QLockFile lock(m_path + QLatin1String(".lock"));
    lock.lock();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList TreeFixture::log() const
{
    QStringList lines;
    for (const QJsonValue &line : document().value(QLatin1String("log")).toArray()) {
        lines.append(line.toString());
    }
    return lines;
}

QStringList TreeFixture::log(const QStringList &commands) const
{
    QStringList lines;
    for (const QString &line : log()) {
        // The first word is the command: "rename a -> b" matches "rename".
        if (commands.contains(line.section(QLatin1Char(' '), 0, 0))) {
            lines.append(line);
        }
    }
    return lines;
}

bool TreeFixture::exists(const QString &path) const
{
    // Missing keys give empty objects, so an unreadable document has no path but the empty one.
    QJsonObject node = document().value(QLatin1String("root")).toObject();
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QJsonObject children = node.value(QLatin1String("children")).toObject();
        if (!children.contains(segment)) {
            return false;
        }
        node = children.value(segment).toObject();
    }
    return true;
}

} // namespace TovoTest
