// Search histories: each field of the search form remembers what was searched
// before as one stored string, the entries newest first joined by "\r\n",
// with "<Empty>" standing for an empty field (never stored for folders).
#pragma once

#include "core/trawlexsettings.h"

#include <QString>
#include <QStringList>

inline constexpr char EmptyEntry[] = "<Empty>";
// List items carried over at each save, besides the current text and "<Empty>".
inline constexpr int HistoryListLimit = 20;
// Items this long or longer are not stored.
inline constexpr int HistoryItemLimit = 1000;

// The entries of a stored history in order: split at carriage returns and
// line feeds, trimmed, blank lines dropped. "<Empty>" is returned as it is.
QStringList historyTokens(const QString &value);

struct SavedHistory
{
    QString value;         // what is stored
    QStringList listItems; // the field's list afterwards, in order ("" for <Empty>)
    QString editText;      // the field's text afterwards
    QStringList messages;  // one for each item too long to keep
};

// Saves the history of a field from its current text and its list items in
// list order: the current text first, then the first 20 items without
// repeats, then "<Empty>".
SavedHistory saveHistory(SettingKey key, const QString &currentText, const QStringList &listItems);
