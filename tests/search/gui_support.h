// Helpers of the widget tests: reading the pane back line by line.
#pragma once

#include "gui/richeditctrlex.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

// The pane's complete lines: every line ends with a line feed, so the last
// block is empty and is not a line.
inline QStringList paneLines(const RichEditCtrlEx &pane)
{
    QStringList lines;
    const QTextDocument *document = pane.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Lines as the eye sees them: each block laid out as the pane lays it out
// (the pane itself lays out only what is on screen); every block must make
// one line.
inline int laidOutLines(const RichEditCtrlEx &pane)
{
    QTextOption option = pane.document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    int count = 0;
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), pane.font());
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
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().hasProperty(QTextFormat::ForegroundBrush)
                && fragment.charFormat().foreground().color() == QColor(Qt::red))
                texts.append(fragment.text());
        }
    return texts;
}
