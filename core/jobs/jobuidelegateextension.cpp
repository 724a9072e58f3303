#include "jobuidelegateextension.h"

namespace Tovo {

namespace {
// Set by the user-interface library from its static initialiser; read by every job's
// constructor on the job's thread. Plain pointer: it is written once at load.
JobUiDelegateExtension *s_defaultExtension = nullptr;
} // namespace

JobUiDelegateExtension::JobUiDelegateExtension() = default;

JobUiDelegateExtension::~JobUiDelegateExtension() = default;

QObject *JobUiDelegateExtension::createClipboardUpdater(Tovo::Job *job, ClipboardUpdaterMode mode)
{
    Q_UNUSED(job)
    Q_UNUSED(mode)
    return nullptr;
}

void JobUiDelegateExtension::updateUrlInClipboard(const QUrl &src, const QUrl &dest)
{
    Q_UNUSED(src)
    Q_UNUSED(dest)
}

void setDefaultJobUiDelegateExtension(JobUiDelegateExtension *extension)
{
    s_defaultExtension = extension;
}

JobUiDelegateExtension *defaultJobUiDelegateExtension()
{
    return s_defaultExtension;
}

} // namespace Tovo
