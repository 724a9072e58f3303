/*
 * Builds a snapshot of the installed desktop files and MIME associations, answers queries on it
 * and converts it to and from the cache's bytes. A build scans the application folders, then the
 * "mimeapps.list" files, strongest first, and records the state of each input it looks at as a
 * source. buildIndexes then derives the lookup tables and menu groups; the cache leaves them out,
 * so loading derives them again. Indexes refer to services by position in m_services, so that
 * list's order carries folder precedence into every lookup. isCurrent compares the recorded
 * sources with the disk to tell whether the snapshot still holds.
 */
#include "mconfig.h"
#include "mconfiggroup.h"
#include "mdesktopentryreader_p.h"
#include "mfileutils.h"
#include "mservicelogging_p.h"
#include "msycocadatabase_p.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

namespace {
// Stands at both ends of the cache; the copy at the end shows that the writing was completed. It
// has no terminating null, so it is written and compared by its size of 8 bytes.
constexpr char CacheMagic[8] = {'M', 'S', 'Y', 'C', 'O', 'C', 'A', '6'};
// Must change with the byte layout in toCache: fromCache refuses any other number, where it would
// otherwise take old fields for new ones.
constexpr quint32 CacheVersion = 1;
// Desktop files and "mimeapps.list" alike.
constexpr qint64 MaxSourceFileSize = MDesktopEntryReader::MaxFileSize;
// File systems stamp times in ticks of up to two seconds: a source modified this close to the
// build may change again without a new time stamp.
constexpr qint64 RacyWindowNs = 2'000'000'000;

const QString DesktopEntryGroup = QStringLiteral("Desktop Entry");

// Wall-clock time, not a monotonic clock, because it is compared with file modification times.
qint64 nowNs()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Packs the first 8 of the hash's 16 bytes, first byte highest: 01 02 ... 08 gives
// 0x0102030405060708. It serves to notice changes only.
quint64 digestOf(const QByteArray &data)
{
    const QByteArray hash = QCryptographicHash::hash(data, QCryptographicHash::Md5);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | quint8(hash.at(i));
    }
    return value;
}

// What a folder's digest covers: the names and kinds of its entries.
QByteArray folderListing(const QString &path)
{
    QByteArray listing;
    // Sorted by name, so the digest does not depend on the order in which the file system lists
    // entries. Hidden and system entries count too.
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // The null ends each name unambiguously, as no file name can contain one. Turning a file
        // into a folder of the same name changes the first letter and so the digest.
        listing += (entry.isDir() ? 'd' : 'f') + QFile::encodeName(entry.fileName()) + '\0';
    }
    return listing;
}

// An unreadable file gives 0, the value readDesktopFile also records for one, so a file that stays
// unreadable counts as unchanged.
quint64 contentDigest(MSycocaSource::Kind kind, const QString &path)
{
    if (kind == MSycocaSource::Folder) {
        return digestOf(folderListing(path));
    }
    QByteArray content;
    if (!MFileUtils::readRegularFile(path, MaxSourceFileSize, &content)) {
        return 0;
    }
    return digestOf(content);
}

void fillFromStatus(MSycocaSource &source, const struct stat &info)
{
    source.exists = true;
    source.size = info.st_size;
    source.modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    // Tells apart a file renamed over the old one even when size and time are equal.
    source.inode = info.st_ino;
}

// Follows links, so a change to a link's target counts. Any failure is taken as "missing", and the
// fields are zeroed so that a source missing both at the build and now compares equal in
// isCurrent.
void statInto(MSycocaSource &source)
{
    struct stat info;
    if (::stat(QFile::encodeName(source.path).constData(), &info) == 0) {
        fillFromStatus(source, info);
        return;
    }
    source.exists = false;
    source.size = 0;
    source.modifiedNs = 0;
    source.inode = 0;
}

struct FolderEntry
{
    QString name;
    bool isFolder;
};

// Compares raw bytes, before any decoding. The suffix has 8 characters and the name must be
// longer, so a file called just ".desktop" does not count.
bool isDesktopFileName(const char *name)
{
    constexpr size_t SuffixLength = sizeof ".desktop" - 1;
    const size_t length = strlen(name);
    return length > SuffixLength && memcmp(name + length - SuffixLength, ".desktop", SuffixLength) == 0;
}

