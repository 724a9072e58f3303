/*
 * Hands the parent to QObject and ignores the arguments, leaving create() to the subclasses.
 */
#include "thumbnailcreator.h"

namespace Tovo {

ThumbnailCreator::ThumbnailCreator(QObject *parent, const QVariantList &args)
    : QObject(parent)
{
    Q_UNUSED(args)
}

ThumbnailCreator::~ThumbnailCreator() = default;

} // namespace Tovo
