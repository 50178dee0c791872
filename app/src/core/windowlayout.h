// Where the frame and the text window go: side by side, each 30 % of the
// screen wide and 75 % high, from a sixth of the width and an eighth of the
// height; or, without the text window, the frame over the whole screen but
// a 1-pixel margin and a 120-pixel strip at the bottom, the hidden text
// window just beyond the right edge.
#pragma once

#include <QRect>
#include <QSize>

struct WindowLayout
{
    QRect frame;
    QRect textWindow; // always the frame's size, at its right edge
    bool textWindowShown;
};

WindowLayout computeWindowLayout(QSize screen, bool textWindowOn);

// The text window's place for a frame: left edge at the frame's right edge,
// same top, same size.
QRect textWindowBeside(const QRect &frame);
// The frame's place for a text window: right edge at its left edge.
QRect frameBeside(const QRect &textWindow);
