/*
 * Guards the current folder with the mutex, because a QString, unlike the atomic counters, cannot
 * be shared between the job's thread and its viewer without one, and words a job's outcome.
 */
#include "core/Job.h"

#include <QMutexLocker>

namespace cdk {

QString JobProgress::currentFolder() const
{
    QMutexLocker lock(&m_mutex);
    return m_folder;
}

void JobProgress::setCurrentFolder(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    m_folder = folder;
}

QString JobResult::outcomeText() const
{
    switch (outcome()) {
    case JobOutcome::Done:
        return QStringLiteral("Done");
    case JobOutcome::Stopped:
        return QStringLiteral("Stopped");
    case JobOutcome::Failed:
        // Only Failed adds the stored reason, after "Failed: ".
        break;
    }
    return QStringLiteral("Failed: ") + failure;
}

} // namespace cdk
