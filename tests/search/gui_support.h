// Helpers of the widget tests: reading the pane and the results list back.
#pragma once

#include "gui/richeditctrlex.h"
#include "gui/trawlexview.h"

#include <QTextLayout>

// The pane's lines as shown.
inline QStringList paneLines(const RichEditCtrlEx &pane)
{
    QStringList lines;
    for (int i = 0; i < pane.lineCount(); ++i)
        lines.append(pane.lineText(i));
    return lines;
}

// Lines as the eye sees them: each pane line laid out as the pane lays it
// out; every pane line must make one.
inline int laidOutLines(const RichEditCtrlEx &pane)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    int count = 0;
    for (int i = 0; i < pane.lineCount(); ++i) {
        QTextLayout layout(pane.lineText(i), pane.font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(1e7);
            ++count;
        }
        layout.endLayout();
    }
    return count;
}

// The texts painted red, in order.
inline QStringList redTexts(const RichEditCtrlEx &pane)
{
    QStringList texts;
    for (int i = 0; i < pane.lineCount(); ++i)
        for (const ColouredPiece &piece : pane.linePieces(i))
            if (piece.colour == PieceColour::Red)
                texts.append(piece.text);
    return texts;
}

// The whole results list.
inline QByteArrayList allResults(const TrawlexView &view)
{
    QByteArrayList entries;
    for (int i = 0; i < view.resultCount(); ++i)
        entries.append(view.resultEntry(i));
    return entries;
}
