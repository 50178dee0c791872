// SpellChecker: the text window's spelling dictionaries through enchant-2
// (hunspell dictionaries; Finnish through voikko).
#pragma once

#include <QList>
#include <QString>

#include <memory>

struct WordSpan
{
    int start;
    int length;
    bool operator==(const WordSpan &) const = default;
};

class SpellChecker
{
public:
    SpellChecker();
    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    // Switches to the dictionary of a tag ("de_DE", "fi", ...); false (and
    // no checking) when none is installed for it.
    bool setDictionary(const QString &tag);
    bool hasDictionary() const;
    // Whether a dictionary for the tag is installed (without loading it).
    bool isInstalled(const QString &tag) const;
    QString dictionary() const { return tag_; }

    // True for a known word, and for every word while there is no
    // dictionary.
    bool isCorrect(const QString &word) const;

    // The words of a text: runs of letters, with apostrophes and hyphens
    // inside a word kept in it.
    static QList<WordSpan> words(const QString &text);
    // The words of a text that the dictionary does not know.
    QList<WordSpan> misspelled(const QString &text) const;

private:
    struct Enchant;
    std::unique_ptr<Enchant> enchant_;
    QString tag_;
};