// The desktop files and subfolders of a folder, links followed (broken links, FIFOs, devices
// and sockets left out), a folder's own files before its subfolders, each part by name:
// "vendor-b.desktop" beats "vendor/b.desktop". Only links and file systems that do not report types
// cost a stat.
QList<FolderEntry> desktopFilesAndFolders(const QString &folder)
{
    QList<FolderEntry> entries;
    // A folder that cannot be opened gives an empty list, the same as one without desktop files.
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        return entries;
    }
    while (const dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        // Skips only "." and ".."; other names starting with a dot are kept.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat info;
            if (fstatat(dirfd(dir), name, &info, 0) != 0) {
                continue;
            }
            // Whatever is neither a folder nor a regular file becomes DT_UNKNOWN and fails the
            // test below.
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR || (type == DT_REG && isDesktopFileName(name))) {
            entries.push_back({QFile::decodeName(name), type == DT_DIR});
        }
    }
    closedir(dir);
    // When the kinds differ, a comes first exactly if b is the folder. Names compare by character
    // code and not by locale, so the winner of a contested ID is the same in every language.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry &a, const FolderEntry &b) {
        return a.isFolder != b.isFolder ? b.isFolder : a.name < b.name;
    });
    return entries;
}

// Rows may share a relPath. The group takes its caption and icon from whichever row matched first,
// so such rows must agree on both.
struct MainCategory
{
    const char *category;
    const char *relPath;
    const char *caption;
    const char *icon;
};

// The main menu categories of desktop entries, in menu order; audio and video join the
// multimedia group.
constexpr MainCategory MainCategories[] = {
    {"AudioVideo", "Multimedia/", "Multimedia", "applications-multimedia"},
    {"Audio", "Multimedia/", "Multimedia", "applications-multimedia"},
    {"Video", "Multimedia/", "Multimedia", "applications-multimedia"},
    {"Development", "Development/", "Development", "applications-development"},
    {"Education", "Education/", "Education", "applications-education"},
    {"Game", "Games/", "Games", "applications-games"},
    {"Graphics", "Graphics/", "Graphics", "applications-graphics"},
    {"Network", "Internet/", "Internet", "applications-internet"},
    {"Office", "Office/", "Office", "applications-office"},
    {"Science", "Science/", "Science", "applications-science"},
    {"Settings", "Settings/", "Settings", "preferences-system"},
    {"System", "System/", "System", "applications-system"},
    {"Utility", "Utilities/", "Utilities", "applications-utilities"},
};
const MainCategory OtherCategory = {"", "Other/", "Other", "applications-other"};

// Decides what enters the menu and the MIME lookups; services of other types can still be found by
// ID and path.
bool isApplication(const MServiceData &data)
{
    return data.entries.value(QStringLiteral("Type")) == QLatin1String("Application");
}

// The names a type goes by: its canonical name and aliases.
QStringList namesOf(const QMimeType &type, const QString &asked)
{
    // A type the MIME database does not know is still looked up under the name asked for.
    if (!type.isValid()) {
        return {asked};
    }
    QStringList names{type.name()};
    names += type.aliases();
    if (!names.contains(asked)) {
        names << asked;
    }
    return names;
}

