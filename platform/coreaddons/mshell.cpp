#include "mshell.h"

#include <QDir>

namespace MShell {

QString tildeCollapse(const QString &path)
{
    QString home = QDir::homePath();
    while (home.size() > 1 && home.endsWith(QLatin1Char('/'))) {
        home.chop(1);
    }
    if (path.isEmpty() || home.isEmpty() || home == QLatin1String("/") || !path.startsWith(home)) {
        return path;
    }
    if (path.size() == home.size() || path.at(home.size()) == QLatin1Char('/')) {
        return QLatin1Char('~') + path.mid(home.size());
    }
    return path;
}

} // namespace MShell
