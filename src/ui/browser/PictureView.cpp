/*
 * Shows one picture in a scroll area. A canvas child paints the view's own image and auto-size
 * flag by reference, fitted and centred or at its own size. layoutPicture switches the area
 * between sizing the canvas to the viewport and scrolling over it. Each showCatalogued or
 * clearPicture, and destruction, raises a counter shared with the worker tasks. A loader runs on
 * the global thread pool and its result comes back through a queued call on the GUI thread. loaded
 * shows the result only if its number is still the newest, so outdated results are dropped. A
 * label at the viewport's bottom left marks catalogue thumbnails, and left-button drags on the
 * canvas scroll the area.
 */
#include "ui/browser/PictureView.h"

#include "ui/pictures/StoredThumbnail.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QThreadPool>

namespace cdk::ui {

namespace {

// Paints the view's picture: fitted into its own size keeping the aspect ratio, or 1:1.
class PictureCanvas final : public QWidget
{
public:
    // Keeps references to the view's image and flag, so a repaint always shows what the view now
    // holds; the canvas is the view's child and does not outlive them.
    PictureCanvas(const QImage &image, const bool &autoSize, QWidget *parent)
        : QWidget(parent), m_image(image), m_autoSize(autoSize)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        if (!m_autoSize) {
            painter.drawImage(0, 0, m_image);
            return;
        }
        QSize size = m_image.size();
        // Only shrinks: a picture smaller than the canvas stays at its own size, centred. For
        // example, 4000×3000 in an 800×700 canvas becomes 800×600, drawn from (0, 50).
        if (size.width() > width() || size.height() > height())
            size.scale(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }

private:
    const QImage &m_image;
    const bool &m_autoSize;
};

// Auto-transform applies the orientation the file records. The error string is written only on
// failure and is otherwise left as the caller had it.
QImage ReadFile(const QString &path, QString *error)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        *error = reader.errorString();
    return image;
}

} // namespace

PictureView::PictureView(QWidget *parent)
    : QScrollArea(parent), m_menu(new QMenu(this)), m_request(std::make_shared<std::atomic<quint64>>(0))
{
    setObjectName(QStringLiteral("frameImage1"));
    setAlignment(Qt::AlignCenter);
    m_canvas = new PictureCanvas(m_image, m_autoSize, this);
    m_canvas->setObjectName(QStringLiteral("ImgView"));
    m_canvas->setAccessibleName(tr("Picture view"));
    // The filter sees the canvas's mouse events for dragging without subclassing its mouse
    // handlers.
    m_canvas->installEventFilter(this);
    m_canvas->setContextMenuPolicy(Qt::CustomContextMenu);
    setWidget(m_canvas);
    connect(m_canvas, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_menu->popup(m_canvas->mapToGlobal(at)); });

    // Says that the file is not at hand and what is shown is what the catalogue kept of it.
    m_mark = new QLabel(tr("from the catalogue"), this);
    m_mark->setObjectName(QStringLiteral("LabelFromCatalogue"));
    m_mark->setAutoFillBackground(true);
    m_mark->setBackgroundRole(QPalette::ToolTipBase);
    m_mark->setForegroundRole(QPalette::ToolTipText);
    m_mark->setMargin(2);
    // Hidden until placeMark finds a catalogue thumbnail shown.
    m_mark->hide();

    m_menu->setObjectName(QStringLiteral("PopupMenuImage"));
    m_stretch = m_menu->addAction(tr("Auto size"));
    m_stretch->setObjectName(QStringLiteral("Stretch1"));
    m_stretch->setCheckable(true);
    m_stretch->setChecked(true);
    // The menu sets the mode and reports it; setAutoSize alone, as callers use it, only keeps the
    // check mark in step.
    connect(m_stretch, &QAction::triggered, this, [this](bool on) {
        setAutoSize(on);
        emit autoSizeChanged(on);
    });
    layoutPicture();
}

PictureView::~PictureView()
{
    // A decoding still running finds its request outdated and drops its result.
    ++*m_request;
}

void PictureView::setAutoSize(bool on)
{
    m_autoSize = on;
    m_stretch->setChecked(on);
    // The open hand hints that the picture can be dragged when at its own size.
    m_canvas->setCursor(on ? Qt::ArrowCursor : Qt::OpenHandCursor);
    layoutPicture();
}

void PictureView::layoutPicture()
{
    // Fitted, the picture takes the view's size; at its own size, the view scrolls over it.
    setWidgetResizable(m_autoSize || m_image.isNull());
    // At its own size the canvas takes the picture's size, so the scroll bars cover it; with no
    // picture the area stays resizable and the empty canvas fills the viewport.
    if (!widgetResizable())
        m_canvas->resize(m_image.size());
    m_canvas->update();
    placeMark();
}

