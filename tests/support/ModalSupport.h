#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace cdk::test {

// Runs `action` once a modal window whose object name or class name is `name` is active, for
// tests that open a modal dialog with exec(). It waits on the event loop, so it is set up before
// the call that opens the dialog.
inline void OnModal(const QString &name, std::function<void(QWidget *)> action)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, name, action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() ||
            (modal->objectName() != name && QLatin1String(modal->metaObject()->className()) != name))
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

// The child of `dialog` with that object name; a test that names a missing one stops at once with
// the name rather than crash on a null pointer later.
template <typename T> T *Child(QWidget *dialog, const char *name)
{
    auto *child = dialog->findChild<T *>(QLatin1String(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}

} // namespace cdk::test
