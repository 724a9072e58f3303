#include "msambashare.h"

#include <QMap>

class MSambaSharePrivate
{
public:
    // Share name to folder path. Stays empty until the registry learns to read "net usershare".
    QMap<QString, QString> sharePaths;
};

class MSambaShareSingleton
{
public:
    MSambaShare instance;
};

Q_GLOBAL_STATIC(MSambaShareSingleton, s_sambaShare)

MSambaShare::MSambaShare()
    : d(new MSambaSharePrivate)
{ }

MSambaShare::~MSambaShare() = default;

MSambaShare *MSambaShare::instance()
{
    MSambaShareSingleton *singleton = s_sambaShare();
    return singleton ? &singleton->instance : nullptr;
}

bool MSambaShare::isDirectoryShared(const QString &path) const
{
    for (const QString &shared : std::as_const(d->sharePaths)) {
        if (shared == path) {
            return true;
        }
    }
    return false;
}
