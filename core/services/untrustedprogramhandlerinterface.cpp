/*
 * Turns down programs by default and holds the file work that makes one executable. A desktop file
 * is checked, given an interpreter line through a temporary copy if it lacks one, and only then
 * gets the execute bit. The steps that fail report through one helper, which fills the caller's
 * error text and logs the same text.
 */
#include "untrustedprogramhandlerinterface.h"
#include "tovocorelogging.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Tovo {
namespace {
// Returns false in every case, so that a caller can report and leave in one statement.
bool fail(const char *what, const QString &fileName, const QString &error, QString &errorString)
{
    errorString = error;
    qCWarning(logCategoryCore) << what << fileName << error;
    return false;
}
} // namespace

UntrustedProgramHandlerInterface::UntrustedProgramHandlerInterface(QObject *parent)
    : QObject(parent)
{ }

UntrustedProgramHandlerInterface::~UntrustedProgramHandlerInterface() = default;

void UntrustedProgramHandlerInterface::showUntrustedProgramWarning(MJob *job, const QString &programName)
{
    // The signal is emitted before this call returns, so a receiver must be connected beforehand.
    Q_UNUSED(job)
    Q_UNUSED(programName)
    Q_EMIT result(false);
}

bool UntrustedProgramHandlerInterface::setExecuteBit(const QString &fileName, QString &errorString)
{
    // The bit is added to the present permissions: 0644 becomes 0744.
    QFile file(fileName);
    // ExeUser is the owner's execute bit here; nothing is granted to the group or others.
    if (!file.setPermissions(file.permissions() | QFileDevice::ExeUser)) {
        return fail("Unable to change permissions for", fileName, file.errorString(), errorString);
    }
    return true;
}

bool UntrustedProgramHandlerInterface::makeServiceFileExecutable(const QString &fileName, QString &errorString)
{
    // Opening a FIFO or device would block or read without end: a desktop file is a regular file.
    if (QFileInfo(fileName).exists() && !QFileInfo(fileName).isFile()) {
        return fail("Error opening service", fileName, QStringLiteral("Not a regular file"), errorString);
    }
    QFile desktopFile(fileName);
    if (!desktopFile.open(QIODevice::ReadOnly)) {
        return fail("Error opening service", fileName, desktopFile.errorString(), errorString);
    }
    // peek() leaves the read position at the start, so readAll() below still gets these two bytes.
    // An empty file ends here with an error.
    const QByteArray start = desktopFile.peek(2);
    if (start.isEmpty()) {
        return fail("Error inspecting service", fileName, desktopFile.errorString(), errorString);
    }
    if (start != "#!") {
        static const QByteArray header = QByteArrayLiteral("#!/usr/bin/env xdg-open\n");
        QSaveFile saveFile(fileName);
        if (!saveFile.open(QIODevice::WriteOnly)) {
            return fail("Unable to open replacement file for", fileName, saveFile.errorString(), errorString);
        }
        // A failed write returns -1, which is also below the header's 24 bytes, so one comparison
        // catches errors and short writes.
        if (saveFile.write(header) < header.size()) {
            saveFile.cancelWriting();
            return fail("Error occurred adding header for", fileName, saveFile.errorString(), errorString);
        }
        const QByteArray content = desktopFile.readAll();
        if (content.isEmpty()) {
            saveFile.cancelWriting();
            return fail("Unable to read service", fileName, desktopFile.errorString(), errorString);
        }
        if (saveFile.write(content) < content.size()) {
            saveFile.cancelWriting();
            return fail("Error copying service", fileName, saveFile.errorString(), errorString);
        }
        desktopFile.close();
        // Until this commit the new content lies in a temporary file and the old file is
        // untouched.
        if (!saveFile.commit()) {
            return fail("Error committing changes to service", fileName, saveFile.errorString(), errorString);
        }
        if (!desktopFile.open(QIODevice::ReadOnly)) {
            return fail("Error re-opening service", fileName, desktopFile.errorString(), errorString);
        }
    }
    // Comes last because the commit may have put a new file under this name, and that is the one
    // to change.
    return setExecuteBit(fileName, errorString);
}
} // namespace Tovo
