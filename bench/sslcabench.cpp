// The first load of the CA list, MSslCertificateManager::caCertificates(), beside what it is made
// of: QSslConfiguration::systemCaCertificates() plus reading the user folder's PEM files.
//
// A first load happens once per process, so each round is a fresh child process of this program
// that times one of the two and prints milliseconds. The user folder holds copies of system CAs.
// TOVO_BENCH_ROUNDS (default 7) rounds of each; TOVO_BENCH_USER_CAS (default 20) user files.
#include "benchsupport.h"
#include "msslcertificatemanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// In a child: load the TLS backend first (both sides need it), then time one first load.
int timeOnce(const QString &what)
{
    QSslSocket::supportsSsl();
    QElapsedTimer timer;
    timer.start();
    qsizetype count = 0;
    if (what == QLatin1String("tovo")) {
        count = MSslCertificateManager::self()->caCertificates().size();
    } else {
        const QString userDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                + QLatin1String("/mssl/userCaCertificates/");
        count =
            QSslConfiguration::systemCaCertificates().size()
            + QSslCertificate::fromPath(userDir + QLatin1Char('*'), QSsl::Pem, QSslCertificate::PatternSyntax::Wildcard)
                  .size();
    }
    std::printf("%.3f %lld\n", timer.nsecsElapsed() / 1e6, static_cast<long long>(count));
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--once") == 0) {
        return timeOnce(QString::fromLatin1(argv[2]));
    }

    const int rounds = int(Bench::envNumber("TOVO_BENCH_ROUNDS", 7));
    const int userCas = int(Bench::envNumber("TOVO_BENCH_USER_CAS", 20));
    QTemporaryDir home;
    const QString userDir = home.filePath(QStringLiteral("data/mssl/userCaCertificates/"));
    QDir().mkpath(userDir);
    QDir().mkpath(home.filePath(QStringLiteral("config")));
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    for (int i = 0; i < userCas && i < system.size(); ++i) {
        QFile file(userDir + QStringLiteral("user%1.pem").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(system.at(i).toPem()) <= 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    Bench::Rounds tovo;
    Bench::Rounds baseline;
    QByteArray counts[2];
    for (int round = 0; round < rounds; ++round) {
        int side = 0;
        for (const char *what : {"tovo", "qt"}) {
            QProcess child;
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once"), QLatin1String(what)});
            if (!child.waitForFinished(60000) || child.exitCode() != 0) {
                std::fprintf(stderr, "the %s round failed\n", what);
                return 1;
            }
            const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
            (side == 0 ? tovo : baseline).add(fields.value(0).toDouble());
            counts[side] = fields.value(1);
            ++side;
        }
    }
    std::printf("CA list, %s system CAs + %d user files: certificates tovo %s, baseline %s\n",
                QByteArray::number(system.size()).constData(), userCas, counts[0].constData(), counts[1].constData());
    Bench::printRatio("caCertificates() first load", "ms", tovo, "systemCaCertificates+user folder", baseline);
    return 0;
}
