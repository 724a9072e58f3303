/*
 * Reads and writes the text format of configuration files. read() splits the data into lines and
 * reports groups and entries to a Sink, passing keys and values still escaped; parse() is a Sink
 * that unescapes them into maps, and serialize() turns such maps back into text. Broken lines are
 * logged, counted and skipped, so one bad line does not cost the rest of the file. escape() and
 * unescape() must stay matched, and both depend on read() trimming blanks before anything is
 * unescaped.
 */
#include "mconfiglogging_p.h"
#include "mconfigparser_p.h"

namespace {
bool isBlank(QChar c)
{
    // Only ASCII blanks are trimmed; any other space character is part of the text.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

QStringView trimBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start))) {
        ++start;
    }
    while (end > start && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

// Returns -1 for anything but a hex digit, which unescape uses to recognise text that only looks
// like an escape.
int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// Writes exactly two digits, so the value must be below 0x100; higher bits would be lost. '='
// (0x3d) becomes "\x3d".
void appendHexEscape(QString &out, ushort value)
{
    static const char digits[] = "0123456789abcdef";
    out += QLatin1String("\\x");
    out += QLatin1Char(digits[(value >> 4) & 0xf]);
    out += QLatin1Char(digits[value & 0xf]);
}

void warnBrokenLine(const QString &source, int lineNumber, const char *reason)
{
    if (logCategoryConfig().isWarningEnabled()) {
        qCWarning(logCategoryConfig).nospace()
            << "Skipping line " << lineNumber << " of configuration file " << source << ": " << reason;
    }
}
} // namespace

namespace MConfigParser {

QString defaultGroupName()
{
    return QStringLiteral("<default>");
}

// Entries before any header, an empty name and a written "<default>" all end up in the same group
// this way.
QString normalizedGroupName(const QString &group)
{
    return group.isEmpty() ? defaultGroupName() : group;
}

// Makes text fit on one line and survive trimming. With isKey it also protects characters that
// would change how the line is split.
QString escape(const QString &text, bool isKey)
{
    QString out;
    out.reserve(text.size() + 8);
    const qsizetype last = text.size() - 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (u == '\\') {
            // "\\;" stays as written: it is the item separator escape of XDG lists, which other
            // readers of desktop files expect to find as is, and no escape of this format.
            const bool beforeSemicolon = i < last && text.at(i + 1) == QLatin1Char(';');
            out += beforeSemicolon ? QLatin1String("\\") : QLatin1String("\\\\");
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u < 0x20 || u == 0x7f) {
            appendHexEscape(out, u);
        } else if (u == ' ' && (i == 0 || i == last)) {
            // Spaces at either end would be trimmed by read(), so they are written as "\s"; inner
            // spaces stay readable. " a b " becomes "\sa b\s".
            out += QLatin1String("\\s");
        } else if (isKey && (u == '=' || (i == 0 && (u == '[' || u == '#')))) {
            // A key must not end early, nor read as a header or a comment.
            appendHexEscape(out, u);
        } else {
            out += c;
        }
    }
    return out;
}

// Text without a backslash is returned as it is, sharing its data instead of building a new
// string.
QString unescape(const QString &text)
{
    return text.contains(QLatin1Char('\\')) ? unescape(QStringView(text)) : text;
}

QString unescape(QStringView text)
{
    if (!text.contains(QLatin1Char('\\'))) {
        return text.toString();
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end starts no escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const ushort next = text.at(i + 1).unicode();
        switch (next) {
        case '\\':
            out += QLatin1Char('\\');
            ++i;
            break;
        case 'n':
            out += QLatin1Char('\n');
            ++i;
            break;
        case 't':
            out += QLatin1Char('\t');
            ++i;
            break;
        case 'r':
            out += QLatin1Char('\r');
            ++i;
            break;
        case 's':
            out += QLatin1Char(' ');
            ++i;
            break;
        case 'x': {
            // Both digits must lie inside the text; a missing one counts as invalid, just like a
            // wrong character.
            const int high = i + 2 < text.size() ? hexValue(text.at(i + 2)) : -1;
            const int low = i + 3 < text.size() ? hexValue(text.at(i + 3)) : -1;
            if (high >= 0 && low >= 0) {
                out += QChar(ushort(high * 16 + low));
                // Skips 'x' and both digits; the loop's own step then leaves the backslash behind.
                i += 3;
            } else {
                out += c; // not an escape: keep the text as written
            }
            break;
        }
        // Only the backslash is added, and the next turn adds the character after it. So "\;"
        // comes through unchanged, as escape() wrote it, and unknown escapes lose nothing.
        default:
            out += c;
            break;
        }
    }
    return out;
}

