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
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QScrollBar::keyPressEvent(event);
        return;
    }
    const bool mirrored = isRightToLeft();
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Left: action = mirrored ? SliderSingleStepAdd : SliderSingleStepSub; break;
    case Qt::Key_Right: action = mirrored ? SliderSingleStepSub : SliderSingleStepAdd; break;
    case Qt::Key_Up: action = SliderSingleStepSub; break;
    case Qt::Key_Down: action = SliderSingleStepAdd; break;
    case Qt::Key_PageUp: action = SliderPageStepSub; break;
    case Qt::Key_PageDown: action = SliderPageStepAdd; break;
    case Qt::Key_Home: action = SliderToMinimum; break;
    case Qt::Key_End: action = SliderToMaximum; break;
    default: QScrollBar::keyPressEvent(event); return;
    }
    triggerAction(action);
    event->accept();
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
