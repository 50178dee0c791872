/*
 * Turns a field's stored history into its entries and builds the stored value, list and edit text
 * when a field is saved. historyTokens reads what saveHistory writes, except that saveHistory
 * keeps an empty folder entry only as a trailing line break.
 */
#include "core/history.h"

#include <QRegularExpression>

QStringList historyTokens(const QString &value)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    QStringList tokens;
    for (const QString &token : value.split(lineBreaks, Qt::SkipEmptyParts)) {
        const QString trimmed = token.trimmed();
        if (!trimmed.isEmpty())
            tokens.append(trimmed);
    }
    return tokens;
}

SavedHistory saveHistory(SettingKey key, const QString &currentText, const QStringList &listItems)
{
    const QString empty = QString::fromLatin1(EmptyEntry);
    SavedHistory saved;

    QString current = currentText.trimmed();
    if (current.isEmpty())
        current = empty;
    QStringList entries{current};
    // Only the first HistoryListLimit items are looked at, so skipped items still use up places
    // among the 20.
    const qsizetype carried = std::min<qsizetype>(listItems.size(), HistoryListLimit);
    for (qsizetype i = 0; i < carried; ++i) {
        const QString &item = listItems[i];
        if (item.size() >= HistoryItemLimit) {
            saved.messages.append(TrawlexSettings::keyName(key)
                                  + QStringLiteral(" entry is too big (>= 1000 chars) -- ignoring"));
            continue;
        }
        // A blank item becomes "<Empty>", so it merges with a blank current text: current "a" with
        // items "a", "" and "b" gives a, <Empty>, b.
        const QString entry = item.isEmpty() ? empty : item;
        if (!entries.contains(entry))
            entries.append(entry);
    }
    // One "<Empty>" is always present, whatever the list held.
    if (!entries.contains(empty))
        entries.append(empty);

    // The separator goes in before the entry is looked at, so a folder
    // history that ends in "<Empty>" ends in a line break.
    const bool keepsEmpty = key != SettingKey::SearchFolders;
    for (const QString &entry : entries) {
        if (!saved.value.isEmpty())
            saved.value += QStringLiteral("\r\n");
        if (entry != empty) {
            saved.value += entry;
            saved.listItems.append(entry);
        } else if (keepsEmpty) {
            saved.value += empty;
            saved.listItems.append(QString());
        }
    }
    // A blank current text leaves the field empty rather than showing "<Empty>".
    saved.editText = current == empty ? QString() : current;
    return saved;
}
