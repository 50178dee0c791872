// Readable failure messages for Qt's strings, lists and rectangles.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>
#include <ostream>

// gtest uses this when it prints a QString that failed a check, so the message shows the text
// itself. The quotes make leading and trailing spaces visible.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}

// An empty list prints as {}. An item that itself holds ", " looks the same as two items.
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

// The corner comes first, then width by height, the order the QRect constructors in the tests use.
inline void PrintTo(const QRect &rect, std::ostream *out)
{
    *out << '(' << rect.x() << ", " << rect.y() << ") " << rect.width() << " x " << rect.height();
}
