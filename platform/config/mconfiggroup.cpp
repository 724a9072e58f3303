/*
 * Turns typed values into the text a configuration stores, and stored text back into typed values,
 * for one named group. Reads go through rawEntry and writes through writeRaw; both take the
 * configuration's mutex and work on its private data, so the typed overloads only convert and hold
 * no lock while doing so. Operations on the whole group go to the public members of the
 * configuration instead. A group without a configuration answers reads with the default and
 * ignores writes. The helpers at the top define the two list formats, the locale key order and the
 * number fallback.
 */
#include "mconfiggroup.h"
#include "mconfig_p.h"

#include <QLocale>

namespace {
// Joins items with ',' so that textToList gives the same list back. An empty list becomes empty
// text, and two empty items become ",".
QString listToText(const QStringList &list)
{
    // Joined plainly, one empty item would also be empty text and read back as an empty list, so
    // it gets a marker of its own. A real item holding a backslash and a zero cannot be mistaken
    // for it, because its backslash is doubled below.
    if (list.size() == 1 && list.constFirst().isEmpty()) {
        return QStringLiteral("\\0");
    }
    QString text;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) {
            text += QLatin1Char(',');
        }
        QString item = list.at(i);
        // Backslashes go first. The other way round, the backslash added before a comma would
        // itself be doubled, and "a,b" would read back as two items.
        item.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        item.replace(QLatin1Char(','), QLatin1String("\\,"));
        text += item;
    }
    return text;
}

// Undoes listToText. Both special texts are checked before the scan, which would otherwise return
// one empty item for the first and the item "0" for the second.
QStringList textToList(const QString &text)
{
    if (text.isEmpty()) {
        return {};
    }
    if (text == QLatin1String("\\0")) {
        return {QString()};
    }
    QStringList list;
    QString item;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash makes the next character literal, whatever it is: "a\,b,c" gives "a,b" and
        // "c". A backslash at the very end has nothing to protect and is kept as text.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            item += text.at(++i);
        } else if (c == QLatin1Char(',')) {
            list << item;
            item.clear();
        } else {
            item += c;
        }
    }
    // A comma separates rather than ends items, so the last one is still pending here; "a," gives
    // "a" and an empty item.
    list << item;
    return list;
}

// ';'-terminated items; "\\;" is a ';' inside an item, any other backslash is kept as written.
// A last item without its ';' still counts.
QStringList xdgTextToList(const QString &text)
{
    QStringList list;
    QString item;
    // True while characters were read since the last ';'. It tells "a;" (one item) from "a;b"
    // (two), and keeps empty text an empty list, while a lone ';' still gives one empty item.
    bool open = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char(';')) {
            item += QLatin1Char(';');
            ++i;
            open = true;
        } else if (c == QLatin1Char(';')) {
            list << item;
            item.clear();
            open = false;
        } else {
            item += c;
            open = true;
        }
    }
    if (open) {
        list << item;
    }
    return list;
}

// Ends every item with ';', the last one too, so an empty list is empty text and a list of one
// empty item is ";". The items "a" and "b;c" become "a;b\;c;".
QString xdgListToText(const QStringList &list)
{
    QString text;
    for (const QString &item : list) {
        QString escaped = item;
        escaped.replace(QLatin1Char(';'), QLatin1String("\\;"));
        text += escaped + QLatin1Char(';');
    }
    return text;
}

// The keys a localised read tries, most specific first; the plain key last.
QStringList localeKeysFor(const QString &key)
{
    // The default locale is asked on each call, so a change of it affects the next read or write.
    // For "de_DE" and the key "Name" the result is "Name[de_DE]", "Name[de]", "Name".
    const QString locale = QLocale().name();
    if (locale.isEmpty() || locale == QLatin1String("C")) {
        return {key};
    }
    QStringList keys{key + QLatin1Char('[') + locale + QLatin1Char(']')};
    const qsizetype underscore = locale.indexOf(QLatin1Char('_'));
    if (underscore > 0) {
        keys << key + QLatin1Char('[') + locale.left(underscore) + QLatin1Char(']');
    }
    keys << key;
    return keys;
}

