#include "gui/valuebar.h"

#include <QKeyEvent>
#include <QPainter>

ValueBar::ValueBar(const QString &name, SettingRange range, int value, QWidget *parent)
    : QScrollBar(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(name);
    setRange(range.low, range.high);
    setSingleStep(1);
    setPageStep(10);
    setMinimumWidth(160);
    setValue(value);
}

void ValueBar::keyPressEvent(QKeyEvent *event)
{
    // Qt's scroll bar moves by Up, Down, Page Up/Down and Home/End as
    // wanted; only its Left and Right go the wrong way.
    const bool left = event->key() == Qt::Key_Left;
    if ((left || event->key() == Qt::Key_Right) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        triggerAction(left != isRightToLeft() ? SliderSingleStepSub : SliderSingleStepAdd);
        event->accept();
        return;
    }
    QScrollBar::keyPressEvent(event);
}

void ValueBar::paintEvent(QPaintEvent *event)
{
    QScrollBar::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}
