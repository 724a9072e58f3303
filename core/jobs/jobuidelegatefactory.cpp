/*
 * Keeps one unowned factory pointer and builds job UI delegates through it. Both creation
 * functions test the pointer on each call, so a job made before registration gets null and a later
 * one gets what the factory returns.
 */
#include "jobuidelegatefactory.h"

namespace Tovo {

namespace {
// Written once by the user-interface library's static initialiser.
JobUiDelegateFactory *s_defaultFactory = nullptr;
} // namespace

JobUiDelegateFactory::JobUiDelegateFactory() = default;

JobUiDelegateFactory::~JobUiDelegateFactory() = default;

void setDefaultJobUiDelegateFactory(JobUiDelegateFactory *factory)
{
    s_defaultFactory = factory;
}

JobUiDelegateFactory *defaultJobUiDelegateFactory()
{
    return s_defaultFactory;
}

MJobUiDelegate *createDefaultJobUiDelegate()
{
    return s_defaultFactory ? s_defaultFactory->createDelegate() : nullptr;
}

MJobUiDelegate *createDefaultJobUiDelegate(MJobUiDelegate::Flags flags, QWidget *window)
{
    return s_defaultFactory ? s_defaultFactory->createDelegate(flags, window) : nullptr;
}

} // namespace Tovo