// The cache's byte form: little-endian integers, strings as a byte count and UTF-8. Written in
// place into one growing buffer: a snapshot holds a hundred thousand strings, and a temporary
// for each would cost more than the rest of the build.
class CacheWriter
{
public:
    // The call to grow comes first and may move the buffer, so no pointer from an earlier grow may
    // be used after it.
    void raw(const char *data, qsizetype size) { memcpy(grow(size), data, size_t(size)); }
    void u8(quint8 v) { *grow(1) = char(v); }
    void u32(quint32 v) { little(grow(4), v, 4); }
    void u64(quint64 v) { little(grow(8), v, 8); }
    void string(const QString &s)
    {
        // The encoded length is known only afterwards, so this reserves the worst case, fills in
        // the length and then moves m_size back to the real end. "abc" takes 4 + 3 = 7 bytes,
        // whatever was reserved.
        char *start = grow(4 + m_encoder.requiredSpace(s.size()));
        char *end = m_encoder.appendToBuffer(start + 4, s);
        little(start, quint64(end - start - 4), 4);
        m_size = end - m_out.data();
    }
    void entries(const MServiceEntries &map)
    {
        u32(quint32(map.size()));
        for (const MServiceEntries::Entry &entry : map) {
            string(entry.first);
            string(entry.second);
        }
    }
    void lists(const QHash<QString, QStringList> &hash)
    {
        // Sorted, so equal snapshots give equal bytes.
        QStringList keys = hash.keys();
        keys.sort();
        u32(quint32(keys.size()));
        for (const QString &key : std::as_const(keys)) {
            string(key);
            const QStringList &values = hash[key];
            u32(quint32(values.size()));
            for (const QString &value : values) {
                string(value);
            }
        }
    }
    QByteArray take()
    {
        // Cuts off the spare room that grow left behind the last byte written.
        m_out.truncate(m_size);
        m_size = 0;
        return std::move(m_out);
    }

private:
    char *grow(qsizetype bytes)
    {
        // Growing to more than double keeps repeated copying cheap: the first write allocates 4096
        // bytes, and outgrowing those by a small write gives 2 * 4096 + 4096 = 12288. The new
        // bytes are not initialised; the caller must fill them.
        if (m_size + bytes > m_out.size()) {
            m_out.resize(std::max(m_size + bytes, 2 * m_out.size() + 4096));
        }
        char *at = m_out.data() + m_size;
        m_size += bytes;
        return at;
    }
    // Shifts instead of copying memory, so the bytes are the same on every machine: 0x0102 in 4
    // bytes is 02 01 00 00.
    static void little(char *at, quint64 v, int bytes)
    {
        for (int i = 0; i < bytes; ++i) {
            at[i] = char(v >> (8 * i));
        }
    }
    QByteArray m_out;
    qsizetype m_size = 0;
    // Stateless: every string is whole, so nothing may carry over into the next.
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

// Reads what CacheWriter wrote. Every count is checked against the bytes left before anything is
// allocated, so a damaged cache costs no more memory than its own size.
class CacheReader
{
public:
    // Keeps a reference, not a copy: the data must outlive the reader.
    explicit CacheReader(const QByteArray &data)
        : m_data(data)
    { }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_data.size(); }
    // Nothing sets m_ok back to true, so one failure makes all later reads give zeros and empty
    // values. Callers can thus read a whole record and check once afterwards. Returns false so
    // that has can end with it.
    bool fail()
    {
        m_ok = false;
        return false;
    }
    // Compares with the bytes left instead of adding to m_pos, so a huge size cannot overflow.
    bool has(qint64 bytes) { return (m_ok && bytes >= 0 && m_data.size() - m_pos >= bytes) || fail(); }
    bool raw(char *out, qsizetype size)
    {
        if (!has(size)) {
            return false;
        }
        memcpy(out, m_data.constData() + m_pos, size_t(size));
        m_pos += size;
        return true;
    }
    quint8 u8()
    {
        if (!has(1)) {
            return 0;
        }
        return quint8(m_data.at(m_pos++));
    }
    quint32 u32() { return quint32(little(4)); }
    quint64 u64() { return little(8); }
    // A count of items each taking at least minBytes.
    quint32 count(int minBytes)
    {
        // Widened to 64 bits before multiplying, so the product cannot wrap: a count of 0xFFFFFFFF
        // with minBytes 8 asks for about 34 GB and is refused.
        const quint32 n = u32();
        return has(qint64(n) * minBytes) ? n : 0;
    }
    QString string()
    {
        const quint32 size = u32();
        if (!has(size)) {
            return QString();
        }
        // A null string was written with length 0 and comes back as an empty one; the two compare
        // equal.
        const QString s = QString::fromUtf8(m_data.constData() + m_pos, qsizetype(size));
        m_pos += size;
        return s;
    }
    MServiceEntries entries()
    {
        QList<MServiceEntries::Entry> entries;
        // Each pair takes at least two 4-byte string lengths.
        const quint32 n = count(8);
        entries.reserve(n);
        for (quint32 i = 0; i < n && m_ok; ++i) {
            // Read in a statement of its own: as two arguments of one call, key and value could be
            // read in either order.
            QString key = string();
            entries.emplace_back(std::move(key), string());
        }
        return MServiceEntries(std::move(entries));
    }
    QHash<QString, QStringList> lists()
    {
        QHash<QString, QStringList> hash;
        // Each item takes at least the key's length and the number of its values, 4 bytes each.
        const quint32 n = count(8);
        for (quint32 i = 0; i < n && m_ok; ++i) {
            const QString key = string();
            QStringList values;
            const quint32 m = count(4);
            for (quint32 j = 0; j < m && m_ok; ++j) {
                values << string();
            }
            hash.insert(key, values);
        }
        return hash;
    }

private:
    quint64 little(int bytes)
    {
        if (!has(bytes)) {
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i) {
            // Widened before the shift, as bytes 4 to 7 would be shifted out of a 32-bit integer.
            v |= quint64(quint8(m_data.at(m_pos++))) << (8 * i);
        }
        return v;
    }
    const QByteArray &m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};
} // namespace

// Stricter than the test in isCurrent: racy depends on the time of the build, so two builds over
// untouched files can record unequal sources.
bool MSycocaSource::operator==(const MSycocaSource &other) const
{
    return kind == other.kind && path == other.path && exists == other.exists && size == other.size
           && modifiedNs == other.modifiedNs && inode == other.inode && racy == other.racy && digest == other.digest;
}

