// Text as the engine and the text window exchange it: Windows-1252 bytes.
#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252 bytes as text; a CR LF pair becomes one line feed.
QString fromWindows1252(const QByteArray &bytes);
// Text as Windows-1252 bytes; a character the code page lacks becomes "?".
QByteArray toWindows1252(const QString &text);
