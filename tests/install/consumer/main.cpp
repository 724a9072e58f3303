// tovostat FILE: prints the size of FILE as the installed TovoCore reports it.
#include <statjob.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

// Exits with 0 after printing the size, 1 when the job reports an error and 2 on wrong usage.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: tovostat FILE\n");
        return 2;
    }
    Tovo::StatJob *job = Tovo::stat(QUrl::fromLocalFile(QFile::decodeName(argv[1])), Tovo::HideProgressInfo);
    // Runs from the event loop that app.exec() starts below; exit() ends that loop, and its code
    // becomes the return value of main().
    QObject::connect(job, &MJob::result, &app, [job] {
        if (job->error()) {
            std::fprintf(stderr, "tovostat: %s\n", qPrintable(job->errorString()));
            QCoreApplication::exit(1);
            return;
        }
        std::printf("%lld\n", job->statResult().numberValue(Tovo::UDSEntry::UDS_SIZE));
        QCoreApplication::exit(0);
    });
    return app.exec();
}
