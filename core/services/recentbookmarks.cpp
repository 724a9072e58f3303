#include "recentbookmarks_p.h"
#include "tovocorelogging.h"

#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstring>
#include <optional>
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

// What IgnoreHidden drops: a path with a part starting with a dot.
bool isHiddenHref(QStringView href)
{
    return href.contains(QLatin1String("/."));
}

bool isWellFormed(const QByteArray &content)
{
    QXmlStreamReader reader(content);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return !reader.hasError();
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

namespace {
// Copies the old file's tokens into the new one, updating the bookmarks of the new URL: the one
// way a bookmark is written, for the whole file and for a single bookmark alike.
class Copier
{
public:
    Copier(QXmlStreamReader &reader, QXmlStreamWriter &writer, const NewBookmark &bookmark, const QString &href)
        : m_reader(reader),
          m_writer(writer),
          m_bookmark(bookmark),
          m_href(href)
    { }

    enum Outcome { Copied, RootEnded, Failed };
    // The token the reader just read.
    Outcome copy(QXmlStreamReader::TokenType token);
    // After the copy: the new bookmark unless one was updated, and the end of the file.
    void finish();
    // Closes what a broken file left open.
    void closeOpenElements();

    // Elements copied and not closed yet; the root is not one of them.
    int depth = 0;
    int copiedBookmarks = 0;
    bool found = false;
    // Of what was written inside the root, as far as the new bookmark's indentation goes.
    bool endsWithLineBreak = false;

private:
    QXmlStreamReader &m_reader;
    QXmlStreamWriter &m_writer;
    const NewBookmark &m_bookmark;
    const QString &m_href;
    bool m_inMatching = false;
    bool m_applicationFound = false;
    QString m_lastText; // the characters copied last
};

Copier::Outcome Copier::copy(QXmlStreamReader::TokenType token)
{
    switch (token) {
    case QXmlStreamReader::StartElement: {
        const QStringView name = m_reader.qualifiedName();
        QXmlStreamAttributes attributes = m_reader.attributes();
        if (name == QLatin1String("bookmark")) {
            const QStringView bookmarkHref = attributes.value(QLatin1String("href"));
            if (m_bookmark.ignoreHidden && isHiddenHref(bookmarkHref)) {
                m_reader.skipCurrentElement();
                break;
            }
            ++copiedBookmarks;
            m_inMatching = bookmarkHref == m_href;
            if (m_inMatching) {
                found = true;
                m_applicationFound = false;
                attributes = withoutAttributes(attributes, QLatin1String("visited"), QLatin1String("modified"));
                attributes.append(QStringLiteral("modified"), m_bookmark.now);
                attributes.append(QStringLiteral("visited"), m_bookmark.now);
            }
        } else if (m_inMatching && name == QLatin1String("bookmark:application")
                   && attributes.value(QLatin1String("name")) == m_bookmark.applicationName) {
            m_applicationFound = true;
            const int count = attributes.value(QLatin1String("count")).toInt(); // unreadable: 0
            attributes = withoutAttributes(attributes, QLatin1String("modified"), QLatin1String("count"));
            attributes.append(QStringLiteral("modified"), m_bookmark.now);
            attributes.append(QStringLiteral("count"), QString::number(count + 1));
        }
        m_writer.writeStartElement(name.toString());
        m_writer.writeAttributes(attributes);
        ++depth;
        endsWithLineBreak = false;
        m_lastText.clear();
        break;
    }
    case QXmlStreamReader::EndElement: {
        if (depth == 0) {
            return RootEnded; // anything after it is not part of the file
        }
        const QStringView name = m_reader.qualifiedName();
        if (m_inMatching && !m_applicationFound && name == QLatin1String("bookmark:applications")) {
            // Indented like its siblings: the blanks before this end tag were already copied.
            const bool indented = m_lastText.contains(QLatin1Char('\n')) && m_lastText.trimmed().isEmpty();
            if (indented) {
                m_writer.writeCharacters(QStringLiteral("  "));
            }
            writeApplication(m_writer, m_bookmark);
            if (indented) {
                m_writer.writeCharacters(m_lastText);
            }
            m_applicationFound = true;
        }
        if (name == QLatin1String("bookmark")) {
            m_inMatching = false;
        }
        m_writer.writeEndElement();
        --depth;
        endsWithLineBreak = false;
        m_lastText.clear();
        break;
    }
    case QXmlStreamReader::Characters:
        m_lastText = m_reader.text().toString();
        if (m_reader.isCDATA()) {
            m_writer.writeCDATA(m_lastText);
        } else {
            m_writer.writeCharacters(m_lastText);
        }
        endsWithLineBreak = m_lastText.endsWith(QLatin1Char('\n'));
        break;
    case QXmlStreamReader::Comment:
        m_writer.writeComment(m_reader.text().toString());
        endsWithLineBreak = false;
        break;
    case QXmlStreamReader::EndDocument:
        qCWarning(logCategoryCore) << "Malformed, got end document before end of xbel" << m_reader.tokenString()
                                   << m_bookmark.url;
        return Failed;
    case QXmlStreamReader::Invalid:
        break; // the reader's error, the caller's to handle
    default:
        qCWarning(logCategoryCore) << "unhandled token" << m_reader.tokenString() << m_bookmark.url;
        break;
    }
    return Copied;
}

void Copier::closeOpenElements()
{
    while (depth-- > 0) {
        m_writer.writeEndElement();
    }
    depth = 0;
    endsWithLineBreak = false;
}

void Copier::finish()
{
    if (!found) {
        if (!endsWithLineBreak) {
            m_writer.writeCharacters(QStringLiteral("\n"));
        }
        m_writer.writeCharacters(QStringLiteral("  "));
        writeNewBookmark(m_writer, m_bookmark, m_href);
    }
    m_writer.writeEndElement(); // xbel
    m_writer.writeEndDocument();
}

QString hrefOf(const NewBookmark &bookmark)
{
    return QString::fromLatin1(bookmark.url.toEncoded(QUrl::FullyEncoded));
}

// A writer in the state a whole copy's writer is in after it copied characters inside the root:
// it then writes what follows the same way.
void startInsideRoot(QXmlStreamWriter &writer, const QString &characters)
{
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartElement(QStringLiteral("xbel"));
    writer.writeCharacters(characters);
}

// The known file with its bookmarks of the new URL, or its end, rewritten through the same
// Copier as a whole copy would use. Every other byte is the known file's: a file this code wrote
// reads back and copies to the same bytes.
AddResult addToKnownFile(const KnownFile &known, const NewBookmark &bookmark, const QString &href)
{
    AddResult result;
    KnownFile updated = known;
    const QByteArray &old = known.content;
    QByteArray content;
    content.reserve(old.size() + 1024);
    qsizetype copiedUpTo = 0;
    qsizetype shift = 0; // of every offset after the bookmarks rewritten so far
    for (KnownFile::Bookmark &entry : updated.bookmarks) {
        const qsizetype oldStart = entry.start;
        const qsizetype oldEnd = entry.end;
        entry.start += shift;
        entry.end += shift;
        if (entry.href != href) {
            continue;
        }
        QByteArray element;
        qsizetype elementStart = 0;
        {
            QXmlStreamReader reader(old.mid(oldStart, oldEnd - oldStart));
            reader.setNamespaceProcessing(false);
            QXmlStreamWriter writer(&element);
            startInsideRoot(writer, QStringLiteral(" "));
            elementStart = element.size();
            Copier copier(reader, writer, bookmark, href);
            while (reader.readNext() == QXmlStreamReader::StartDocument) { }
            // The bookmark's own tokens, up to its end.
            for (QXmlStreamReader::TokenType token = reader.tokenType();; token = reader.readNext()) {
                if (copier.copy(token) != Copier::Copied || reader.hasError()) {
                    return AddResult();
                }
                if (copier.depth == 0) {
                    break;
                }
            }
        }
        content.append(old.constData() + copiedUpTo, oldStart - copiedUpTo);
        content.append(element.constData() + elementStart, element.size() - elementStart);
        copiedUpTo = oldEnd;
        const qsizetype delta = (element.size() - elementStart) - (oldEnd - oldStart);
        entry.end += delta;
        shift += delta;
        result.updatedExisting = true;
    }
    result.copiedBookmarks = int(known.bookmarks.size());
    if (result.updatedExisting) {
        content.append(old.constData() + copiedUpTo, old.size() - copiedUpTo);
        updated.rootEnd += shift;
    } else {
        // The writer as a whole copy leaves it before the root's end: inside the root, after the
        // root's last characters.
        content.append(old.constData(), known.rootEnd);
        QByteArray scratch;
        QXmlStreamWriter writer(&scratch);
        startInsideRoot(writer, known.tail);
        const qsizetype restStart = scratch.size();
        QXmlStreamReader unused;
        Copier copier(unused, writer, bookmark, href);
        copier.endsWithLineBreak = known.tail.endsWith(QLatin1Char('\n'));
        copier.finish();
        const qsizetype bookmarkStart = scratch.indexOf('<', restStart);
        if (bookmarkStart < 0) {
            return AddResult();
        }
        content.append(scratch.constData() + restStart, scratch.size() - restStart);
        // The new bookmark is the root's last child, followed by the writer's line break.
        updated.rootEnd = content.lastIndexOf("</xbel>");
        if (updated.rootEnd < 1 || content.at(updated.rootEnd - 1) != '\n') {
            return AddResult();
        }
        updated.bookmarks.append({known.rootEnd + (bookmarkStart - restStart), updated.rootEnd - 1, href});
        updated.tail = QStringLiteral("\n");
        updated.hasHiddenHref = known.hasHiddenHref || isHiddenHref(href);
    }
    updated.content = content;
    result.content = std::move(content);
    result.known = std::move(updated);
    result.ok = true;
    return result;
}
} // namespace

bool KnownFile::operator==(const KnownFile &other) const
{
    return content == other.content && bookmarks == other.bookmarks && rootEnd == other.rootEnd && tail == other.tail
           && hasHiddenHref == other.hasHiddenHref;
}

std::optional<KnownFile> knownFile(const QByteArray &content)
{
    KnownFile known;
    known.content = content;
    const QString text = QString::fromUtf8(content);
    // Read from the text, so offsets count its characters. The reader tells where a token ends,
    // not where it starts, and may have read one character further: a tag starts at the last '<'
    // before its end, since no attribute value holds one.
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    int depth = -1; // the root is 0
    bool rootSeen = false;
    bool charactersLast = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const qsizetype after = qsizetype(reader.characterOffset());
        const auto tagStart = [&text, after] { return text.lastIndexOf(QLatin1Char('<'), after - 1); };
        switch (token) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 0) {
                if (rootSeen || reader.qualifiedName() != QLatin1String("xbel")) {
                    return std::nullopt;
                }
                rootSeen = true;
            } else if (reader.qualifiedName() == QLatin1String("bookmark")) {
                // A bookmark inside another element, or right after a tag, is copied with the
                // whole file; this writer always leaves characters before a bookmark of the root.
                if (depth != 1 || !charactersLast) {
                    return std::nullopt;
                }
                const QString href = reader.attributes().value(QLatin1String("href")).toString();
                known.hasHiddenHref = known.hasHiddenHref || isHiddenHref(href);
                known.bookmarks.append({tagStart(), -1, href});
            }
            charactersLast = false;
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 1 && reader.qualifiedName() == QLatin1String("bookmark")) {
                known.bookmarks.last().end = after;
            } else if (depth == 0) {
                if (!charactersLast) {
                    return std::nullopt;
                }
                known.rootEnd = tagStart();
            }
            --depth;
            charactersLast = false;
            break;
        case QXmlStreamReader::Characters:
            if (depth == 0) {
                known.tail = charactersLast ? known.tail + reader.text() : reader.text().toString();
                charactersLast = true;
            }
            break;
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
            break;
        default:
            // Comments and the like stay where they are; at the root's end they would decide
            // the new bookmark's place.
            charactersLast = false;
            break;
        }
    }
    if (reader.hasError() || !rootSeen || known.rootEnd < 0) {
        return std::nullopt;
    }
    // From characters to bytes, in one walk: the offsets only grow.
    qsizetype character = 0;
    qsizetype byte = 0;
    const auto toByte = [&](qsizetype offset) {
        for (; character < offset; ++character) {
            const char16_t c = text.at(character).unicode();
            byte += c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isHighSurrogate(c) ? 4 : QChar::isLowSurrogate(c) ? 0 : 3;
        }
        return byte;
    };
    for (KnownFile::Bookmark &entry : known.bookmarks) {
        entry.start = toByte(entry.start);
        entry.end = toByte(entry.end);
    }
    known.rootEnd = toByte(known.rootEnd);
    // The offsets must be what they seem: each bookmark's markup, and the root's end tag.
    const auto holdsAt = [&content](qsizetype at, QByteArrayView what) {
        return at >= 0 && at + what.size() <= content.size()
               && memcmp(content.constData() + at, what.data(), size_t(what.size())) == 0;
    };
    for (const KnownFile::Bookmark &entry : std::as_const(known.bookmarks)) {
        if (entry.end <= entry.start || !holdsAt(entry.start, "<bookmark") || !holdsAt(entry.end - 1, ">")) {
            return std::nullopt;
        }
    }
    if (!holdsAt(known.rootEnd, "</xbel>")) {
        return std::nullopt;
    }
    return known;
}