bool MMimeAppsList::operator==(const MMimeAppsList &other) const
{
    return path == other.path && defaults == other.defaults && added == other.added && removed == other.removed;
}

MSycocaDatabase::Locations MSycocaDatabase::currentLocations()
{
    Locations locations;
    // Qt lists the user's own folder before the system's. Scanning and association lookup take
    // this order as precedence.
    locations.applicationFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        locations.mimeAppsFiles << folder + QLatin1String("/mimeapps.list");
    }
    for (const QString &folder : std::as_const(locations.applicationFolders)) {
        locations.mimeAppsFiles << folder + QLatin1String("/mimeapps.list");
    }
    // PATH belongs to the key because TryExec is looked up in it: with another PATH other
    // applications may be left out, so the snapshot must not be shared.
    locations.key = locations.applicationFolders.join(QLatin1Char(':')) + QLatin1Char('\n')
                    + locations.mimeAppsFiles.join(QLatin1Char(':')) + QLatin1Char('\n') + qEnvironmentVariable("PATH");
    return locations;
}

// The reference holds only until the next source is added, which may move the list. A source is
// racy when modified later than two seconds before the build: for a build at 100 s, a file from
// 98.5 s is racy and one from 97 s is not. Times in the future count as racy too.
MSycocaSource &MSycocaDatabase::addSource(MSycocaSource::Kind kind, const QString &path, const struct stat *status)
{
    MSycocaSource &source = m_sources.emplace_back();
    source.kind = kind;
    source.path = path;
    if (status) {
        fillFromStatus(source, *status);
    } else {
        statInto(source);
    }
    // Recorded before the source is read: a change while reading shows as a newer time.
    source.racy = source.exists && source.modifiedNs > m_buildTimeNs - RacyWindowNs;
    return source;
}

// Returns a copy, since scanFolder adds further sources while it still holds the result. Only racy
// sources are digested; for the rest the status alone must show a change, which saves reading them
// twice.
MSycocaSource MSycocaDatabase::recordSource(MSycocaSource::Kind kind, const QString &path)
{
    MSycocaSource &source = addSource(kind, path, nullptr);
    if (source.racy) {
        source.digest = contentDigest(kind, path);
    }
    return source;
}

// One Scan serves all the folders of a build, so an ID or folder met in the first one is skipped
// in all later ones.
struct MSycocaDatabase::Scan
{
    QSet<QString> ids; // taken by a stronger folder
    QSet<QString> visited; // canonical folders
    MDesktopEntryReader reader;
};

std::shared_ptr<MSycocaDatabase> MSycocaDatabase::build(const Locations &locations)
{
    auto db = std::make_shared<MSycocaDatabase>();
    db->m_key = locations.key;
    // Must be set before the first source is recorded, because addSource measures raciness against
    // it. An early time errs towards more racy sources.
    db->m_buildTimeNs = nowNs();
    Scan scan;
    for (const QString &folder : locations.applicationFolders) {
        db->scanFolder(folder, QString(), scan);
    }
    for (const QString &file : locations.mimeAppsFiles) {
        db->readMimeAppsList(file);
    }
    // Comes last, as it needs the complete list of services.
    db->buildIndexes();
    return db;
}

void MSycocaDatabase::scanFolder(const QString &folder, const QString &idPrefix, Scan &scan)
{
    // Recorded even when missing, so that the folder's later appearance makes isCurrent fail and
    // watchedFolders can watch for it.
    const MSycocaSource source = recordSource(MSycocaSource::Folder, folder);
    if (!source.exists) {
        return;
    }
    // A link back up the tree must not make the scan endless.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // An empty path means the folder vanished in the meantime. A folder reachable by two paths is
    // read once, under the ID prefix of the first.
    if (canonical.isEmpty() || scan.visited.contains(canonical)) {
        return;
    }
    scan.visited.insert(canonical);
    for (const FolderEntry &entry : desktopFilesAndFolders(folder)) {
        const QString path = folder + QLatin1Char('/') + entry.name;
        if (entry.isFolder) {
            // Each level adds its name and a dash: "vendor/sub/a.desktop" gets the ID
            // "vendor-sub-a.desktop".
            scanFolder(path, idPrefix + entry.name + QLatin1Char('-'), scan);
            continue;
        }
        const QString id = idPrefix.isEmpty() ? entry.name : idPrefix + entry.name;
        // The weaker file is not recorded as a source either, so editing it in place leaves the
        // snapshot current.
        if (scan.ids.contains(id)) {
            continue; // a stronger folder holds this ID
        }
        // Claimed before the file is read, so a file that is unreadable or has no entry also keeps
        // its ID from weaker folders.
        scan.ids.insert(id);
        readDesktopFile(path, id, scan);
    }
}

