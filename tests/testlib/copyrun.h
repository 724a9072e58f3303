#pragma once
// Runs a copy job to its result and keeps what it reported on the way: the items it finished,
// the links it made, the renames and the sub-jobs it took on.
#include "jobtesthelpers.h"
#include "subjobrecorder.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace Tovo {
class CopyJob;
}

namespace TovoTest {

struct CopyRun
{
    // copyingDone()
    struct Done
    {
        QUrl from;
        QUrl to;
        QDateTime modificationTime;
        bool directory = false;
        bool renamed = false;
    };
    // copyingLinkDone()
    struct LinkDone
    {
        QUrl from;
        QString target;
        QUrl to;
    };

    // Waits for the result (at most 30 s).
    explicit CopyRun(Tovo::CopyJob *job);

    // How many sub-jobs were of the kind ("StatJob", "MkdirJob", ...).
    int count(const QString &kind) const;
    // How many rename commands went out.
    int renames() const;

    SubJobRecorder *recorder;
    QList<SubJobRecorder::SubJob> subJobs;
    QList<Done> done;
    QList<LinkDone> links;
    QList<QPair<QUrl, QUrl>> renamed;
    // The processed files the job reported last.
    qulonglong processedFiles = 0;
    ResultRecorder result;
};

} // namespace TovoTest
