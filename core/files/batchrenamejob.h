#pragma once
// Renames a list of files after one name template, numbering them.
//
// A run of placeholder characters in the template becomes a running index, zero-padded to the
// run's length ("Photo ###" gives "Photo 001", "Photo 002", ...); each file keeps the suffix the
// MIME database knows for its name. A template with a second run of placeholders is used
// unchanged when every file has a suffix of its own, and followed by the index otherwise. A
// template without placeholders gives every file the same name.
//
// The files are renamed in the caller's order, one move to the new name in the same folder at
// a time; the first failed move ends the job with its error, and the renames done before it
// stay done. Before renaming anything the job refuses a negative start index, a name no file
// can have (empty, "." or "..") and clashes within the batch: two files given one name, or a
// new name that another file of the batch has now. A file that already has its new name is
// passed over.
//
// Signals, besides those of Tovo::Job:
//   fileRenamed(const QUrl &oldUrl, const QUrl &newUrl)   one file was renamed; newUrl is where
//                                                         it ended up (the name the user gave
//                                                         it in a conflict, if so)
#include "job.h"
#include "tovocore_export.h"
#include "tovoglobal.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QUrl>

namespace Tovo {
class BatchRenameJobPrivate;

class TOVOCORE_EXPORT BatchRenameJob : public Job
{
    Q_OBJECT
public:
    ~BatchRenameJob() override;

Q_SIGNALS:
    void fileRenamed(const QUrl &oldUrl, const QUrl &newUrl);

protected Q_SLOTS:
    void slotResult(MJob *job) override;

protected:
    explicit BatchRenameJob(BatchRenameJobPrivate &dd);

private:
    Q_DECLARE_PRIVATE(BatchRenameJob)
    friend class BatchRenameJobPrivate;
};

// Starts on the next turn of the event loop. `index` is the number of the first file.
TOVOCORE_EXPORT BatchRenameJob *batchRename(const QList<QUrl> &src, const QString &newName, int index,
                                            QChar placeHolder, JobFlags flags = DefaultFlags);
} // namespace Tovo