void MSycocaDatabase::readDesktopFile(const QString &path, const QString &storageId, Scan &scan)
{
    // Read once, and recorded from the status of the very file read. Regular files only: a FIFO
    // named like a desktop file never blocks the scan.
    QByteArray content;
    QString error;
    struct stat info;
    const bool read = MFileUtils::readRegularFile(path, MaxSourceFileSize, &content, &error, &info);
    // Recorded ahead of all the returns below: a file skipped now must still cause a rebuild once
    // it changes.
    MSycocaSource &source = addSource(MSycocaSource::File, path, info.st_mode != 0 ? &info : nullptr);
    if (source.racy) {
        // The digest comes from the bytes already in memory, so it describes exactly what was
        // parsed; 0 matches contentDigest for an unreadable file.
        source.digest = read ? digestOf(content) : 0;
    }
    if (!read) {
        qCInfo(logCategoryService) << "Skipping" << path << ":" << error;
        return;
    }
    MDesktopEntryReader::Groups groups = scan.reader.read(content, path);
    // Refers into groups, so neither this nor text may be used after the entries are moved out
    // below.
    const MServiceEntries &entries = groups.entries;
    if (entries.isEmpty()) {
        qCInfo(logCategoryService) << "Skipping" << path << ": no desktop entry";
        return;
    }
    const auto text = [&entries](const char *key) { return entries.value(QLatin1String(key)); };
    // Hidden, or a program that is not there, takes the ID away from weaker folders too.
    if (MConfigGroup::boolFromText(text("Hidden"), false)) {
        return;
    }
    const QString tryExec = text("TryExec");
    if (!tryExec.isEmpty() && QStandardPaths::findExecutable(tryExec).isEmpty()) {
        return;
    }
    const QString type = text("Type");
    // Only applications need an Exec line; other types get by with Type alone.
    if (type.isEmpty() || (type == QLatin1String("Application") && text("Exec").isEmpty())) {
        qCInfo(logCategoryService) << "Skipping" << path << ": no type, or an application without Exec";
        return;
    }
    QSharedDataPointer<MServiceData> data(new MServiceData);
    data->entryPath = path;
    data->storageId = storageId;
    data->entries = std::move(groups.entries);
    data->actions = std::move(groups.actions);
    // The position gained here is the service's precedence: earlier means a stronger folder.
    m_services << data;
}

void MSycocaDatabase::readMimeAppsList(const QString &path)
{
    // A missing file is recorded too, so that creating it later is noticed.
    const MSycocaSource source = recordSource(MSycocaSource::File, path);
    if (!source.exists) {
        return;
    }
    MMimeAppsList list;
    list.path = path;
    const MConfig config(path, MConfig::SimpleConfig);
    const auto read = [&config](const char *groupName, QHash<QString, QStringList> &into) {
        const QMap<QString, QString> entries = config.entryMap(QString::fromLatin1(groupName));
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            const QStringList ids = MConfigGroup::xdgListFromText(it.value());
            // Types with an empty list are dropped, so emptying an entry and deleting it give the
            // same content.
            if (!ids.isEmpty()) {
                into.insert(it.key(), ids);
            }
        }
    };
    read("Default Applications", list.defaults);
    read("Added Associations", list.added);
    read("Removed Associations", list.removed);
    // Appended strongest first, the order on which the removals in servicesForMimeType depend.
    m_mimeApps << list;
}

