// MSambaShare::isDirectoryShared() once the list is loaded, beside a hash-set lookup of the same
// paths: the least an answer from memory costs. The registry reads its list from stand-ins of
// "net" and "testparm" that count their runs; the figure is printed with the runs that the
// queries caused (there should be none).
//
// TOVO_BENCH_SHARES sets the number of shares (default 50), TOVO_BENCH_QUERIES the queries per
// round (default 200000, half of them for shared folders), TOVO_BENCH_ROUNDS the rounds (default 7).
#include "benchsupport.h"
#include "fakeprogram.h"
#include "mnfsshare_p.h"
#include "msambashare.h"
#include "msambashare_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int shares = int(Bench::envNumber("TOVO_BENCH_SHARES", 50));
    const int queries = int(Bench::envNumber("TOVO_BENCH_QUERIES", 200000));
    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 7));

    QTemporaryDir root;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    for (const char *name : {"bin", "sbin", "usershares"}) {
        QDir().mkpath(root.filePath(QLatin1String(name)));
    }
    TovoTest::FakeProgram net(root.filePath(QStringLiteral("bin")), QStringLiteral("net"));
    TovoTest::FakeProgram testparm(root.filePath(QStringLiteral("bin")), QStringLiteral("testparm"));
    TovoTest::FakeProgram smbd(root.filePath(QStringLiteral("sbin")), QStringLiteral("smbd"));
    TovoTest::prependToPath(root.filePath(QStringLiteral("bin")));
    MSambaShareTesting::setSmbdFolders({root.filePath(QStringLiteral("sbin"))});
    MNFSShareTesting::setSystemExportsFile(root.filePath(QStringLiteral("no-exports")));
    testparm.reply(QStringLiteral("-d0 -s --parameter-name usershare path"),
                   QFile::encodeName(root.filePath(QStringLiteral("usershares"))));

    // Folders of the same depth and length, so no comparison stops at the first character.
    QStringList shared;
    QStringList unshared;
    QByteArray info;
    for (int i = 0; i < shares; ++i) {
        shared.append(QStringLiteral("/home/user/shared/folder%1").arg(i, 6, 10, QLatin1Char('0')));
        unshared.append(QStringLiteral("/home/user/others/folder%1").arg(i, 6, 10, QLatin1Char('0')));
        info += "[share" + QByteArray::number(i) + "]\npath=" + shared.last().toUtf8()
                + "/\ncomment=\nusershare_acl=Everyone:R,\nguest_ok=n\n\n";
    }
    net.reply(QStringLiteral("usershare info"), info);
    const MSambaShare *registry = MSambaShare::instance();
    if (registry->shareNames().size() != shares) {
        std::fprintf(stderr, "the registry read %lld shares, not %d\n",
                     static_cast<long long>(registry->shareNames().size()), shares);
        return 1;
    }
    const QSet<QString> set(shared.cbegin(), shared.cend());
    net.clearRuns();
    testparm.clearRuns();

    Bench::Rounds tovo;
    Bench::Rounds baseline;
    qint64 found[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < queries; ++i) {
            const QStringList &paths = i % 2 ? unshared : shared;
            found[0] += registry->isDirectoryShared(paths.at((i / 2) % shares));
        }
        tovo.add(double(timer.nsecsElapsed()) / queries);
        timer.restart();
        for (int i = 0; i < queries; ++i) {
            const QStringList &paths = i % 2 ? unshared : shared;
            found[1] += set.contains(paths.at((i / 2) % shares));
        }
        baseline.add(double(timer.nsecsElapsed()) / queries);
    }
    if (found[0] != found[1]) {
        std::fprintf(stderr, "the registry and the set disagree\n");
        return 1;
    }
    const QByteArray what = "isDirectoryShared, " + QByteArray::number(shares) + " shares";
    Bench::printRatio(what.constData(), "ns/call", tovo, "QSet::contains", baseline);
    std::printf("tool runs during %lld queries: net %lld, testparm %lld\n", static_cast<long long>(queries) * rounds,
                static_cast<long long>(net.runs().size()), static_cast<long long>(testparm.runs().size()));
    return 0;
}
