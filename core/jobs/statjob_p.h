/*
 * Holds what a stat must remember between start and finish: the side and details to send, the
 * entry received and a redirection still to be followed.
 */
#pragma once
#include "simplejob_p.h"
#include "statjob.h"
#include "tovocore_export.h"
#include "udsentry.h"
#include <QUrl>

namespace Tovo {

class TOVOCORE_EXPORT StatJobPrivate : public SimpleJobPrivate
{
public:
    StatJobPrivate(const QUrl &url, int command, const QByteArray &packedArgs);
    ~StatJobPrivate() override;

    static StatJob *newJob(const QUrl &url, StatJob::StatSide side, StatDetails details, JobFlags flags);

    void start(Worker *worker) override;
    void slotRedirection(const QUrl &url);

    UDSEntry m_statResult;
    // Set by slotRedirection() and used by slotFinished(); empty while no redirection is pending.
    QUrl m_redirectionUrl;
    bool m_isSource = true;
    StatDetails m_details = StatDefaultDetails;

    Q_DECLARE_PUBLIC(StatJob)
};
} // namespace Tovo
