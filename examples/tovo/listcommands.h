// Listing for the example client's commands: `ls` prints each entry through a printer, so
// a long format can plug in its own.
#pragma once

#include "udsentry.h"

#include <QUrl>

namespace Example {

// Prints one entry of the listed folder `folder`.
using EntryPrinter = void (*)(const QUrl &folder, const Tovo::UDSEntry &entry);

// The entry's name, with "/" after a folder.
void printEntryName(const QUrl &folder, const Tovo::UDSEntry &entry);

// Lists the URL (hidden names too with `all`, the whole tree with `recursive`), sorts the
// entries by name and prints each; returns the exit status.
int listEntries(const QUrl &url, bool all, bool recursive, EntryPrinter print);

// Lists the folder (hidden names too with `all`), then prints its changes until SIGINT or
// SIGTERM ends the program with status 0.
int watchFolder(const QUrl &url, bool all);

} // namespace Example