// A null text stands for an absent key. Text that does not parse or does not fit the type also
// gives the default: "3000000000" is a valid uint but yields the default when read as int.
template<typename T, typename Parse>
T readNumber(const QString *text, T aDefault, Parse parse)
{
    if (!text) {
        return aDefault;
    }
    bool ok = false;
    const T value = parse(*text, &ok);
    return ok ? value : aDefault;
}
} // namespace

MConfigGroup::MConfigGroup() = default;

MConfigGroup::MConfigGroup(MConfig *config, const QString &name)
    : m_config(config),
      m_name(name)
{
    // The cast relies on isShared() being true only for objects that really are an MSharedConfig.
    // The reference taken here lets the group outlive the caller's own pointer; for other
    // configurations m_keepAlive stays null and the caller must keep the object alive.
    if (config && config->isShared()) {
        m_keepAlive = MSharedConfig::Ptr(static_cast<MSharedConfig *>(config));
    }
}

// Constness is dropped because the group stores one pointer for reading and writing. A group made
// from a const configuration can therefore still write to it if it is held as a non-const object.
MConfigGroup::MConfigGroup(const MConfig *config, const QString &name)
    : MConfigGroup(const_cast<MConfig *>(config), name)
{ }

MConfigGroup::MConfigGroup(const MSharedConfig::Ptr &config, const QString &name)
    : m_config(config.data()),
      m_keepAlive(config),
      m_name(name)
{ }

MConfigGroup::MConfigGroup(const MConfigGroup &other) = default;
MConfigGroup &MConfigGroup::operator=(const MConfigGroup &other) = default;
MConfigGroup::~MConfigGroup() = default;

bool MConfigGroup::isValid() const
{
    return m_config != nullptr;
}

QString MConfigGroup::name() const
{
    return m_name;
}

bool MConfigGroup::exists() const
{
    return m_config && m_config->hasGroup(m_name);
}

MConfig *MConfigGroup::config() const
{
    return m_config;
}

// The single way to an entry's text for all typed reads. Returns false for an invalid group or an
// absent key and then leaves *value untouched; an entry stored with empty text counts as found.
bool MConfigGroup::rawEntry(const QString &key, QString *value) const
{
    if (!m_config) {
        return false;
    }
    MConfigPrivate *d = m_config->d.data();
    // Held for the lookup and the copy into *value, so parsing happens on the caller's own string
    // after the lock is released.
    QMutexLocker locker(&d->mutex);
    // The name is normalized at each access rather than on construction, which lets name() return
    // "" as given while "" and "<default>" reach the same entries.
    const std::optional<QString> found = d->lookup(MConfigParser::normalizedGroupName(m_name), key);
    if (!found) {
        return false;
    }
    *value = *found;
    return true;
}

// The single way in for all typed writes. An invalid group or an empty key is ignored silently, as
// the parser skips entries without a key when a file is read.
void MConfigGroup::writeRaw(const QString &key, const QString &value, MConfig::WriteConfigFlags flags)
{
    if (!m_config || key.isEmpty()) {
        return;
    }
    const QStringList keys = localeKeysFor(key);
    // A localized write uses the most specific key, the one readLocalizedEntry tries first. With
    // "de_DE" that is "Name[de_DE]", so "Name[de]" and "Name" keep their values.
    const QString target = (flags & MConfig::Localized) ? keys.constFirst() : key;
    MConfigPrivate *d = m_config->d.data();
    QMutexLocker locker(&d->mutex);
    // Only the Persistent bit is passed on; Localized has already done its work in choosing the
    // key.
    d->write(MConfigParser::normalizedGroupName(m_name), target, value, flags & MConfig::Persistent);
}

QString MConfigGroup::readEntry(const QString &key, const QString &aDefault) const
{
    QString value;
    return rawEntry(key, &value) ? value : aDefault;
}

// A null default, as when the argument is left out, gives a null QString.
QString MConfigGroup::readEntry(const QString &key, const char *aDefault) const
{
    QString value;
    return rawEntry(key, &value) ? value : QString::fromUtf8(aDefault);
}

