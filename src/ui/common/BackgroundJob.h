#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace cdk {
class JobProgress;
}

namespace cdk::ui {

// Runs `work` on a worker thread while a modal progress window shows `text` and, when `progress`
// is given, the newest count and folder it publishes, read at screen rate so the work never waits
// for the screen. With a `progress`, the window's "Stop" button asks the job to stop through it.
// `unit` names what the count counts. Returns once the work has ended: empty when it returned,
// else the message of what it threw.
QString RunInBackground(QWidget *parent, const QString &title, const QString &text,
                        const std::function<void()> &work, JobProgress *progress = nullptr,
                        const QString &unit = QStringLiteral("files"));

} // namespace cdk::ui
