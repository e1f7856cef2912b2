#pragma once

#include <QImage>
#include <QPoint>
#include <QScrollArea>

#include <atomic>
#include <memory>

#include <cstdint>
#include <functional>

class QAction;
class QLabel;
class QMenu;

namespace cdk::ui {

// A catalogued file whose picture the view is to show.
struct CataloguedPicture
{
    QString path;              // where the file was when its volume was added
    std::int64_t file = 0;     // ImageCo.Num
    QString databaseDirectory; // the catalogue's, beside which its thumbnails lie
    // The name says JPEG: the file is decoded even when the catalogue keeps no thumbnail of it.
    bool jpegName = false;
};

// The picture under the file list: shown fitted to the view (auto size) or at its own size,
// dragged with the left mouse button when larger than the view. Files are looked for and decoded
// on a worker thread, so a slow or hung disk never holds up the window; when the user moves on
// before a picture is ready, only the newest request is shown.
class PictureView final : public QScrollArea
{
    Q_OBJECT

public:
    explicit PictureView(QWidget *parent = nullptr);
    ~PictureView() override;

    // Shows a catalogued picture when it is ready: the file itself when it is where it was
    // catalogued, else the catalogue's thumbnail of it, marked "from the catalogue"; nothing when
    // neither is there. What was shown goes at once.
    void showCatalogued(const CataloguedPicture &picture);
    void clearPicture();
    bool hasPicture() const { return !m_image.isNull(); }
    // The picture shown is the catalogue's thumbnail, not the file.
    bool showsThumbnail() const { return m_fromCatalogue; }
    const QImage &picture() const { return m_image; }

    void setAutoSize(bool on);
    bool autoSize() const { return m_autoSize; }
    // "Auto size" (Stretch1) and whatever the caller adds after it.
    QMenu *menu() const { return m_menu; }

signals:
    // The newest requested picture is on screen.
    void pictureShown(const QString &path);
    // The newest requested file could not be decoded.
    void pictureFailed(const QString &path, const QString &reason);
    // The newest request is done with: shown, failed, or nothing to show.
    void pictureSettled();
    void autoSizeChanged(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    void resizeEvent(QResizeEvent *event) override;

private:
    struct Loaded
    {
        QImage image;
        bool fromCatalogue = false;
        QString error; // why nothing could be shown; empty when there was nothing to show
    };
    // Runs `load` on a worker thread and shows what it gave, when it is still the newest request.
    void request(const QString &path, std::function<Loaded()> load);
    void loaded(quint64 request, const QString &path, const Loaded &result);
    void layoutPicture();
    void placeMark();

    QWidget *m_canvas;
    QLabel *m_mark;
    bool m_fromCatalogue = false;
    QMenu *m_menu;
    QAction *m_stretch;
    QImage m_image;
    bool m_autoSize = true;
    bool m_dragging = false;
    QPoint m_last;
    // Shared with the decoding tasks, which may outlive the view.
    std::shared_ptr<std::atomic<quint64>> m_request;
};

} // namespace cdk::ui