int MConfigGroup::readEntry(const QString &key, int aDefault) const
{
    QString value;
    const bool found = rawEntry(key, &value);
    return readNumber(found ? &value : nullptr, aDefault, [](const QString &t, bool *ok) { return t.toInt(ok); });
}

// A negative number such as "-1" does not parse as unsigned, so it gives the default instead of
// wrapping round.
uint MConfigGroup::readEntry(const QString &key, uint aDefault) const
{
    QString value;
    const bool found = rawEntry(key, &value);
    return readNumber(found ? &value : nullptr, aDefault, [](const QString &t, bool *ok) { return t.toUInt(ok); });
}

qint64 MConfigGroup::readEntry(const QString &key, qint64 aDefault) const
{
    QString value;
    const bool found = rawEntry(key, &value);
    return readNumber(found ? &value : nullptr, aDefault, [](const QString &t, bool *ok) { return t.toLongLong(ok); });
}

quint64 MConfigGroup::readEntry(const QString &key, quint64 aDefault) const
{
    QString value;
    const bool found = rawEntry(key, &value);
    return readNumber(found ? &value : nullptr, aDefault, [](const QString &t, bool *ok) { return t.toULongLong(ok); });
}

double MConfigGroup::readEntry(const QString &key, double aDefault) const
{
    QString value;
    const bool found = rawEntry(key, &value);
    return readNumber(found ? &value : nullptr, aDefault, [](const QString &t, bool *ok) { return t.toDouble(ok); });
}

bool MConfigGroup::readEntry(const QString &key, bool aDefault) const
{
    QString value;
    return rawEntry(key, &value) ? boolFromText(value, aDefault) : aDefault;
}

// Ignores case but not surrounding blanks. Any word outside the two sets, empty text included,
// gives the default, so a typing error in a file does not count as false.
bool MConfigGroup::boolFromText(const QString &text, bool aDefault)
{
    const QString word = text.toLower();
    if (word == QLatin1String("true") || word == QLatin1String("on") || word == QLatin1String("yes")
        || word == QLatin1String("1")) {
        return true;
    }
    if (word == QLatin1String("false") || word == QLatin1String("off") || word == QLatin1String("no")
        || word == QLatin1String("0")) {
        return false;
    }
    return aDefault;
}

QStringList MConfigGroup::xdgListFromText(const QString &text)
{
    return xdgTextToList(text);
}

QStringList MConfigGroup::readEntry(const QString &key, const QStringList &aDefault) const
{
    QString value;
    return rawEntry(key, &value) ? textToList(value) : aDefault;
}

// All or nothing: one item that is not an int, as in "1,x,3", discards the whole list for the
// default. Empty stored text is a valid empty list, not a reason for the default.
QList<int> MConfigGroup::readEntry(const QString &key, const QList<int> &aDefault) const
{
    QString value;
    if (!rawEntry(key, &value)) {
        return aDefault;
    }
    QList<int> numbers;
    for (const QString &item : textToList(value)) {
        bool ok = false;
        numbers << item.trimmed().toInt(&ok);
        if (!ok) {
            return aDefault;
        }
    }
    return numbers;
}

QString MConfigGroup::readPathEntry(const QString &key, const QString &aDefault) const
{
    return readEntry(key, aDefault);
}

QStringList MConfigGroup::readPathEntry(const QString &key, const QStringList &aDefault) const
{
    return readEntry(key, aDefault);
}

QStringList MConfigGroup::readXdgListEntry(const QString &key, const QStringList &aDefault) const
{
    QString value;
    return rawEntry(key, &value) ? xdgTextToList(value) : aDefault;
}

QStringList MConfigGroup::localizedKeys(const QString &key)
{
    return localeKeysFor(key);
}

// Returns the first candidate that exists, even if its text is empty, so an empty translation
// hides the plain key. Each candidate is looked up under its own lock, so another thread may write
// between two tries.
QString MConfigGroup::readLocalizedEntry(const QString &key, const QString &aDefault) const
{
    QString value;
    for (const QString &candidate : localeKeysFor(key)) {
        if (rawEntry(candidate, &value)) {
            return value;
        }
    }
    return aDefault;
}

