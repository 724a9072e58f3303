#include "recentbookmarks_p.h"
#include "tovocorelogging.h"

#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <vector>

namespace RecentBookmarks {
namespace {
const QString BookmarkNamespace = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString MimeNamespace = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
// The project that publishes the format, as the owner tag of the metadata.
const QString MetadataOwner = QStringLiteral("http://freedesktop.org");

// Moves to the first start element. False, with a log line, for a file that declares a document
// type: entity declarations have no place in this format, and expanding them into the shared file
// is not ours to do.
bool toRootElement(QXmlStreamReader &reader, const QString &source)
{
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            qCWarning(logCategoryCore) << "The file" << source << "declares a document type; not reading it";
            return false;
        }
        if (token == QXmlStreamReader::StartElement) {
            break;
        }
    }
    return true;
}

void writeApplication(QXmlStreamWriter &writer, const NewBookmark &bookmark)
{
    writer.writeEmptyElement(QStringLiteral("bookmark:application"));
    writer.writeAttribute(QStringLiteral("name"), bookmark.applicationName);
    writer.writeAttribute(QStringLiteral("exec"), bookmark.exec);
    writer.writeAttribute(QStringLiteral("modified"), bookmark.now);
    writer.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
}

void writeNewBookmark(QXmlStreamWriter &writer, const NewBookmark &bookmark, const QString &href)
{
    writer.writeStartElement(QStringLiteral("bookmark"));
    writer.writeAttribute(QStringLiteral("href"), href);
    writer.writeAttribute(QStringLiteral("added"), bookmark.now);
    writer.writeAttribute(QStringLiteral("modified"), bookmark.now);
    writer.writeAttribute(QStringLiteral("visited"), bookmark.now);
    writer.writeStartElement(QStringLiteral("info"));
    writer.writeStartElement(QStringLiteral("metadata"));
    writer.writeAttribute(QStringLiteral("owner"), MetadataOwner);
    writer.writeEmptyElement(QStringLiteral("mime:mime-type"));
    writer.writeAttribute(QStringLiteral("type"), bookmark.mimeType);
    if (!bookmark.groups.isEmpty()) {
        writer.writeStartElement(QStringLiteral("bookmark:groups"));
        for (const QString &group : bookmark.groups) {
            writer.writeTextElement(QStringLiteral("bookmark:group"), group);
        }
        writer.writeEndElement();
    }
    writer.writeStartElement(QStringLiteral("bookmark:applications"));
    writeApplication(writer, bookmark);
    writer.writeEndElement(); // applications
    writer.writeEndElement(); // metadata
    writer.writeEndElement(); // info
    writer.writeEndElement(); // bookmark
}

QXmlStreamAttributes withoutAttributes(const QXmlStreamAttributes &attributes, QLatin1String first,
                                       QLatin1String second)
{
    QXmlStreamAttributes kept;
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.qualifiedName() != first && attribute.qualifiedName() != second) {
            kept.append(attribute);
        }
    }
    return kept;
}

QDateTime parseTime(QStringView text)
{
    return QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
}
} // namespace

QString stamp()
{
    QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    if (now.endsWith(QLatin1Char('Z'))) {
        now.chop(1);
        now += QLatin1String("000Z");
    }
    return now;
}

