#include "launchfixture.h"
#include "buildtree.h"
#include "desktopentry.h"
#include "tovoprivate_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace TovoTest {

LaunchFixture::LaunchFixture()
    : m_files(QCoreApplication::applicationDirPath() + QLatin1String("/launchfiles-XXXXXX"))
{
    if (!isValid()) {
        return;
    }
    m_xdg.activate();
    // Recent documents skip files in the temporary folder; the fixture's files must count
    // wherever the build tree lies (under /tmp too). The temporary folder becomes one beside
    // them for the rest of the process: worker sockets may already live in it.
    const QString tmp = QCoreApplication::applicationDirPath() + QLatin1String("/launchtmp");
    QDir().mkpath(tmp);
    qputenv("TMPDIR", QFile::encodeName(tmp));
    QFile::link(tovoexecPath(), m_helpers.filePath(QStringLiteral("tovoexec")));
    TovoPrivate::setHelperProgramDirectory(m_helpers.path());
}

LaunchFixture::~LaunchFixture()
{
    TovoPrivate::setHelperProgramDirectory(QString());
}

bool LaunchFixture::isValid() const
{
    return m_xdg.isValid() && m_recorder.isValid() && m_helpers.isValid() && m_files.isValid();
}

MService::Ptr LaunchFixture::installApplication(const QString &name, const QMap<QString, QString> &entries)
{
    const QString path = m_xdg.applications(XdgTree::UserData) + QLatin1Char('/') + name + QLatin1String(".desktop");
    if (!writeDesktopEntry(path, entries)) {
        return MService::Ptr();
    }
    return MService::Ptr(new MService(path));
}

QString LaunchFixture::writeDesktopFile(const QString &name, const QMap<QString, QString> &entries, bool executable)
{
    const QString path = m_files.filePath(name + QLatin1String(".desktop"));
    if (!writeDesktopEntry(path, entries)) {
        return QString();
    }
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) {
        permissions |= QFile::ExeOwner;
    }
    QFile::setPermissions(path, permissions);
    return path;
}

} // namespace TovoTest
