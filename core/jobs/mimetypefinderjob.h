#pragma once
// Finds the MIME type of a URL: from a stat entry where the protocol lists folders, otherwise
// (or for a file the entry gives no type for) from the start of a download, whose generic type it
// refines by the file name's extension.
#include "mcompositejob.h"
#include "tovocore_export.h"
#include <QString>
#include <QUrl>
#include <memory>

namespace Tovo {
class MimeTypeFinderJobPrivate;

class TOVOCORE_EXPORT MimeTypeFinderJob : public MCompositeJob
{
    Q_OBJECT
public:
    explicit MimeTypeFinderJob(const QUrl &url, QObject *parent = nullptr);
    ~MimeTypeFinderJob() override;

    void start() override;

    // On by default.
    void setFollowRedirections(bool follow);
    // The name whose extension refines a generic type; by default the URL's file name, or the
    // name the server suggests.
    void setSuggestedFileName(const QString &suggestedFileName);
    QString suggestedFileName() const;

    // Empty until found.
    QString mimeType() const;

    // On by default; off sends "no-auth-prompt" = "true" to the workers.
    void setAuthenticationPromptEnabled(bool enable);
    bool isAuthenticationPromptEnabled() const;

protected:
    bool doKill() override;

protected Q_SLOTS:
    void slotResult(MJob *job) override;

private:
    friend class MimeTypeFinderJobPrivate;
    std::unique_ptr<MimeTypeFinderJobPrivate> const d;
};
} // namespace Tovo