// Works from m_services alone, so build and fromCache can share it, and clears its results first,
// so it can run again.
void MSycocaDatabase::buildIndexes()
{
    m_byStorageId.clear();
    m_byPath.clear();
    m_byMimeType.clear();
    m_groups.clear();
    // Maps a menu path to its position in m_groups. The positions hold only until the sort at the
    // end, after the last use.
    QHash<QString, int> groupIndex;
    m_byStorageId.reserve(m_services.size());
    m_byPath.reserve(m_services.size());
    for (int i = 0; i < m_services.size(); ++i) {
        const MServiceData &data = *m_services.at(i);
        m_byStorageId.insert(data.storageId, i);
        m_byPath.insert(data.entryPath, i);
        if (!isApplication(data)) {
            continue;
        }
        for (const QString &type : MConfigGroup::xdgListFromText(data.entries.value(QStringLiteral("MimeType")))) {
            QList<int> &services = m_byMimeType[type.trimmed()];
            // As i only grows, a repeat within one file can only be the last element:
            // "text/plain;text/plain" adds the service once.
            if (services.isEmpty() || services.constLast() != i) {
                services << i;
            }
        }
        // The menu files an application under its first main category.
        const QStringList categories = MConfigGroup::xdgListFromText(data.entries.value(QStringLiteral("Categories")));
        const MainCategory *main = &OtherCategory;
        // The order in the desktop file decides, not that of the table: "Utility;Development" goes
        // to Utilities. Unknown categories are passed over, and with no match the application
        // stays in Other.
        for (const QString &category : categories) {
            const auto found =
                std::find_if(std::begin(MainCategories), std::end(MainCategories),
                             [&category](const MainCategory &c) { return category == QLatin1String(c.category); });
            if (found != std::end(MainCategories)) {
                main = found;
                break;
            }
        }
        const QString relPath = QLatin1String(main->relPath);
        auto slot = groupIndex.find(relPath);
        // Groups are made on first use, so a category without applications has none.
        if (slot == groupIndex.end()) {
            slot = groupIndex.insert(relPath, int(m_groups.size()));
            m_groups << MServiceGroupData{relPath, QLatin1String(main->caption), QLatin1String(main->icon), {}};
        }
        m_groups[*slot].services << i;
    }
    // Menu order: as the categories are listed, the rest last.
    std::stable_sort(m_groups.begin(), m_groups.end(), [](const MServiceGroupData &a, const MServiceGroupData &b) {
        // Gives the first table row with this path: Multimedia 0, Development 3. Other is in no
        // row and gets 13, one past the last.
        const auto rank = [](const QString &relPath) {
            for (size_t i = 0; i < std::size(MainCategories); ++i) {
                if (relPath == QLatin1String(MainCategories[i].relPath)) {
                    return int(i);
                }
            }
            return int(std::size(MainCategories));
        };
        return rank(a.relPath) < rank(b.relPath);
    });
}

bool MSycocaDatabase::isCurrent(const Locations &locations) const
{
    // The key covers the folder lists and PATH; with others, unchanged sources would prove
    // nothing.
    if (locations.key != m_key) {
        return false;
    }
    for (const MSycocaSource &recorded : m_sources) {
        MSycocaSource now = recorded;
        statInto(now);
        // Any difference counts, not just a newer time: a file restored from a backup may well be
        // older.
        if (now.exists != recorded.exists || now.size != recorded.size || now.modifiedNs != recorded.modifiedNs
            || now.inode != recorded.inode) {
            return false;
        }
        // A racy source may have changed without a new time stamp, so an equal status is not
        // enough and its content is digested again. The mark stays with the snapshot, so every
        // check repeats this until a rebuild finds the source old enough.
        if (recorded.racy && contentDigest(recorded.kind, recorded.path) != recorded.digest) {
            return false;
        }
    }
    return true;
}

// Leaves out sources, key and build time: a file that was only touched forces a rebuild but is not
// reported as a change. Services compare by position, since their order is precedence. Groups need
// no test, as they follow from the services.
bool MSycocaDatabase::hasSameContent(const MSycocaDatabase &other) const
{
    if (m_services.size() != other.m_services.size() || !(m_mimeApps == other.m_mimeApps)) {
        return false;
    }
    for (qsizetype i = 0; i < m_services.size(); ++i) {
        if (!(*m_services.at(i) == *other.m_services.at(i))) {
            return false;
        }
    }
    return true;
}

// fromCache reads the fields in exactly this order and width, so both must change together, along
// with CacheVersion.
QByteArray MSycocaDatabase::toCache() const
{
    CacheWriter out;
    out.raw(CacheMagic, sizeof CacheMagic);
    out.u32(CacheVersion);
    out.string(m_key);
    out.u64(quint64(m_buildTimeNs));
    out.u32(quint32(m_sources.size()));
    for (const MSycocaSource &source : m_sources) {
        out.u8(source.kind);
        out.string(source.path);
        // Bit 0 is exists, bit 1 is racy: a racy source, which must exist, is written as 3.
        out.u8((source.exists ? 1 : 0) | (source.racy ? 2 : 0));
        out.u64(quint64(source.size));
        out.u64(quint64(source.modifiedNs));
        out.u64(source.inode);
        out.u64(source.digest);
    }
    out.u32(quint32(m_services.size()));
    for (const auto &service : m_services) {
        out.string(service->entryPath);
        out.string(service->storageId);
        out.entries(service->entries);
        out.u32(quint32(service->actions.size()));
        for (const MServiceActionEntries &action : service->actions) {
            out.string(action.key);
            out.entries(action.entries);
        }
    }
    out.u32(quint32(m_mimeApps.size()));
    for (const MMimeAppsList &list : m_mimeApps) {
        out.string(list.path);
        out.lists(list.defaults);
        out.lists(list.added);
        out.lists(list.removed);
    }
    out.raw(CacheMagic, sizeof CacheMagic);
    return out.take();
}

