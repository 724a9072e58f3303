/*
 * Turns each signal of a folder lister into one text line, appended in the order the signals
 * arrive. Next to the lines it keeps the items that were added and a running count of ends, and
 * the waiting functions watch that count. Taking the lines empties only the text log; the items
 * and the count go on growing.
 */
#include "listerrecorder.h"

#include "job.h"

#include <QTest>

namespace TovoTest {

namespace {
QString folder(const QUrl &url)
{
    // The query is not part of the name, so a testList() URL is logged as "list".
    return url.fileName();
}
} // namespace

ListerRecorder::ListerRecorder(MCoreDirLister *lister)
{
    // The slots below hold copies of this helper, as the local one is gone once the constructor
    // returns. It captures only the recorder, which is also the context object, so the connections
    // end with it.
    const auto log = [this](const QString &line) { events.append(line); };
    connect(lister, &MCoreDirLister::started, this, [log](const QUrl &url) { log("started " + folder(url)); });
    connect(lister, &MCoreDirLister::completed, this, [this, log] {
        ++ends;
        log(QStringLiteral("completed"));
    });
    connect(lister, &MCoreDirLister::canceled, this, [this, log] {
        ++ends;
        log(QStringLiteral("canceled"));
    });
    connect(lister, &MCoreDirLister::listingDirCompleted, this,
            [log](const QUrl &url) { log("listingDirCompleted " + folder(url)); });
    connect(lister, &MCoreDirLister::listingDirCanceled, this,
            [log](const QUrl &url) { log("listingDirCanceled " + folder(url)); });
    connect(lister, &MCoreDirLister::clear, this, [log] { log(QStringLiteral("clear")); });
    connect(lister, &MCoreDirLister::clearDir, this, [log](const QUrl &url) { log("clearDir " + folder(url)); });
    connect(lister, &MCoreDirLister::redirection, this,
            [log](const QUrl &from, const QUrl &to) { log("redirection " + folder(from) + ' ' + folder(to)); });
    connect(lister, &MCoreDirLister::itemsAdded, this, [this, log](const QUrl &url, const MFileItemList &items) {
        // Only here are the items themselves kept; the other item signals leave just their names.
        added.append(items);
        log("itemsAdded " + folder(url) + ' ' + names(items));
    });
    connect(lister, &MCoreDirLister::newItems, this,
            [log](const MFileItemList &items) { log("newItems " + names(items)); });
    connect(lister, &MCoreDirLister::itemsFilteredByMime, this,
            [log](const MFileItemList &items) { log("itemsFilteredByMime " + names(items)); });
    connect(lister, &MCoreDirLister::itemsDeleted, this,
            [log](const MFileItemList &items) { log("itemsDeleted " + names(items)); });
    connect(lister, &MCoreDirLister::refreshItems, this, [log](const MCoreDirLister::ItemPairs &pairs) {
        MFileItemList items;
        for (const auto &pair : pairs) {
            // Only the second item of each pair is named.
            items.append(pair.second);
        }
        log("refreshItems " + names(items));
    });
    connect(lister, &MCoreDirLister::jobError, this,
            [log](Tovo::Job *job) { log("jobError " + QString::number(job->error())); });
}

bool ListerRecorder::waitForEnds(int count, int timeoutMs) const
{
    // The count is a total, not a number of further ends: after two ends, waiting for 2 returns at
    // once and waiting for the next needs 3. Events are processed meanwhile, so the signals can
    // arrive.
    return QTest::qWaitFor([this, count] { return ends >= count; }, timeoutMs);
}

QStringList ListerRecorder::take()
{
    return std::exchange(events, {});
}

bool ListerRecorder::open(MCoreDirLister &lister, const QUrl &url, MCoreDirLister::OpenUrlFlags flags)
{
    // Read before openUrl(), so that an end reported inside that call is counted too. The lister
    // passed in has to be the one this recorder was made for, or the wait runs into its timeout.
    const int before = ends;
    lister.openUrl(url, flags);
    const bool ended = waitForEnds(before + 1);
    // The lines are dropped after a timeout as well, so the next take() starts with what follows
    // this call.
    take();
    return ended;
}

QString ListerRecorder::names(const MFileItemList &items)
{
    QStringList names;
    for (const MFileItem &item : items) {
        names.append(item.name());
    }
    // An empty list gives an empty string, so its event line ends with the blank after the
    // signal's name or folder.
    return names.join(QLatin1Char(','));
}

} // namespace TovoTest
