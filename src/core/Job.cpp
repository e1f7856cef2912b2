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

} // namespace cdk
