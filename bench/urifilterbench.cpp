// Per call: MUriFilter::filterUri with the three test filter plug-ins, beside QUrl::fromUserInput
// of the same text (what an application without filters would do); and
// MCoreUrlNavigator::setCurrentLocationUrl with a full history of 100 entries, beside keeping a
// plain 100-entry list of normalised URLs. TOVO_BENCH_CALLS (default 200000) calls a round,
// TOVO_BENCH_ROUNDS (default 7) rounds.
#include "benchsupport.h"
#include "mcoreurlnavigator.h"
#include "murifilter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <deque>

namespace {
template<typename Work>
Bench::Rounds nsPerCall(int rounds, int calls, Work work)
{
    Bench::Rounds figures;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i) {
            work(i);
        }
        figures.add(double(timer.nsecsElapsed()) / calls);
    }
    return figures;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setLibraryPaths({QStringLiteral(URIFILTER_TEST_PLUGINS_DIR)});
    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 7));
    const int calls = int(Bench::envNumber("TOVO_BENCH_CALLS", 200000));

    MUriFilter *filter = MUriFilter::self();
    if (filter->pluginNames().size() != 3) {
        std::fprintf(stderr, "expected three URI filter plug-ins in %s\n", URIFILTER_TEST_PLUGINS_DIR);
        return 1;
    }
    const QStringList typed{QStringLiteral("example.org/docs"), QStringLiteral("gg:kittens"),
                            QStringLiteral("exec:tool"), QStringLiteral("/usr/share/doc")};
    qsizetype sink = 0;
    const auto filtered = nsPerCall(rounds, calls, [&](int i) {
        MUriFilterData data(typed.at(i % typed.size()));
        sink += filter->filterUri(data);
    });
    const auto fromUserInput =
        nsPerCall(rounds, calls, [&](int i) { sink += QUrl::fromUserInput(typed.at(i % typed.size())).isValid(); });
    Bench::printRatio("filterUri, three plug-ins", "ns", filtered, "QUrl::fromUserInput", fromUserInput);

    // Twice as many distinct places as the history holds, so every call adds an entry.
    std::vector<QUrl> places;
    for (int i = 0; i < 2 * MCoreUrlNavigator::MaxHistorySize; ++i) {
        places.push_back(QUrl::fromLocalFile(QStringLiteral("/home/user/projects/p%1/src").arg(i)));
    }
    MCoreUrlNavigator navigator(places.front());
    for (const QUrl &place : places) {
        navigator.setCurrentLocationUrl(place);
    }
    const auto navigated =
        nsPerCall(rounds, calls, [&](int i) { navigator.setCurrentLocationUrl(places[size_t(i) % places.size()]); });
    std::deque<QUrl> history(places.begin(), places.begin() + MCoreUrlNavigator::MaxHistorySize);
    const auto plainList = nsPerCall(rounds, calls, [&](int i) {
        const QUrl url = places[size_t(i) % places.size()].adjusted(QUrl::NormalizePathSegments);
        if (url != history.front()) {
            history.push_front(url);
            history.pop_back();
        }
    });
    Bench::printRatio("setCurrentLocationUrl, full history", "ns", navigated, "100-entry URL list", plainList);
    return sink == -1;
}
