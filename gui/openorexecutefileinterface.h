#pragma once
// Asks the user whether an executable file, a script or a desktop file is run or opened as a
// document. The opening job finds an instance among the children of its UI delegate; the answer
// is executeFile() or canceled(). This base answers canceled() at once, inside the call.
#include "tovogui_export.h"
#include <QObject>
#include <QString>

class MJob;

namespace Tovo {
class OpenOrExecuteFileInterfacePrivate;

class TOVOGUI_EXPORT OpenOrExecuteFileInterface : public QObject
{
    Q_OBJECT
public:
    explicit OpenOrExecuteFileInterface(QObject *parent = nullptr);
    ~OpenOrExecuteFileInterface() override;

    virtual void promptUserOpenOrExecute(MJob *job, const QString &mimeType);

Q_SIGNALS:
    // true: run the file; false: open it as a document.
    void executeFile(bool enable);
    void canceled();

private:
    OpenOrExecuteFileInterfacePrivate *const d = nullptr; // reserved
};
} // namespace Tovo
