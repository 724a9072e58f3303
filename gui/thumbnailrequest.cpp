/*
 * Stores the five values of a request in a private object and hands them out by value. A copy
 * clones that object, so two requests never share state.
 */
#include "thumbnailrequest.h"

namespace Tovo {

class ThumbnailRequestPrivate
{
public:
    QUrl url;
    QSize targetSize;
    QString mimeType;
    double devicePixelRatio;
    float sequenceIndex;
};

ThumbnailRequest::ThumbnailRequest(const QUrl &url, const QSize &targetSize, const QString &mimeType, double dpr,
                                   float sequenceIndex)
    : d(new ThumbnailRequestPrivate{url, targetSize, mimeType, dpr, sequenceIndex})
{ }

ThumbnailRequest::ThumbnailRequest(const ThumbnailRequest &other)
    : d(new ThumbnailRequestPrivate(*other.d))
{ }

// The user-declared copy operations suppress the implicit moves, so even std::move() copies and d
// is never left null.
ThumbnailRequest &ThumbnailRequest::operator=(const ThumbnailRequest &other)
{
    if (this != &other) {
        *d = *other.d;
    }
    return *this;
}

// Defaulted here, where the private class is complete, because unique_ptr needs that to delete it.
ThumbnailRequest::~ThumbnailRequest() = default;

QUrl ThumbnailRequest::url() const
{
    return d->url;
}

QSize ThumbnailRequest::targetSize() const
{
    return d->targetSize;
}

QString ThumbnailRequest::mimeType() const
{
    return d->mimeType;
}

double ThumbnailRequest::devicePixelRatio() const
{
    return d->devicePixelRatio;
}

float ThumbnailRequest::sequenceIndex() const
{
    return d->sequenceIndex;
}

} // namespace Tovo
