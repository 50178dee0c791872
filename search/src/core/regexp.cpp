#include "core/regexp.h"

#include "core/rtassert.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

RegExp::RegExp() = default;

RegExp::~RegExp()
{
    release();
}

void RegExp::release()
{
    pcre2_match_data_free(matchData_);
    pcre2_code_free(code_);
    matchData_ = nullptr;
    code_ = nullptr;
}

bool RegExp::setPattern(const QByteArray &pattern)
{
    pattern_ = pattern;
    dirty_ = true;
    return compile();
}

void RegExp::setIgnoreCase(bool ignoreCase)
{
    if (ignoreCase != ignoreCase_) {
        ignoreCase_ = ignoreCase;
        dirty_ = true;
    }
}

bool RegExp::compile()
{
    if (!dirty_)
        return code_ != nullptr;
    dirty_ = false;
    release();
    uint32_t options = PCRE2_MULTILINE;
    if (ignoreCase_)
        options |= PCRE2_CASELESS;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.constData()),
                          static_cast<PCRE2_SIZE>(pattern_.size()), options, &errorCode,
                          &errorOffset, nullptr);
    if (!RT_ASSERT(code_ != nullptr))
        return false;
    matchData_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (!RT_ASSERT(matchData_ != nullptr)) {
        release();
        return false;
    }
    return true;
}

bool RegExp::match(const QByteArray &text)
{
    text_ = text;
    start_ = 0;
    end_ = 0;
    searchFrom_ = 0;
    active_ = true;
    hasMatch_ = false;
    return findNext();
}

RegExp::Prefix RegExp::matchPrefix(const QByteArray &text)
{
    text_ = text;
    start_ = end_ = searchFrom_ = 0;
    active_ = false; // one match only: findNext() finds no more
    hasMatch_ = false;
    if (!compile())
        return Prefix::None;
    // A hard partial match is reported as soon as a way of matching meets
    // the end, before any complete match that a longer text might not give.
    const int rc = search(0, PCRE2_PARTIAL_HARD);
    if (rc == PCRE2_ERROR_PARTIAL)
        return Prefix::NeedMore;
    return rc < 0 ? Prefix::None : Prefix::Whole;
}

bool RegExp::findNext()
{
    if (!active_)
        return false;
    // Behind an empty match the search moves on by one, or it would find
    // the same empty match for ever.
    int from = 0;
    if (hasMatch_)
        from = end_ + (start_ == end_ ? 1 : 0);
    if (!compile() || from > text_.size()) {
        active_ = false;
        hasMatch_ = false;
        start_ = end_ = 0;
        return false;
    }
    active_ = search(from, 0) >= 0;
    return active_;
}

// The text from from on is searched as a text of its own; the match found
// becomes the current one.
int RegExp::search(int from, quint32 options)
{
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text_.constData() + from),
                               static_cast<PCRE2_SIZE>(text_.size() - from), 0, options, matchData_, nullptr);
    hasMatch_ = rc >= 0;
    if (!hasMatch_) {
        start_ = end_ = 0;
        return rc;
    }
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(matchData_);
    searchFrom_ = from;
    start_ = from + static_cast<int>(ovector[0]);
    end_ = from + static_cast<int>(ovector[1]);
    return rc;
}

QByteArray RegExp::getSubMatch(int i) const
{
    qsizetype start = 0;
    qsizetype length = 0;
    return subMatchSpan(i, start, length) ? text_.mid(start, length) : QByteArray();
}

bool RegExp::subMatchSpan(int i, qsizetype &start, qsizetype &length) const
{
    start = length = 0;
    if (!hasMatch_ || i < 0)
        return false;
    const uint32_t pairs = pcre2_get_ovector_count(matchData_);
    const uint32_t group = static_cast<uint32_t>(i) + 1;
    if (group >= pairs)
        return false;
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(matchData_);
    const PCRE2_SIZE from = ovector[2 * group];
    const PCRE2_SIZE to = ovector[2 * group + 1];
    if (from == PCRE2_UNSET || to == PCRE2_UNSET || to < from)
        return false;
    start = searchFrom_ + static_cast<qsizetype>(from);
    length = static_cast<qsizetype>(to - from);
    return true;
}
