#pragma once
// Asks the user which application opens some URLs. A job without an application to start finds
// an instance among the children of its UI delegate, connects to its signals and calls
// promptUserForApplication(); the answer is exactly one of the three signals, later or at once.
// This base answers canceled() at once, inside the call, so without a user interface the job
// ends as cancelled.
#include "mservice.h"
#include "tovogui_export.h"
#include <QList>
#include <QObject>
#include <QUrl>

class MJob;

namespace Tovo {
class OpenWithHandlerInterfacePrivate;

class TOVOGUI_EXPORT OpenWithHandlerInterface : public QObject
{
    Q_OBJECT
public:
    explicit OpenWithHandlerInterface(QObject *parent = nullptr);
    ~OpenWithHandlerInterface() override;

    // mimeType may be empty (several URLs, or a type that could not be found).
    virtual void promptUserForApplication(MJob *job, const QList<QUrl> &urls, const QString &mimeType);

Q_SIGNALS:
    // The user chose this application; the job starts it.
    void serviceSelected(const MService::Ptr &service);
    void canceled();
    // The handler dealt with the URLs itself; the job ends without error.
    void handled();

private:
    OpenWithHandlerInterfacePrivate *const d = nullptr; // reserved
};
} // namespace Tovo
