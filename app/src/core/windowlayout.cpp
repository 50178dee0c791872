/*
 * Places the frame and the text window for a screen size. With a 1920×1080 screen and the text
 * window on, the frame is (320, 135, 576, 810) and the text window starts at x 896. With it off,
 * the frame is (1, 1, 1919, 960) and the text window starts at x 1920.
 */
#include "core/windowlayout.h"

WindowLayout computeWindowLayout(QSize screen, bool textWindowOn)
{
    const int sw = screen.width();
    const int sh = screen.height();
    QRect frame;
    if (textWindowOn)
        frame = QRect(sw / 6, sh / 8, int(sw * 0.3), int(sh * 0.75));
    else
        frame = QRect(1, 1, sw - 1, sh - 120);
    return {frame, textWindowBeside(frame), textWindowOn};
}

QRect textWindowBeside(const QRect &frame)
{
    return QRect(frame.x() + frame.width(), frame.y(), frame.width(), frame.height());
}

QRect frameBeside(const QRect &textWindow)
{
    return QRect(textWindow.x() - textWindow.width(), textWindow.y(), textWindow.width(), textWindow.height());
}
