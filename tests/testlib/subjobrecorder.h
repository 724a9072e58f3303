#pragma once
// Records every single-command sub-job a composite job takes on, as it is added: which kind,
// which command on which URL, with which outgoing metadata, and whether it names a parent job.
#include "metadata.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class MJob;

namespace TovoTest {

class SubJobRecorder : public QObject
{
public:
    struct SubJob
    {
        QString kind; // the class name without namespace: "StatJob", "ListJob", "SimpleJob", ...
        int command = 0;
        QUrl url;
        Tovo::MetaData metaData;
        bool hasParentJob = false;
    };

    explicit SubJobRecorder(MJob *job);

    QList<SubJob> subJobs;
    // How many sub-jobs were of the kind.
    int count(const QString &kind) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace TovoTest
