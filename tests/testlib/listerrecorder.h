#pragma once
// Records what a folder lister reports, in order, as short lines a test compares whole:
//   "started F", "itemsAdded F a,b", "newItems a,b", "itemsFilteredByMime a", "itemsDeleted a",
//   "refreshItems a", "listingDirCompleted F", "completed", "listingDirCanceled F", "canceled",
//   "clear", "clearDir F", "redirection F G", "jobError N"
// where F and G are the last path segment of a folder URL, a, b the items' names and N the
// job's error code.
#include "listjob.h"
#include "mcoredirlister.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace TovoTest {

// A folder of the test worker's "list" action: tovotest:/list?QUERY.
inline QUrl testList(const QString &query)
{
    return QUrl(QStringLiteral("tovotest:/list?") + query);
}

// A lister that keeps the list jobs that start working for it.
class CountingLister : public MCoreDirLister
{
public:
    using MCoreDirLister::MCoreDirLister;
    QList<QPointer<Tovo::ListJob>> jobs;

protected:
    void jobStarted(Tovo::ListJob *job) override
    {
        jobs.append(job);
        MCoreDirLister::jobStarted(job);
    }
};

// Not a child of the lister, so it can be read after the lister is gone.
class ListerRecorder : public QObject
{
public:
    explicit ListerRecorder(MCoreDirLister *lister);

    QStringList events;
    // Every item itemsAdded reported, in order.
    MFileItemList added;
    int ends = 0; // completed() and canceled() together

    // Waits until completed() or canceled() came `count` times since the recorder was made.
    bool waitForEnds(int count = 1, int timeoutMs = 30000) const;
    // The events since the last call.
    QStringList take();
    // Opens the URL in the recorded lister, waits for its end and drops the events so far.
    bool open(MCoreDirLister &lister, const QUrl &url,
              MCoreDirLister::OpenUrlFlags flags = MCoreDirLister::NoOpenFlags);

    static QString names(const MFileItemList &items);
};

} // namespace TovoTest
