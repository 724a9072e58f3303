#pragma once
// The process-wide factory of job UI delegates. A user-interface library registers one at load;
// every job creation function then gives its job a delegate of createDefaultJobUiDelegate().
// Without a registered factory jobs run without delegate and nothing asks the user.
#include "mjobuidelegate.h"
#include "tovocore_export.h"

class QWidget;

namespace Tovo {

class TOVOCORE_EXPORT JobUiDelegateFactory
{
public:
    JobUiDelegateFactory();
    virtual ~JobUiDelegateFactory();

    // A new delegate, owned by the caller (who hands it to a job with MJob::setUiDelegate).
    virtual MJobUiDelegate *createDelegate() const = 0;
    virtual MJobUiDelegate *createDelegate(MJobUiDelegate::Flags flags, QWidget *window) const = 0;

private:
    Q_DISABLE_COPY(JobUiDelegateFactory)
};

// Not owned; null until a user-interface library registers one.
TOVOCORE_EXPORT void setDefaultJobUiDelegateFactory(JobUiDelegateFactory *factory);
TOVOCORE_EXPORT JobUiDelegateFactory *defaultJobUiDelegateFactory();

// A new delegate from the registered factory, or null without one.
TOVOCORE_EXPORT MJobUiDelegate *createDefaultJobUiDelegate();
TOVOCORE_EXPORT MJobUiDelegate *createDefaultJobUiDelegate(MJobUiDelegate::Flags flags, QWidget *window);
} // namespace Tovo
