#pragma once
// Reads what the application database keeps of a desktop file, its "Desktop Entry" group and
// the actions that group lists, in one pass over the bytes with the configuration library's
// grammar but none of its per-file objects. Keys are shared among all files one reader reads:
// thousands of files repeat the same few dozen.
#include "servicedata_p.h"

#include <QByteArray>
#include <QHash>

class MDesktopEntryReader
{
public:
    // Far above any real desktop file, as the configuration reader bounds its files.
    static constexpr qint64 MaxFileSize = 8 << 20;

    struct Groups
    {
        MServiceEntries entries; // empty when the file has no "Desktop Entry" group
        QList<MServiceActionEntries> actions; // as "Actions" lists them, each with its group
    };

    // `source` names the file in log lines.
    Groups read(const QByteArray &content, const QString &source);

private:
    QString key(QStringView escaped);

    QHash<size_t, QString> m_keys; // by hash; a key whose hash another key took is not shared
};
