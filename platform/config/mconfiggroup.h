#pragma once
// One group of a configuration, with typed reads and writes.
//
// Values are stored as text: numbers in the C locale, booleans as "true"/"false", lists as
// comma-separated items ("\\," for a comma inside an item, "\\0" for a list of one empty item);
// the XDG list entries of desktop files and "mimeapps.list" are ';'-terminated items ("\\;" for a
// ';' inside an item). A read gives the default when the key is absent or the stored text is not
// of the asked type.
#include "mconfigcore_export.h"
#include "msharedconfig.h"
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class MConfig;

class MCONFIGCORE_EXPORT MConfigGroup
{
public:
    // An invalid group: reads give the defaults, writes do nothing.
    MConfigGroup();
    // An empty name selects the "<default>" group. The configuration must outlive the group,
    // unless it is an MSharedConfig, which the group keeps alive.
    MConfigGroup(MConfig *config, const QString &name);
    MConfigGroup(const MConfig *config, const QString &name);
    MConfigGroup(const MSharedConfig::Ptr &config, const QString &name);
    MConfigGroup(const MConfigGroup &other);
    MConfigGroup &operator=(const MConfigGroup &other);
    ~MConfigGroup();

    bool isValid() const;
    // The group's name as given ("" for the default group).
    QString name() const;
    // Whether the group holds any entry.
    bool exists() const;
    MConfig *config() const;

    QString readEntry(const QString &key, const QString &aDefault) const;
    QString readEntry(const QString &key, const char *aDefault = nullptr) const;
    int readEntry(const QString &key, int aDefault) const;
    uint readEntry(const QString &key, uint aDefault) const;
    qint64 readEntry(const QString &key, qint64 aDefault) const;
    quint64 readEntry(const QString &key, quint64 aDefault) const;
    double readEntry(const QString &key, double aDefault) const;
    bool readEntry(const QString &key, bool aDefault) const;
    QStringList readEntry(const QString &key, const QStringList &aDefault) const;
    QList<int> readEntry(const QString &key, const QList<int> &aDefault) const;
    // Paths are stored as given.
    QString readPathEntry(const QString &key, const QString &aDefault) const;
    QStringList readPathEntry(const QString &key, const QStringList &aDefault) const;
    QStringList readXdgListEntry(const QString &key, const QStringList &aDefault = QStringList()) const;
    // The value for the current locale: "key[lang_COUNTRY]", then "key[lang]", then "key".
    QString readLocalizedEntry(const QString &key, const QString &aDefault = QString()) const;
    // The keys readLocalizedEntry tries, in order, for the current locale.
    static QStringList localizedKeys(const QString &key);
    // How reads turn stored text into values, for holders of raw entries.
    static QStringList xdgListFromText(const QString &text);
    static bool boolFromText(const QString &text, bool aDefault);

    void writeEntry(const QString &key, const QString &value, MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writeEntry(const QString &key, const char *value, MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writeEntry(const QString &key, int value, MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writeEntry(const QString &key, uint value, MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writeEntry(const QString &key, qint64 value, MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writeEntry(const QString &key, quint64 value, MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writeEntry(const QString &key, double value, MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writeEntry(const QString &key, bool value, MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writeEntry(const QString &key, const QStringList &value, MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writeEntry(const QString &key, const QList<int> &value, MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writePathEntry(const QString &key, const QString &path, MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writePathEntry(const QString &key, const QStringList &paths,
                        MConfig::WriteConfigFlags flags = MConfig::Normal);
    void writeXdgListEntry(const QString &key, const QStringList &value,
                           MConfig::WriteConfigFlags flags = MConfig::Normal);

    bool hasKey(const QString &key) const;
    void deleteEntry(const QString &key);
    void deleteGroup();
    QStringList keyList() const;
    QMap<QString, QString> entryMap() const;
    bool sync();

private:
    bool rawEntry(const QString &key, QString *value) const;
    void writeRaw(const QString &key, const QString &value, MConfig::WriteConfigFlags flags);

    MConfig *m_config = nullptr;
    MSharedConfig::Ptr m_keepAlive;
    QString m_name;
};
