#pragma once
// The freedesktop home trash, in $XDG_DATA_HOME/Trash:
// "files/<name>" holds each trashed item and "info/<name>.trashinfo" where it came from.
#include "trashinfo.h"
#include "workerresult.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace Tovo {

// Nothing it does loses a file: an item's info is written before the item moves in, a name in
// use (in "info" or "files") makes way for the next suggestion, a move across file systems
// deletes the source only after a complete copy, a restore never replaces anything, and
// deleting never follows a link out of "files". Names are bytes throughout.
class TrashStore
{
public:
    // `isCancelled` is asked while trees are removed.
    explicit TrashStore(std::function<bool()> isCancelled);

    QByteArray trashPath() const { return m_trashPath; }
    QByteArray filesPath() const { return m_trashPath + "/files"; }
    QByteArray infoPath(const QByteArray &name) const { return m_trashPath + "/info/" + name + ".trashinfo"; }

    // Moves a local file or tree in; `name` receives the name it has in the trash.
    WorkerResult moveIn(const QByteArray &source, QByteArray &name);
    // Puts the item back where its info says it came from.
    WorkerResult restore(const QByteArray &name);
    // Removes an item for good: the file or tree, then its info.
    WorkerResult remove(const QByteArray &name);
    // Removes every item, orphans included; an info stays while its item could not be removed.
    WorkerResult empty();

    // The item names in "files".
    QList<QByteArray> itemNames() const;
    TrashInfo info(const QByteArray &name) const;
    bool isEmpty() const;

    // Opens the folder `segments` below "files" (each segment one name, never followed if it is
    // a link) and returns its descriptor, or -1 with errno set. No segments: "files" itself.
    int openFolder(const QList<QByteArray> &segments) const;

    // Records in "trashrc" whether the trash is empty, for other programs' trash icons.
    void writeStatus() const;

    // Removes a file, link or tree (never following a link); a missing one is no failure.
    WorkerResult removePath(const QByteArray &path) const;
    // Moves `from` to `to`, never replacing anything; across file systems by copy and delete.
    // `sourceKept` says whether `from` is still there afterwards.
    WorkerResult moveWithoutReplacing(const QByteArray &from, const QByteArray &to, bool &sourceKept) const;

private:
    bool ensureLayout(WorkerResult &failure) const;

    QByteArray m_trashPath;
    std::function<bool()> m_isCancelled;
};

} // namespace Tovo
