#include "mconfiggroup.h"
#include "mconfig_p.h"

namespace {
QString listToText(const QStringList &list)
{
    if (list.size() == 1 && list.constFirst().isEmpty()) {
        return QStringLiteral("\\0");
    }
    QString text;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) {
            text += QLatin1Char(',');
        }
        QString item = list.at(i);
        item.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        item.replace(QLatin1Char(','), QLatin1String("\\,"));
        text += item;
    }
    return text;
}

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
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            item += text.at(++i);
        } else if (c == QLatin1Char(',')) {
            list << item;
            item.clear();
        } else {
            item += c;
        }
    }
    list << item;
    return list;
}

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
    if (config && config->isShared()) {
        m_keepAlive = MSharedConfig::Ptr(static_cast<MSharedConfig *>(config));
    }
}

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

bool MConfigGroup::rawEntry(const QString &key, QString *value) const
{
    if (!m_config) {
        return false;
    }
    MConfigPrivate *d = m_config->d.data();
    QMutexLocker locker(&d->mutex);
    const std::optional<QString> found = d->lookup(MConfigParser::normalizedGroupName(m_name), key);
    if (!found) {
        return false;
    }
    *value = *found;
    return true;
}

void MConfigGroup::writeRaw(const QString &key, const QString &value)
{
    if (!m_config || key.isEmpty()) {
        return;
    }
    MConfigPrivate *d = m_config->d.data();
    QMutexLocker locker(&d->mutex);
    d->write(MConfigParser::normalizedGroupName(m_name), key, value);
}

QString MConfigGroup::readEntry(const QString &key, const QString &aDefault) const
{
    QString value;
    return rawEntry(key, &value) ? value : aDefault;
}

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
    if (!rawEntry(key, &value)) {
        return aDefault;
    }
    const QString word = value.toLower();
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

QStringList MConfigGroup::readEntry(const QString &key, const QStringList &aDefault) const
{
    QString value;
    return rawEntry(key, &value) ? textToList(value) : aDefault;
}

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

void MConfigGroup::writeEntry(const QString &key, const QString &value)
{
    writeRaw(key, value);
}

void MConfigGroup::writeEntry(const QString &key, const char *value)
{
    writeRaw(key, QString::fromUtf8(value));
}

void MConfigGroup::writeEntry(const QString &key, int value)
{
    writeRaw(key, QString::number(value));
}

void MConfigGroup::writeEntry(const QString &key, uint value)
{
    writeRaw(key, QString::number(value));
}

void MConfigGroup::writeEntry(const QString &key, qint64 value)
{
    writeRaw(key, QString::number(value));
}

void MConfigGroup::writeEntry(const QString &key, quint64 value)
{
    writeRaw(key, QString::number(value));
}

void MConfigGroup::writeEntry(const QString &key, double value)
{
    writeRaw(key, QString::number(value, 'g', 17));
}

void MConfigGroup::writeEntry(const QString &key, bool value)
{
    writeRaw(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void MConfigGroup::writeEntry(const QString &key, const QStringList &value)
{
    writeRaw(key, listToText(value));
}

void MConfigGroup::writeEntry(const QString &key, const QList<int> &value)
{
    QStringList items;
    items.reserve(value.size());
    for (int number : value) {
        items << QString::number(number);
    }
    writeRaw(key, items.join(QLatin1Char(',')));
}

void MConfigGroup::writePathEntry(const QString &key, const QString &path)
{
    writeRaw(key, path);
}

bool MConfigGroup::hasKey(const QString &key) const
{
    QString value;
    return rawEntry(key, &value);
}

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

bool MConfigGroup::sync()
{
    return m_config && m_config->sync();
}
