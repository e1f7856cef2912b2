#pragma once

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

class QLabel;

namespace cdk::ui {

// A local picture beside the catalogue's thumbnail of the picture it looks like, each fitted into
// half of the preview, so the user sees whether a similar match is the same photo. Both are read
// on a worker thread; when another pair is asked for before one is ready, only the newest is shown.
class SimilarPreview final : public QWidget
{
    Q_OBJECT

public:
    explicit SimilarPreview(QWidget *parent = nullptr);
    ~SimilarPreview() override;

    // Shows the picture at `localPath` beside the stored thumbnail of catalogued file `twinFile`
    // (ImageCo.Num) from the catalogue in `databaseDirectory`, captioned with `twinVolume`, the
    // name of the volume that holds it.
    void showPair(const QString &localPath, const QString &databaseDirectory, std::int64_t twinFile,
                  const QString &twinVolume);
    void clear();

signals:
    // The newest pair is shown, as far as its pictures could be read.
    void pairSettled();
    // One of the two pictures could not be read.
    void pictureFailed(const QString &reason);

private:
    QLabel *m_local;
    QLabel *m_stored;
    QLabel *m_storedCaption;
    // Shared with the reading tasks, which may outlive the preview.
    std::shared_ptr<std::atomic<quint64>> m_request;
};

} // namespace cdk::ui