// Returns null when the data is refused, with the reason in error unless that is null. The loops
// stop at the first failed read, and the check at the end turns that into a refusal.
std::shared_ptr<MSycocaDatabase> MSycocaDatabase::fromCache(const QByteArray &data, QString *error)
{
    const auto refuse = [error](const char *why) {
        if (error) {
            *error = QString::fromLatin1(why);
        }
        return std::shared_ptr<MSycocaDatabase>();
    };
    CacheReader in(data);
    char magic[sizeof CacheMagic];
    if (!in.raw(magic, sizeof magic) || memcmp(magic, CacheMagic, sizeof magic) != 0) {
        return refuse("not a cache file");
    }
    if (in.u32() != CacheVersion) {
        return refuse("another cache version");
    }
    auto db = std::make_shared<MSycocaDatabase>();
    db->m_key = in.string();
    db->m_buildTimeNs = qint64(in.u64());
    // The least a source can take: kind 1, path length 4, flags 1 and four 8-byte numbers, 38 in
    // all. It must follow any change to the record.
    const quint32 sourceCount = in.count(38);
    for (quint32 i = 0; i < sourceCount && in.ok(); ++i) {
        MSycocaSource source;
        const quint8 kind = in.u8();
        // Checked before the cast, and relies on File being the highest kind. A failed read gives
        // 0 and passes here, but ends the loop.
        if (kind > MSycocaSource::File) {
            return refuse("unknown source kind");
        }
        source.kind = MSycocaSource::Kind(kind);
        source.path = in.string();
        const quint8 flags = in.u8();
        source.exists = flags & 1;
        source.racy = flags & 2;
        source.size = qint64(in.u64());
        source.modifiedNs = qint64(in.u64());
        source.inode = in.u64();
        source.digest = in.u64();
        db->m_sources << source;
    }
    // Two string lengths, an entry count and an action count, 4 bytes each.
    const quint32 serviceCount = in.count(16);
    for (quint32 i = 0; i < serviceCount && in.ok(); ++i) {
        QSharedDataPointer<MServiceData> service(new MServiceData);
        service->entryPath = in.string();
        service->storageId = in.string();
        service->entries = in.entries();
        // A key length and an entry count.
        const quint32 actionCount = in.count(8);
        for (quint32 j = 0; j < actionCount && in.ok(); ++j) {
            MServiceActionEntries action;
            action.key = in.string();
            action.entries = in.entries();
            service->actions << action;
        }
        db->m_services << service;
    }
    // A path length and the counts of three tables.
    const quint32 listCount = in.count(16);
    for (quint32 i = 0; i < listCount && in.ok(); ++i) {
        MMimeAppsList list;
        list.path = in.string();
        list.defaults = in.lists();
        list.added = in.lists();
        list.removed = in.lists();
        db->m_mimeApps << list;
    }
    // Also catches every earlier failure, since raw refuses once the reader has failed. Bytes left
    // over after the closing mark are refused as well.
    if (!in.raw(magic, sizeof magic) || memcmp(magic, CacheMagic, sizeof magic) != 0 || !in.atEnd()) {
        return refuse("truncated or damaged");
    }
    db->buildIndexes();
    return db;
}

// Lookups pass -1 for "not found", which gives null here. Each call makes a new MService, so two
// results for one index are different objects.
MService::Ptr MSycocaDatabase::service(int index) const
{
    if (index < 0 || index >= m_services.size()) {
        return MService::Ptr();
    }
    return MService::Ptr(new MService(m_services.at(index)));
}

MService::Ptr MSycocaDatabase::serviceByStorageId(const QString &storageId) const
{
    return service(m_byStorageId.value(storageId, -1));
}

MService::Ptr MSycocaDatabase::serviceByDesktopPath(const QString &path) const
{
    // The exact path is tried first because the search below resolves recorded paths on disk one
    // after another.
    const int index = m_byPath.value(path, -1);
    if (index >= 0) {
        return service(index);
    }
    // The same file by another name: through a link, or with "." and "..".
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // An empty canonical path means the file does not exist. Without this test it would equal the
    // empty result of any recorded file that has since been deleted.
    for (auto it = m_byPath.cbegin(); !canonical.isEmpty() && it != m_byPath.cend(); ++it) {
        if (QFileInfo(it.key()).canonicalFilePath() == canonical) {
            return service(it.value());
        }
    }
    return MService::Ptr();
}

