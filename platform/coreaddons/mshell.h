#pragma once
// Shell-style helpers: POSIX sh word splitting and quoting, and home-folder paths.
#include "mcoreaddons_export.h"
#include <QFlags>
#include <QString>
#include <QStringList>

namespace MShell {

enum Option {
    NoOptions = 0,
    // "~" and "~user" at the start of an unquoted word, up to the first '/', become the home
    // folder ("~" the $HOME of this process); an unknown user stays as written.
    TildeExpand = 1,
    // Stop at the first character that makes the line more than a list of words for the shell:
    // unquoted | & ; < > ( ), a newline, the glob characters * ? [, a '#' that starts a word, and
    // $ or ` anywhere but inside '...'. Without it they are ordinary characters.
    AbortOnMeta = 2,
};
Q_DECLARE_FLAGS(Options, Option)

enum Errors {
    NoError = 0,
    // An unterminated '...' or "...", or a backslash at the very end.
    BadQuoting,
    // AbortOnMeta met one of its characters.
    FoundMeta,
};

// The words of a command line as POSIX sh reads them: blanks separate words; '...' keeps
// everything, "..." keeps everything but \$ \` \" \\ and \<newline>; a backslash outside
// quotes takes the next character as it is, and a backslash before a newline joins the lines.
// On an error the result is empty and err (when given) tells which.
MCOREADDONS_EXPORT QStringList splitArgs(const QString &cmd, Options flags = NoOptions, Errors *err = nullptr);

// The argument as one shell word: as it is when the shell would read it back unchanged as a
// plain word (letters, digits and _ - . / , : + @ % only, no reserved word), else in '...'.
MCOREADDONS_EXPORT QString quoteArg(const QString &arg);
// The arguments quoted and joined by blanks: splitArgs (and /bin/sh) give back exactly them.
MCOREADDONS_EXPORT QString joinArgs(const QStringList &args);

// The path with a leading "~" or "~user" replaced by the home folder (see TildeExpand).
MCOREADDONS_EXPORT QString tildeExpand(const QString &path);
// The path with the user's home folder written as "~": "/home/user/notes" gives "~/notes",
// "/home/user" gives "~"; "/home/userx" is not inside "/home/user" and stays as it is.
MCOREADDONS_EXPORT QString tildeCollapse(const QString &path);

} // namespace MShell

Q_DECLARE_OPERATORS_FOR_FLAGS(MShell::Options)
