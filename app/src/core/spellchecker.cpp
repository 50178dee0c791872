/*
 * Checks spelling through enchant, with one broker for the checker's life and at most one loaded
 * dictionary. The dictionary is remembered by its tag, so asking for the same tag again does not
 * reload it. words splits a text into spans of letters, and misspelled keeps the spans the
 * dictionary rejects. With no dictionary, every word passes.
 */
#include "core/spellchecker.h"

#include <enchant.h>

struct SpellChecker::Enchant
{
    EnchantBroker *broker = nullptr;
    EnchantDict *dict = nullptr;

    // The dictionary is the broker's, so it is freed before the broker.
    ~Enchant()
    {
        if (dict)
            enchant_broker_free_dict(broker, dict);
        if (broker)
            enchant_broker_free(broker);
    }
};

SpellChecker::SpellChecker() : enchant_(std::make_unique<Enchant>())
{
    enchant_->broker = enchant_broker_init();
}

SpellChecker::~SpellChecker() = default;

bool SpellChecker::setDictionary(const QString &tag)
{
    if (!enchant_->broker)
        return false;
    if (enchant_->dict && tag == tag_)
        return true;
    if (enchant_->dict) {
        enchant_broker_free_dict(enchant_->broker, enchant_->dict);
        enchant_->dict = nullptr;
    }
    // From here on, any failure leaves no dictionary and an empty tag.
    tag_.clear();
    if (!isInstalled(tag))
        return false;
    const QByteArray name = tag.toUtf8();
    enchant_->dict = enchant_broker_request_dict(enchant_->broker, name.constData());
    if (enchant_->dict)
        tag_ = tag;
    return enchant_->dict != nullptr;
}

bool SpellChecker::hasDictionary() const
{
    return enchant_->dict != nullptr;
}

bool SpellChecker::isInstalled(const QString &tag) const
{
    const QByteArray name = tag.toUtf8();
    return enchant_->broker && !name.isEmpty() && enchant_broker_dict_exists(enchant_->broker, name.constData());
}

bool SpellChecker::isCorrect(const QString &word) const
{
    if (!enchant_->dict || word.isEmpty())
        return true;
    const QByteArray utf8 = word.toUtf8();
    // enchant gives 0 for a known word, a positive value for an unknown one and a negative value
    // on error, so an error counts as correct.
    return enchant_dict_check(enchant_->dict, utf8.constData(), utf8.size()) <= 0;
}

QList<WordSpan> SpellChecker::words(const QString &text)
{
    QList<WordSpan> spans;
    const int size = int(text.size());
    int i = 0;
    while (i < size) {
        // A word starts only at a letter; marks and joiners are taken only inside a word.
        if (!text.at(i).isLetter()) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < size) {
            const QChar c = text.at(i);
            // For "it's-", the apostrophe joins because 's' follows it, but the last hyphen has no
            // letter after it, so the span is start 0, length 4.
            const bool joiner = (c == u'\'' || c == QChar(0x2019) || c == u'-') && i + 1 < size
                                && text.at(i + 1).isLetter();
            if (c.isLetter() || c.isMark() || joiner)
                ++i;
            else
                break;
        }
        spans.append({start, i - start});
    }
    return spans;
}

QList<WordSpan> SpellChecker::misspelled(const QString &text) const
{
    QList<WordSpan> wrong;
    if (!hasDictionary())
        return wrong;
    for (const WordSpan &span : words(text))
        if (!isCorrect(text.mid(span.start, span.length)))
            wrong.append(span);
    return wrong;
}
