// Work on the modal dialog that the next command opens, for the widget
// tests of both programs.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs `work` on the modal dialog the next command opens, if it is a
// `Dialog`; whatever modal widget is still open afterwards is closed, so
// that the command returns.
template <typename Dialog>
void onNextDialog(std::function<void(Dialog *)> work)
{
    QTimer::singleShot(0, [work] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (dialog)
            work(dialog);
        if (QApplication::activeModalWidget())
            QApplication::activeModalWidget()->close();
    });
}
