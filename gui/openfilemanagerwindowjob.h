#pragma once
// Shows the folder of some files in the user's file manager: the application that the open-URL
// job picks for folders, given the folder of the first URL. The items themselves are not
// highlighted.
//
// The job ends on a later turn of the event loop than start(), so the caller of
// highlightInFileManager() can still connect to it. Errors: 100 without URLs, 101 when the folder
// could not be opened.
#include "mjob.h"
#include "tovogui_export.h"
#include <QByteArray>
#include <QList>
#include <QUrl>

#include <memory>

namespace Tovo {
class OpenFileManagerWindowJobPrivate;

class TOVOGUI_EXPORT OpenFileManagerWindowJob : public MJob
{
    Q_OBJECT
public:
    explicit OpenFileManagerWindowJob(QObject *parent = nullptr);
    ~OpenFileManagerWindowJob() override;

    void setHighlightUrls(const QList<QUrl> &urls);
    QList<QUrl> highlightUrls() const;
    void setStartupId(const QByteArray &startupId);
    QByteArray startupId() const;

    void start() override;

private:
    friend class OpenFileManagerWindowJobPrivate;
    std::unique_ptr<OpenFileManagerWindowJobPrivate> const d;
};

// A started job showing the folder of the URLs.
TOVOGUI_EXPORT OpenFileManagerWindowJob *highlightInFileManager(const QList<QUrl> &urls,
                                                                const QByteArray &asn = QByteArray());

} // namespace Tovo
