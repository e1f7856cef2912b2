#pragma once

#include <QImage>
#include <QPoint>
#include <QScrollArea>

#include <atomic>
#include <memory>

class QAction;
class QMenu;

namespace cdk::ui {

// The picture under the file list: a JPEG shown fitted to the view (auto size) or at its own size,
// dragged with the left mouse button when larger than the view. Files are decoded on a worker
// thread; when the user moves on before a picture is ready, only the newest request is shown.
class PictureView final : public QScrollArea
{
    Q_OBJECT

public:
    explicit PictureView(QWidget *parent = nullptr);
    ~PictureView() override;

    // Decodes `path` and shows it when it is ready; what was shown goes at once.
    void showFile(const QString &path);
    void clearPicture();
    bool hasPicture() const { return !m_image.isNull(); }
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
    void autoSizeChanged(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void decoded(quint64 request, const QString &path, const QImage &image, const QString &error);
    void layoutPicture();

    QWidget *m_canvas;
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
