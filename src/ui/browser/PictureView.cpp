#include "ui/browser/PictureView.h"

#include <QAction>
#include <QApplication>
#include <QImageReader>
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

} // namespace

PictureView::PictureView(QWidget *parent)
    : QScrollArea(parent), m_menu(new QMenu(this)), m_request(std::make_shared<std::atomic<quint64>>(0))
{
    setObjectName(QStringLiteral("frameImage1"));
    setAlignment(Qt::AlignCenter);
    m_canvas = new PictureCanvas(m_image, m_autoSize, this);
    m_canvas->setObjectName(QStringLiteral("ImgView"));
    m_canvas->setAccessibleName(tr("Picture view"));
    m_canvas->installEventFilter(this);
    m_canvas->setContextMenuPolicy(Qt::CustomContextMenu);
    setWidget(m_canvas);
    connect(m_canvas, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_menu->popup(m_canvas->mapToGlobal(at)); });

    m_menu->setObjectName(QStringLiteral("PopupMenuImage"));
    m_stretch = m_menu->addAction(tr("Auto size"));
    m_stretch->setObjectName(QStringLiteral("Stretch1"));
    m_stretch->setCheckable(true);
    m_stretch->setChecked(true);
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
    m_canvas->setCursor(on ? Qt::ArrowCursor : Qt::OpenHandCursor);
    layoutPicture();
}

void PictureView::layoutPicture()
{
    // Fitted, the picture takes the view's size; at its own size, the view scrolls over it.
    setWidgetResizable(m_autoSize || m_image.isNull());
    if (!widgetResizable())
        m_canvas->resize(m_image.size());
    m_canvas->update();
}

void PictureView::clearPicture()
{
    ++*m_request;
    m_image = QImage();
    layoutPicture();
}

void PictureView::showFile(const QString &path)
{
    const quint64 request = ++*m_request;
    m_image = QImage();
    layoutPicture();
    QPointer<PictureView> self(this);
    std::shared_ptr<std::atomic<quint64>> latest = m_request;
    QThreadPool::globalInstance()->start([self, latest, request, path] {
        if (latest->load() != request)
            return;
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        const QString error = image.isNull() ? reader.errorString() : QString();
        if (latest->load() != request)
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self, request, path, image, error] {
                if (self)
                    self->decoded(request, path, image, error);
            },
            Qt::QueuedConnection);
    });
}

void PictureView::decoded(quint64 request, const QString &path, const QImage &image, const QString &error)
{
    if (request != m_request->load())
        return;
    if (image.isNull()) {
        emit pictureFailed(path, error);
        return;
    }
    m_image = image;
    layoutPicture();
    emit pictureShown(path);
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
    return QScrollArea::eventFilter(watched, event);
}

} // namespace cdk::ui