AddResult addBookmark(const QByteArray &oldContent, const NewBookmark &bookmark, const QString &source)
{
    AddResult result;
    const QString href = QString::fromLatin1(bookmark.url.toEncoded(QUrl::FullyEncoded));
    // Names are compared as written: other programs' prefixes and namespace declarations are
    // copied through untouched.
    QXmlStreamReader reader(oldContent);
    reader.setNamespaceProcessing(false);
    QXmlStreamAttributes rootNamespaces;
    if (!oldContent.isEmpty()) {
        if (!toRootElement(reader, source)) {
            return result;
        }
        if (reader.tokenType() == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (reader.qualifiedName() != QLatin1String("xbel")) {
                qCDebug(logCategoryCore) << "The recently-used.xbel is not an XBEL file, overwriting.";
            } else if (attributes.value(QLatin1String("version")) != QLatin1String("1.0")) {
                qCDebug(logCategoryCore) << "The recently-used.xbel is not an XBEL version 1.0 file but has version: "
                                         << attributes.value(QLatin1String("version")) << ", overwriting.";
            }
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QStringView name = attribute.qualifiedName();
                if (name.startsWith(QLatin1String("xmlns:")) && name != QLatin1String("xmlns:bookmark")
                    && name != QLatin1String("xmlns:mime")) {
                    rootNamespaces.append(attribute);
                }
            }
        }
    }

    QXmlStreamWriter writer(&result.content);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("xbel"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writer.writeNamespace(BookmarkNamespace, QStringLiteral("bookmark"));
    writer.writeNamespace(MimeNamespace, QStringLiteral("mime"));
    writer.writeAttributes(rootNamespaces);

    bool found = false;
    bool inMatching = false;
    bool applicationFound = false;
    bool endsWithLineBreak = false; // of what was written inside the root
    QString lastText; // the characters copied last
    int depth = 0; // copied elements still open
    bool complete = oldContent.isEmpty();
    while (!complete && !reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.qualifiedName();
            QXmlStreamAttributes attributes = reader.attributes();
            if (name == QLatin1String("bookmark")) {
                const QStringView bookmarkHref = attributes.value(QLatin1String("href"));
                if (bookmark.ignoreHidden && bookmarkHref.contains(QLatin1String("/."))) {
                    reader.skipCurrentElement();
                    break;
                }
                ++result.copiedBookmarks;
                inMatching = bookmarkHref == href;
                if (inMatching) {
                    found = true;
                    applicationFound = false;
                    attributes = withoutAttributes(attributes, QLatin1String("visited"), QLatin1String("modified"));
                    attributes.append(QStringLiteral("modified"), bookmark.now);
                    attributes.append(QStringLiteral("visited"), bookmark.now);
                }
            } else if (inMatching && name == QLatin1String("bookmark:application")
                       && attributes.value(QLatin1String("name")) == bookmark.applicationName) {
                applicationFound = true;
                const int count = attributes.value(QLatin1String("count")).toInt(); // unreadable: 0
                attributes = withoutAttributes(attributes, QLatin1String("modified"), QLatin1String("count"));
                attributes.append(QStringLiteral("modified"), bookmark.now);
                attributes.append(QStringLiteral("count"), QString::number(count + 1));
            }
            writer.writeStartElement(name.toString());
            writer.writeAttributes(attributes);
            ++depth;
            endsWithLineBreak = false;
            lastText.clear();
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QStringView name = reader.qualifiedName();
            if (depth == 0) {
                // The root's end: xbel, or the end of a foreign root, which the end of the
                // document will then refuse.
                complete = name == QLatin1String("xbel");
                if (!complete) {
                    writer.writeEndElement();
                }
                break;
            }
            if (inMatching && !applicationFound && name == QLatin1String("bookmark:applications")) {
                // Indented like its siblings: the blanks before this end tag were already copied.
                const bool indented = lastText.contains(QLatin1Char('\n')) && lastText.trimmed().isEmpty();
                if (indented) {
                    writer.writeCharacters(QStringLiteral("  "));
                }
                writeApplication(writer, bookmark);
                if (indented) {
                    writer.writeCharacters(lastText);
                }
                applicationFound = true;
            }
            if (name == QLatin1String("bookmark")) {
                inMatching = false;
            }
            writer.writeEndElement();
            --depth;
            endsWithLineBreak = false;
            lastText.clear();
            break;
        }
        case QXmlStreamReader::Characters:
            if (reader.isCDATA()) {
                writer.writeCDATA(reader.text().toString());
            } else {
                writer.writeCharacters(reader.text().toString());
            }

            lastText = reader.text().toString();
            endsWithLineBreak = lastText.endsWith(QLatin1Char('\n'));
            break;
        case QXmlStreamReader::Comment:
            writer.writeComment(reader.text().toString());
            endsWithLineBreak = false;
            break;
        case QXmlStreamReader::EndDocument:
            qCWarning(logCategoryCore) << "Malformed, got end document before end of xbel" << reader.tokenString()
                                       << bookmark.url;
            return AddResult();
        case QXmlStreamReader::Invalid:
            break; // the reader's error, handled below
        default:
            qCWarning(logCategoryCore) << "unhandled token" << reader.tokenString() << bookmark.url;
            break;
        }
        if (reader.hasError()) {
            break;
        }
    }
    if (reader.hasError()) {
        // What could be read is kept; the rest of a broken file is lost either way.
        qCWarning(logCategoryCore) << "Broken recently used file" << source << "at line" << reader.lineNumber() << ":"
                                   << reader.errorString() << "; rewriting what could be read";
        while (depth-- > 0) {
            writer.writeEndElement();
        }
        endsWithLineBreak = false;
    }
    if (!found) {
        if (!endsWithLineBreak) {
            writer.writeCharacters(QStringLiteral("\n"));
        }
        writer.writeCharacters(QStringLiteral("  "));
        writeNewBookmark(writer, bookmark, href);
    }
    writer.writeEndElement(); // xbel
    writer.writeEndDocument();
    result.ok = !writer.hasError();
    result.updatedExisting = found;
    return result;
}

