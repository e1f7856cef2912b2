#pragma once

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace cdk::ui {

// The stored thumbnails of catalogued files, read as a view asks for them: each request goes to
// one worker thread, newest first (the rows on screen now), and the answers are kept, within a
// bound, until clear(). Only what is asked for is read, so a folder of 100,000 files costs the few
// dozen thumbnails on screen.
class ThumbnailCache final : public QObject
{
    Q_OBJECT

public:
    using DirectorySource = std::function<QString()>;

    // `directory` gives the catalogue's database directory (empty when there is none); the
    // thumbnails are scaled to fit `side` pixels square.
    ThumbnailCache(DirectorySource directory, int side, QObject *parent = nullptr);
    ~ThumbnailCache() override;

    // The thumbnail of `file` when it was read: a null pixmap when the file has none. Until then
    // nothing, and the file is asked for; `ready` comes with `tag` when it was read.
    std::optional<QPixmap> thumbnail(std::int64_t file, int tag);
    // Forgets every thumbnail and every pending request (the catalogue or its contents changed).
    void clear();

signals:
    void ready(qint64 file, int tag);
    // The thumbnails could not be read; told once until clear().
    void failed(const QString &reason);

private:
    struct Wanted
    {
        std::int64_t file;
        int tag;
        quint64 generation; // answers to requests made before a clear() are dropped
        QString directory;
    };
    struct Answer
    {
        Wanted wanted;
        QImage image;
    };
    void readWanted();
    void answered(const std::vector<Answer> &answers, const QString &error);

    DirectorySource m_directory;
    int m_side;
    QCache<std::int64_t, QPixmap> m_pixmaps;
    QSet<std::int64_t> m_pending;
    bool m_failureTold = false;

    std::mutex m_mutex; // guards m_wanted and m_reading
    std::vector<Wanted> m_wanted;
    bool m_reading = false;
    quint64 m_generation = 0;
    QThreadPool m_pool;
};

} // namespace cdk::ui
