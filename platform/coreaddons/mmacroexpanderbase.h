#pragma once
// Expands macros in a text: a subclass recognises them, this class puts their values in.
//
// With an escape character (such as '%'), each position holding it is offered to
// expandEscapedMacro(); without one, every position is offered to expandPlainMacro(). A hook
// looks at the text from `pos`, appends the macro's values to `ret` and returns how many
// characters the macro takes (they are replaced by the values), 0 when there is no macro here
// (the character stays), or -n to keep n characters as written and go on after them (how "%%"
// survives a first pass for a second one).
//
// expandMacros() puts the values in as they are, several joined by blanks.
// expandMacrosShellQuote() reads the text as a POSIX shell command line and puts each value in so
// that the shell reads it back exactly, whatever it holds:
//   outside quotes (also inside $(...)): each value becomes one single-quoted word
//   inside '...' or "...": the values, joined by blanks, are escaped into that quoted word
//   inside backticks or ${...}, after a bare '$', in a comment, after a here-document ("<<") or a
//   "case" inside a substitution (syntax this class does not follow), or for a value holding
//   NUL (which no argument can carry): a syntax error
// It returns false on a syntax error (also unbalanced quotes or substitutions) and then leaves
// the text unchanged.
#include "mcoreaddons_export.h"
#include <QChar>
#include <QString>
#include <QStringList>
#include <memory>

class MMacroExpanderBasePrivate;

class MCOREADDONS_EXPORT MMacroExpanderBase
{
public:
    explicit MMacroExpanderBase(QChar escapeChar = QChar());
    virtual ~MMacroExpanderBase();
    MMacroExpanderBase(const MMacroExpanderBase &) = delete;
    MMacroExpanderBase &operator=(const MMacroExpanderBase &) = delete;

    void setEscapeChar(QChar escapeChar);
    QChar escapeChar() const;

    void expandMacros(QString &str);
    bool expandMacrosShellQuote(QString &str);

protected:
    virtual int expandPlainMacro(const QString &str, int pos, QStringList &ret);
    virtual int expandEscapedMacro(const QString &str, int pos, QStringList &ret);

private:
    friend class MMacroExpanderBasePrivate;
    const std::unique_ptr<MMacroExpanderBasePrivate> d;
};
