// Helpers of the widget tests: reading the pane back line by line.
#pragma once

#include "gui/richeditctrlex.h"

#include <QAbstractTextDocumentLayout>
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

// Lines as the eye sees them: laid out, every block must make one line.
inline int laidOutLines(const RichEditCtrlEx &pane)
{
    QTextDocument *document = pane.document();
    document->documentLayout()->documentSize(); // lays the whole text out
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        count += block.layout() ? block.layout()->lineCount() : 0;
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
