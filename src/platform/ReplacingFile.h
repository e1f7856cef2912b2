#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace cdk::platform {

// A file that replaces `target` only once it is complete: it is written under a temporary name in
// the same folder (so the rename cannot cross file systems), synced, and renamed over the target.
// Until then, and after any failure, the target is as it was and the temporary file is gone. A new
// file gets the permissions any other program's would; a replaced one keeps its own. Every failure
// throws cdk::IoError naming the target and the system's reason.
class ReplacingFile final
{
public:
    explicit ReplacingFile(const QString &target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    void write(QByteArrayView bytes);
    void commit();

private:
    [[noreturn]] void fail(int error) const;

    QString m_target;
    QByteArray m_temp;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace cdk::platform
