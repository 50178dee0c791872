// grep's coloured lines as the tests write them, and what the pane makes
// of them.
#pragma once

#include "core/grepoutput.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// grep's own colouring (GREP_COLORS unset), erase-to-end-of-line included.
inline QByteArray coloured(const char *code, const QByteArray &text)
{
    return "\x1b[" + QByteArray(code) + "m\x1b[K" + text + "\x1b[m\x1b[K";
}

// A file line as a grep without --null writes it.
inline QByteArray grepLine(const QByteArray &file, const QByteArray &number, char separator, const QByteArray &text)
{
    const QByteArray sep(1, separator);
    return coloured("35", file) + coloured("36", sep) + coloured("32", number) + coloured("36", sep) + text;
}

// A file line as grep writes it with --null.
inline QByteArray nullLine(const QByteArray &file, const QByteArray &number, char separator, const QByteArray &text)
{
    return coloured("35", file) + QByteArray(1, '\0') + coloured("32", number)
        + coloured("36", QByteArray(1, separator)) + text;
}

inline QByteArray red(const QByteArray &text)
{
    return coloured("01;31", text);
}

inline QString paneLine(const GrepResultLine &result)
{
    QString text;
    for (const ColouredPiece &piece : result.pieces)
        text += piece.text;
    return text;
}

inline QStringList redTexts(const GrepResultLine &result)
{
    QStringList texts;
    for (const ColouredPiece &piece : result.pieces)
        if (piece.colour == PieceColour::Red)
            texts.append(piece.text);
    return texts;
}
