// The dialogs' value bars: horizontal scroll bars that, unlike Qt's own,
// take the focus by Tab and by click, and then move by the arrow keys,
// Page Up/Down and Home/End. Each bears the name of what it sets, for a
// screen reader.
#pragma once

#include "core/filtersettings.h"

#include <QScrollBar>

class ValueBar : public QScrollBar
{
    Q_OBJECT

public:
    // Steps of 1 and 10 over the range, at `value`.
    ValueBar(const QString &name, SettingRange range, int value, QWidget *parent);

protected:
    // Left and Up move towards the start, Right and Down towards the end
    // (Qt's scroll bar turns Left and Right round); Page Up and Page Down
    // by a page; Home and End to the ends.
    void keyPressEvent(QKeyEvent *event) override;
    // The style draws no focus on a scroll bar: with the keyboard it must
    // be seen which bar the keys move.
    void paintEvent(QPaintEvent *event) override;
};
