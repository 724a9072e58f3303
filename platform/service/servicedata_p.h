#pragma once
// What the database knows of one application: its desktop file's main group and actions, as
// raw entries. Shared by the database's snapshot and every MService made from it.
#include <QAnyStringView>
#include <QList>
#include <QSharedData>
#include <QString>

#include <utility>

// A group's entries, sorted by key. One block per group where a map would take an allocation per
// entry: a snapshot reads, keeps and frees thousands of groups at once.
class MServiceEntries
{
public:
    using Entry = std::pair<QString, QString>;
    using const_iterator = QList<Entry>::const_iterator;

    MServiceEntries() = default;
    // Entries in any order; of a key given twice the later one counts.
    explicit MServiceEntries(QList<Entry> entries);

    const_iterator cbegin() const { return m_entries.cbegin(); }
    const_iterator cend() const { return m_entries.cend(); }
    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    const_iterator constFind(QAnyStringView key) const;
    bool contains(QAnyStringView key) const { return constFind(key) != cend(); }
    QString value(QAnyStringView key) const;
    void insert(const QString &key, const QString &value);

    bool operator==(const MServiceEntries &other) const { return m_entries == other.m_entries; }

private:
    QList<Entry> m_entries;
};

struct MServiceActionEntries
{
    QString key; // in "Actions"; "_SEPARATOR_" for a separator
    MServiceEntries entries; // group "Desktop Action <key>"

    bool operator==(const MServiceActionEntries &other) const { return key == other.key && entries == other.entries; }
};

class MServiceData : public QSharedData
{
public:
    QString entryPath; // absolute; empty for a service made in memory
    QString storageId; // the ID below an applications folder, else the entry path
    MServiceEntries entries; // group "Desktop Entry"
    QList<MServiceActionEntries> actions; // in "Actions" order

    bool operator==(const MServiceData &other) const
    {
        return entryPath == other.entryPath && storageId == other.storageId && entries == other.entries
               && actions == other.actions;
    }
};