MService::List MSycocaDatabase::allServices() const
{
    MService::List list;
    list.reserve(m_services.size());
    for (int i = 0; i < m_services.size(); ++i) {
        list << service(i);
    }
    return list;
}

// Walks from the type itself to its ancestors, and for each takes defaults, then added
// associations, then applications that list the type. An application keeps the first place it
// gets, so one made for the exact type comes before one that handles only an ancestor.
MService::List MSycocaDatabase::servicesForMimeType(const QString &mimeType) const
{
    const QMimeDatabase mimeDatabase;
    const QMimeType asked = mimeDatabase.mimeTypeForName(mimeType);
    QStringList types{asked.isValid() ? asked.name() : mimeType};
    if (asked.isValid()) {
        types += asked.allAncestors();
    }
    MService::List result;
    QSet<int> taken;
    const auto take = [&](int index) {
        // Drops IDs that are not installed, repeats, and services that are not applications,
        // whichever list named them.
        if (index >= 0 && !taken.contains(index) && isApplication(*m_services.at(index))) {
            taken.insert(index);
            result << service(index);
        }
    };
    for (const QString &type : std::as_const(types)) {
        const QStringList names =
            type == types.constFirst() ? namesOf(asked, mimeType) : namesOf(mimeDatabase.mimeTypeForName(type), type);
        // Starts empty for each type: an application removed from the asked type can still come in
        // through an ancestor.
        QSet<QString> removed;
        QStringList defaults;
        QStringList added;
        // A file's removals hold for itself and every weaker source.
        for (const MMimeAppsList &list : m_mimeApps) {
            // Removals are gathered under all names before the file's own associations are read.
            // If the strongest file removes a.desktop, additions in weaker files are ignored; if
            // it adds a.desktop, a weaker file's removal comes too late to undo that.
            for (const QString &name : names) {
                for (const QString &id : list.removed.value(name)) {
                    removed.insert(id);
                }
            }
            for (const QString &name : names) {
                for (const QString &id : list.defaults.value(name)) {
                    if (!removed.contains(id)) {
                        defaults << id;
                    }
                }
                for (const QString &id : list.added.value(name)) {
                    if (!removed.contains(id)) {
                        added << id;
                    }
                }
            }
        }
        // Defaults from all files come before any added association, even one from a stronger
        // file.
        for (const QString &id : std::as_const(defaults)) {
            take(m_byStorageId.value(id, -1));
        }
        for (const QString &id : std::as_const(added)) {
            take(m_byStorageId.value(id, -1));
        }
        QList<int> listing;
        for (const QString &name : names) {
            // A service listed under both a name and its alias appears twice here; take keeps one.
            listing += m_byMimeType.value(name);
        }
        std::sort(listing.begin(), listing.end()); // stronger folders first
        for (int index : std::as_const(listing)) {
            // By now the set holds the removals of all files, so even the weakest file can drop an
            // application that merely lists the type.
            if (!removed.contains(m_services.at(index)->storageId)) {
                take(index);
            }
        }
    }
    return result;
}

// The reference lives only as long as this snapshot, so callers must hold on to the snapshot while
// using it.
const QList<MServiceGroupData> &MSycocaDatabase::groups() const
{
    return m_groups;
}

QStringList MSycocaDatabase::watchedFolders() const
{
    QStringList folders;
    for (const MSycocaSource &source : m_sources) {
        if (source.kind != MSycocaSource::Folder) {
            continue;
        }
        // Uses the state recorded at the build, not a fresh look at the disk.
        if (source.exists) {
            folders << source.path;
        } else {
            // Watch where it would appear.
            const QString parent = QFileInfo(source.path).absolutePath();
            // Goes up one level only: a missing "share/applications" leads to "share" if that is a
            // folder, and otherwise to nothing.
            if (QFileInfo(parent).isDir()) {
                folders << parent;
            }
        }
    }
    // Missing folders with the same parent, or a parent that is itself a source, would repeat a
    // path.
    folders.removeDuplicates();
    return folders;
}

// The first loop gives the lists that existed at the build. The second adds the missing ones whose
// folder exists, so that their creation is noticed; it meets the existing ones again, hence the
// removal of duplicates.
QStringList MSycocaDatabase::watchedFiles() const
{
    QStringList files;
    for (const MMimeAppsList &list : m_mimeApps) {
        files << list.path;
    }
    for (const MSycocaSource &source : m_sources) {
        // Desktop files are sources of the same kind, so the name is what keeps them out.
        if (source.kind == MSycocaSource::File && source.path.endsWith(QLatin1String("/mimeapps.list"))
            && QFileInfo(QFileInfo(source.path).absolutePath()).isDir()) {
            files << source.path;
        }
    }
    files.removeDuplicates();
    return files;
}
