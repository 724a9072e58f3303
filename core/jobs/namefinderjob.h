#pragma once
// Finds a name under which something new can be made in a folder without clashing.
#include "mcompositejob.h"
#include "tovocore_export.h"
#include <QString>
#include <QUrl>
#include <memory>

namespace Tovo {
class NameFinderJobPrivate;

// Stats the wanted name and, while something exists under it, the next suggestion of
// MFileUtils::makeSuggestedName. Any stat error ends the search with success on the name it
// asked about. A worker that says yes to every name cannot keep it searching for ever: after
// MaxCandidates names the job fails with ERR_FILE_ALREADY_EXISTS. Started by the caller.
class TOVOCORE_EXPORT NameFinderJob : public MCompositeJob
{
    Q_OBJECT
public:
    static constexpr int MaxCandidates = 10000;

    NameFinderJob(const QUrl &baseUrl, const QString &name, QObject *parent = nullptr);
    ~NameFinderJob() override;

    void start() override;

    // The free URL once the job succeeded; empty before the first stat.
    QUrl finalUrl() const;
    // The folder of the free URL after the result (in its local form when the protocol has one).
    QUrl baseUrl() const;
    QString finalName() const;

private:
    friend class NameFinderJobPrivate;
    const std::unique_ptr<NameFinderJobPrivate> d;
};
} // namespace Tovo