void MConfigGroup::writeEntry(const QString &key, const QString &value, MConfig::WriteConfigFlags flags)
{
    writeRaw(key, value, flags);
}

// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and beats the one to QString, and "abc" would be stored as "true".
void MConfigGroup::writeEntry(const QString &key, const char *value, MConfig::WriteConfigFlags flags)
{
    writeRaw(key, QString::fromUtf8(value), flags);
}

void MConfigGroup::writeEntry(const QString &key, int value, MConfig::WriteConfigFlags flags)
{
    writeRaw(key, QString::number(value), flags);
}

void MConfigGroup::writeEntry(const QString &key, uint value, MConfig::WriteConfigFlags flags)
{
    writeRaw(key, QString::number(value), flags);
}

void MConfigGroup::writeEntry(const QString &key, qint64 value, MConfig::WriteConfigFlags flags)
{
    writeRaw(key, QString::number(value), flags);
}

void MConfigGroup::writeEntry(const QString &key, quint64 value, MConfig::WriteConfigFlags flags)
{
    writeRaw(key, QString::number(value), flags);
}

void MConfigGroup::writeEntry(const QString &key, double value, MConfig::WriteConfigFlags flags)
{
    // 17 significant digits are enough for any double to read back as exactly the same value. The
    // cost is longer text: 0.1 is stored as "0.10000000000000001".
    writeRaw(key, QString::number(value, 'g', 17), flags);
}

void MConfigGroup::writeEntry(const QString &key, bool value, MConfig::WriteConfigFlags flags)
{
    writeRaw(key, value ? QStringLiteral("true") : QStringLiteral("false"), flags);
}

void MConfigGroup::writeEntry(const QString &key, const QStringList &value, MConfig::WriteConfigFlags flags)
{
    writeRaw(key, listToText(value), flags);
}

void MConfigGroup::writeEntry(const QString &key, const QList<int> &value, MConfig::WriteConfigFlags flags)
{
    QStringList items;
    items.reserve(value.size());
    for (int number : value) {
        items << QString::number(number);
    }
    // Digits and a minus sign never need escaping, so a plain join already has the format that
    // textToList reads.
    writeRaw(key, items.join(QLatin1Char(',')), flags);
}

void MConfigGroup::writePathEntry(const QString &key, const QString &path, MConfig::WriteConfigFlags flags)
{
    writeRaw(key, path, flags);
}

void MConfigGroup::writePathEntry(const QString &key, const QStringList &paths, MConfig::WriteConfigFlags flags)
{
    writeEntry(key, paths, flags);
}

void MConfigGroup::writeXdgListEntry(const QString &key, const QStringList &value, MConfig::WriteConfigFlags flags)
{
    writeRaw(key, xdgListToText(value), flags);
}

// True for an entry with empty text too, which readEntry alone cannot tell from an absent key when
// the default is empty.
bool MConfigGroup::hasKey(const QString &key) const
{
    QString value;
    return rawEntry(key, &value);
}

// Removes exactly the given key. Localized forms such as "Name[de]" are separate entries and have
// to be deleted by their own keys, which localizedKeys lists for the current locale.
void MConfigGroup::deleteEntry(const QString &key)
{
    if (!m_config) {
        return;
    }
    MConfigPrivate *d = m_config->d.data();
    QMutexLocker locker(&d->mutex);
    d->remove(MConfigParser::normalizedGroupName(m_name), key);
}

void MConfigGroup::deleteGroup()
{
    if (m_config) {
        m_config->deleteGroup(m_name);
    }
}

QStringList MConfigGroup::keyList() const
{
    return entryMap().keys();
}

QMap<QString, QString> MConfigGroup::entryMap() const
{
    return m_config ? m_config->entryMap(m_name) : QMap<QString, QString>();
}

// Syncs the whole configuration, so pending writes of other groups are included. An invalid group
// returns false.
bool MConfigGroup::sync()
{
    return m_config && m_config->sync();
}