void PictureView::clearPicture()
{
    // Outdates any decoding in flight, so its result is not shown after the clear.
    ++*m_request;
    m_image = QImage();
    m_fromCatalogue = false;
    layoutPicture();
}

void PictureView::showCatalogued(const CataloguedPicture &picture)
{
    // The picture is copied into the task, which runs on a worker thread. A file at hand with a
    // JPEG name is decoded without looking for a thumbnail.
    request(picture.path, [picture] {
        Loaded result;
        // Whether the volume is at hand is asked here, off the GUI thread: a disk that sleeps or a
        // share that hangs answers late.
        const bool atHand = QFileInfo(picture.path).isFile();
        if (atHand && picture.jpegName) {
            result.image = ReadFile(picture.path, &result.error);
            return result;
        }
        // For other names the catalogue's thumbnail decides: without one nothing is decoded, even
        // when the file is at hand.
        StoredThumbnail stored = ReadStoredThumbnail(picture.databaseDirectory, picture.file);
        if (stored.image.isNull()) {
            // Neither a JPEG by its name nor a picture the catalogue knows: nothing to show.
            result.error = stored.error;
            return result;
        }
        // A thumbnail exists and the file is at hand: the file itself is shown, not the thumbnail.
        if (atHand) {
            result.image = ReadFile(picture.path, &result.error);
            return result;
        }
        result.image = std::move(stored.image);
        result.fromCatalogue = true;
        return result;
    });
}

void PictureView::request(const QString &path, std::function<Loaded()> load)
{
    // Numbering the request and clearing the old picture at once means nothing stale stays on
    // screen while this one loads.
    const quint64 request = ++*m_request;
    m_image = QImage();
    m_fromCatalogue = false;
    layoutPicture();
    // The view may be destroyed before the queued call runs; the guarded pointer is then null and
    // the result is dropped.
    QPointer<PictureView> self(this);
    // The task keeps its own share of the counter, so reading it stays valid after the view is
    // gone.
    std::shared_ptr<std::atomic<quint64>> latest = m_request;
    QThreadPool::globalInstance()->start([self, latest, request, path, load = std::move(load)] {
        // Checked before loading, so a task still waiting in the pool skips the disk work once
        // outdated.
        if (latest->load() != request)
            return;
        const Loaded result = load();
        // Checked again, since the user may have moved on during a slow decode.
        if (latest->load() != request)
            return;
        // Queued on the application object, the call runs on the GUI thread and is made even if
        // the view has gone, where the guarded pointer catches it.
        QMetaObject::invokeMethod(
            qApp,
            [self, request, path, result] {
                if (self)
                    self->loaded(request, path, result);
            },
            Qt::QueuedConnection);
    });
}

void PictureView::loaded(quint64 request, const QString &path, const Loaded &result)
{
    // A request or clear between posting and running this call outdates it as well.
    if (request != m_request->load())
        return;
    // An empty image with an empty error means there was nothing to show, and only pictureSettled
    // is emitted.
    if (!result.image.isNull()) {
        m_image = result.image;
        m_fromCatalogue = result.fromCatalogue;
        layoutPicture();
        emit pictureShown(path);
    } else if (!result.error.isEmpty()) {
        emit pictureFailed(path, result.error);
    }
    emit pictureSettled();
}

void PictureView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    placeMark();
}

void PictureView::placeMark()
{
    // The mark shows only while a catalogue thumbnail is on screen.
    m_mark->setVisible(m_fromCatalogue && !m_image.isNull());
    m_mark->adjustSize();
    const QRect area = viewport()->geometry();
    // Four pixels in from the left and three above the bottom of the viewport, measured after
    // sizing to the text.
    m_mark->move(area.left() + 4, area.bottom() - m_mark->height() - 3);
    // Raised so the scroll area's viewport does not cover it.
    m_mark->raise();
}

bool PictureView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_canvas)
        return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_dragging = true;
            m_last = mouse->globalPosition().toPoint();
        }
        break;
    }
    case QEvent::MouseMove:
        if (m_dragging) {
            const QPoint now = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            // Dragging moves the picture with the mouse: a move 10 pixels to the right lowers the
            // scroll value by 10. When fitted, the scroll range is empty and dragging does
            // nothing.
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + m_last.x() - now.x());
            verticalScrollBar()->setValue(verticalScrollBar()->value() + m_last.y() - now.y());
            m_last = now;
        }
        break;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    default:
        break;
    }
    // The events are not consumed, so the canvas still gets them, as the context menu needs.
    return QScrollArea::eventFilter(watched, event);
}

} // namespace cdk::ui
