// mbuildsycoca6: rebuilds the application database's cache from the applications folders and
// the "mimeapps.list" files, for programs that changed them.
#include "msycoca.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mbuildsycoca6"));
    if (!MSycoca::rebuildCache()) {
        QTextStream(stderr) << "mbuildsycoca6: cannot write " << MSycoca::absoluteFilePath() << '\n';
        return 1;
    }
    return 0;
}