AddResult addBookmark(const QByteArray &oldContent, const NewBookmark &bookmark, const QString &source,
                      const KnownFile *known)
{
    const QString href = hrefOf(bookmark);
    // Bookmarks to be dropped make the whole copy's result differ from the known file.
    if (known && known->content == oldContent && !(bookmark.ignoreHidden && known->hasHiddenHref)) {
        {
            AddResult result = addToKnownFile(*known, bookmark, href);
            if (result.ok) {
                return result;
            }
        }
    }
    AddResult result;
    // Names are compared as written: other programs' prefixes and namespace declarations are
    // copied through untouched.
    QXmlStreamReader reader(oldContent);
    reader.setNamespaceProcessing(false);
    QXmlStreamAttributes rootNamespaces;
    bool startAfresh = oldContent.isEmpty();
    if (!startAfresh) {
        if (!toRootElement(reader, source)) {
            return result;
        }
        if (reader.tokenType() == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (reader.qualifiedName() != QLatin1String("xbel")) {
                // A whole document of another kind is another program's, not ours to replace;
                // broken markup that merely starts with some element holds nothing to keep.
                if (isWellFormed(oldContent)) {
                    qCWarning(logCategoryCore) << "The file" << source << "is not an XBEL file but has the root"
                                               << reader.qualifiedName() << "; leaving it as it is";
                    return result;
                }
                qCWarning(logCategoryCore)
                    << "Broken recently used file" << source << "is not an XBEL file; starting a new one";
                startAfresh = true;
            } else if (attributes.value(QLatin1String("version")) != QLatin1String("1.0")) {
                qCDebug(logCategoryCore) << "The recently-used.xbel is not an XBEL version 1.0 file but has version: "
                                         << attributes.value(QLatin1String("version")) << ", overwriting.";
            }
            for (const QXmlStreamAttribute &attribute : attributes) {
                const QStringView name = attribute.qualifiedName();
                if (!startAfresh && name.startsWith(QLatin1String("xmlns:")) && name != QLatin1String("xmlns:bookmark")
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

    Copier copier(reader, writer, bookmark, href);
    if (!startAfresh) {
        while (!reader.atEnd()) {
            const Copier::Outcome outcome = copier.copy(reader.readNext());
            if (outcome == Copier::Failed) {
                return AddResult();
            }
            if (outcome == Copier::RootEnded || reader.hasError()) {
                break;
            }
        }
    }
    if (reader.hasError()) {
        // What could be read is kept; the rest of a broken file is lost either way.
        qCWarning(logCategoryCore) << "Broken recently used file" << source << "at line" << reader.lineNumber() << ":"
                                   << reader.errorString() << "; rewriting what could be read";
        copier.closeOpenElements();
    }
    copier.finish();
    result.ok = !writer.hasError();
    result.updatedExisting = copier.found;
    result.copiedBookmarks = copier.copiedBookmarks;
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
