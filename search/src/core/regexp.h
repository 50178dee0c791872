// RegExp: a regular expression over 8-bit text (PCRE2, byte by byte, so
// text in any encoding can be searched) that yields the first match and its
// capture groups. Multi-line ("^" also matches after a line feed), one match
// at a time, case-sensitive unless setIgnoreCase(true).
#pragma once

#include <QByteArray>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

class RegExp
{
public:
    RegExp();
    ~RegExp();
    RegExp(const RegExp &) = delete;
    RegExp &operator=(const RegExp &) = delete;

    // False (and traced) when the pattern does not compile; nothing matches then.
    bool setPattern(const QByteArray &pattern);
    void setIgnoreCase(bool ignoreCase);

    // Makes text the current text and finds its first match.
    bool match(const QByteArray &text);
    // For text that is the start of a longer one: whether the longer text's
    // first match is known from its start (Whole, the match is then the
    // current match), known not to exist (None), or may lie beyond it
    // (NeedMore: some way of matching reached the end of the start).
    enum class Prefix { None, Whole, NeedMore };
    Prefix matchPrefix(const QByteArray &text);
    // Finds the next match, searching the current text from behind the last
    // match on as a text of its own (so "^" matches where that search starts).
    bool findNext();

    // Capture group i (0 = the first parenthesised group) of the current
    // match; empty when there is no such group or it did not take part.
    QByteArray getSubMatch(int i) const;
    // Where group i lies in the current text; false (and 0, 0) as above.
    bool subMatchSpan(int i, qsizetype &start, qsizetype &length) const;

    // Byte positions of the current match in the current text (0 when none).
    int matchStart() const { return start_; }
    int matchEnd() const { return end_; }

private:
    bool compile();
    void release();
    // pcre2_match's result.
    int search(int from, quint32 options);

    QByteArray pattern_;
    bool ignoreCase_ = false;
    bool dirty_ = true;
    pcre2_real_code_8 *code_ = nullptr;
    pcre2_real_match_data_8 *matchData_ = nullptr;

    bool active_ = false;
    bool hasMatch_ = false;
    int start_ = 0;
    int end_ = 0;
    int searchFrom_ = 0; // where the last search began in text_
    QByteArray text_;
};
