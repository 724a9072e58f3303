// What the trash command takes from the copy commands: trashing URLs by the copy job.
#pragma once

#include <QStringList>

namespace Example {
// Moves the URLs into the trash and prints where each went.
int trashUrls(const QStringList &arguments);
} // namespace Example