Sink::~Sink() = default;

// The sink is always told a group before its first entry. The key and value views point into the
// local decoded text, so a sink must copy what it wants to keep before read() returns.
void read(const QByteArray &data, const QString &source, Sink &sink, int *brokenLines)
{
    int broken = 0;
    const QString text = QString::fromUtf8(data);
    bool inGroup = false; // a header or the default group was reported
    bool inBrokenGroup = false;
    int lineNumber = 0;
    qsizetype pos = 0;
    // A last line without a newline is handled like any other; after a final newline one empty
    // line follows, which is skipped.
    while (pos <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0) {
            end = text.size();
        }
        ++lineNumber;
        const QStringView line = trimBlanks(QStringView(text).mid(pos, end - pos));
        pos = end + 1;

        if (line.isEmpty() || line.front() == QLatin1Char('#')) {
            continue;
        }
        if (line.front() == QLatin1Char('[')) {
            // At least one character is needed between the brackets, so "[]" is malformed rather
            // than another name for the default group.
            if (line.size() < 3 || line.back() != QLatin1Char(']')) {
                warnBrokenLine(source, lineNumber, "malformed group header");
                inBrokenGroup = true;
                ++broken;
                continue;
            }
            sink.group(normalizedGroupName(unescape(line.mid(1, line.size() - 2))));
            inGroup = true;
            inBrokenGroup = false;
            continue;
        }
        // The first '=' ends the key, so a value may contain more of them: "a=b=c" gives "a" and
        // "b=c". A '=' inside a key is only possible as "\x3d".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            warnBrokenLine(source, lineNumber, "no '=' in entry");
            ++broken;
            continue;
        }
        const QStringView rawKey = trimBlanks(line.left(equals));
        if (rawKey.isEmpty()) {
            warnBrokenLine(source, lineNumber, "entry without a key");
            ++broken;
            continue;
        }
        // Entries under a malformed header are dropped, as they would otherwise land in the group
        // before it. They are counted but not logged: a bad header with two valid entries gives a
        // count of 3 and one warning.
        if (inBrokenGroup) {
            ++broken;
            continue;
        }
        // Entries above the first header belong to the default group, which is reported only once
        // such an entry turns up.
        if (!inGroup) {
            sink.group(defaultGroupName());
            inGroup = true;
        }
        sink.entry(rawKey, trimBlanks(line.mid(equals + 1)));
    }
    if (brokenLines) {
        *brokenLines = broken;
    }
}

MConfigGroupMap parse(const QByteArray &data, const QString &source, int *brokenLines)
{
    struct Groups : Sink
    {
        MConfigGroupMap groups;
        MConfigEntryMap *current = nullptr;
        // A group exists once its header was seen.
        void group(const QString &name) override { current = &groups[name]; }
        // read() reports a group first, so current is set by now. A group whose header appears
        // twice is continued, and a repeated key takes the later value.
        void entry(QStringView key, QStringView value) override { current->insert(unescape(key), unescape(value)); }
    } sink;
    read(data, source, sink, brokenLines);
    return std::move(sink.groups);
}

QByteArray serialize(const MConfigGroupMap &groups)
{
    QString out;
    const auto writeEntries = [&out](const MConfigEntryMap &entries) {
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            out += escape(it.key(), true) + QLatin1Char('=') + escape(it.value(), false) + QLatin1Char('\n');
        }
    };
    const QString defaultName = defaultGroupName();
    const auto defaultGroup = groups.constFind(defaultName);
    // The default group goes first and without a header, because read() assigns entries there only
    // until the first header. Written later, its entries would join the group above them.
    if (defaultGroup != groups.cend()) {
        writeEntries(*defaultGroup);
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        // Groups without entries are left out, so a bare header seen by parse() is gone after the
        // next write.
        if (it.key() == defaultName || it->isEmpty()) {
            continue;
        }
        if (!out.isEmpty()) {
            out += QLatin1Char('\n');
        }
        out += QLatin1Char('[') + escape(it.key(), false) + QLatin1String("]\n");
        writeEntries(*it);
    }
    return out.toUtf8();
}
} // namespace MConfigParser
