#pragma once
// What the database knows of one application: its desktop file's main group and actions, as
// raw entries read through the configuration library. Shared by the database's snapshot and
// every MService made from it.
#include <QList>
#include <QMap>
#include <QSharedData>
#include <QString>

using MServiceEntries = QMap<QString, QString>;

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