std::optional<QByteArray> trimmed(const QByteArray &content, int maxEntries, const QString &source)
{
    QDomDocument document;
    QString error;
    const bool parsed = document.setContent(content, false, &error);
    const QDomNodeList roots = document.elementsByTagName(QStringLiteral("xbel"));
    if (!parsed || roots.count() != 1) {
        qCWarning(logCategoryCore) << "Invalid Xbel file" << source << error;
        return std::nullopt;
    }
    QDomElement root = roots.at(0).toElement();
    const QDomNodeList children = root.childNodes();
    const int excess = children.count() - std::max(0, maxEntries);
    if (excess <= 0) {
        return content;
    }
    struct Child
    {
        QDateTime modified;
        int index;
        QDomNode node;
    };
    std::vector<Child> order;
    order.reserve(children.count());
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode node = children.at(i);
        order.push_back({parseTime(node.toElement().attribute(QStringLiteral("modified"))), i, node});
    }
    // Oldest first; children without a time (text, comments) before any; among equal times the
    // later child first.
    std::sort(order.begin(), order.end(), [](const Child &a, const Child &b) {
        if (a.modified.isValid() != b.modified.isValid()) {
            return !a.modified.isValid();
        }
        if (a.modified != b.modified) {
            return a.modified < b.modified;
        }
        return a.index > b.index;
    });
    for (int i = 0; i < excess; ++i) {
        root.removeChild(order[size_t(i)].node);
    }
    return document.toByteArray(2);
}

QList<QUrl> urls(const QByteArray &content, const QString &source)
{
    QXmlStreamReader reader(content);
    // As the writer reads it: a prefix another program left undeclared must not hide the rest.
    reader.setNamespaceProcessing(false);
    if (!toRootElement(reader, source)) {
        return {};
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement || reader.qualifiedName() != QLatin1String("xbel")
        || reader.attributes().value(QLatin1String("version")) != QLatin1String("1.0")) {
        qCWarning(logCategoryCore) << "The file is not an XBEL version 1.0 file.";
        return {};
    }
    QList<QUrl> seen;
    QHash<QUrl, QDateTime> times;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement
            || reader.qualifiedName() != QLatin1String("bookmark")) {
            continue;
        }
        const QXmlStreamAttributes attributes = reader.attributes();
        if (!attributes.hasAttribute(QLatin1String("href"))) {
            qCInfo(logCategoryCore) << "Invalid bookmark in" << source;
            continue;
        }
        const QUrl url(attributes.value(QLatin1String("href")).toString(), QUrl::TolerantMode);
        if (url.isLocalFile() && !QFile::exists(url.toLocalFile())) {
            continue;
        }
        QDateTime time;
        for (const char *key : {"modified", "visited", "added"}) {
            const QDateTime candidate = parseTime(attributes.value(QLatin1String(key)));
            if (candidate.isValid() && (!time.isValid() || candidate > time)) {
                time = candidate;
            }
        }
        if (!times.contains(url)) {
            seen << url;
        }
        times.insert(url, time);
    }
    if (reader.hasError()) {
        qCWarning(logCategoryCore) << "Failed to read" << source << reader.errorString();
    }
    std::stable_sort(seen.begin(), seen.end(), [&times](const QUrl &a, const QUrl &b) {
        const QDateTime ta = times.value(a);
        const QDateTime tb = times.value(b);
        if (ta.isValid() != tb.isValid()) {
            return !ta.isValid();
        }
        return ta < tb;
    });
    return seen;
}

} // namespace RecentBookmarks
