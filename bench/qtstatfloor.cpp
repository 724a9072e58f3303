// The floor under `tovo stat`: a minimal Qt program with Qt Core and Qt Network loaded, as the
// library loads them, that makes one lstat of its argument and prints what it found. What the
// example client costs above this is the project's own share. Built a second time with Qt Gui
// loaded as well, since the example client links TovoGui and so pays for Qt Gui's start-up.
#include <QCoreApplication>
#include <QLocalSocket>
#ifdef FLOOR_WITH_QT_GUI
#include <QColor>
#endif

#include <cstdio>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Keeps Qt Network among the loaded libraries, as TovoCore has it.
    const char *network = QLocalSocket::staticMetaObject.className();
#ifdef FLOOR_WITH_QT_GUI
    const QString colour = QColor(Qt::red).name();
#else
    const QString colour;
#endif
    struct stat st;
    if (argc < 2 || ::lstat(argv[1], &st) != 0) {
        return 2;
    }
    std::printf("%s: %lld bytes, mode %o, inode %llu (%s%s)\n", argv[1], static_cast<long long>(st.st_size),
                unsigned(st.st_mode), static_cast<unsigned long long>(st.st_ino), network, qPrintable(colour));
    return 0;
}
