/*
 * Shows a local picture beside a catalogue thumbnail, and reads and scales both on the global
 * thread pool. A shared atomic counter ties each read to the call that asked for it. clear(),
 * showPair() and the destructor bump the counter. The worker and the GUI-thread hand-back each
 * compare their captured number with it, so a read that was overtaken stops early or its result is
 * dropped. Results come back through a queued call on the application object and are applied only
 * while a QPointer shows the widget still exists.
 */
#include "ui/pictures/SimilarPreview.h"

#include "ui/pictures/StoredThumbnail.h"

#include <QApplication>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>

#include <atomic>

namespace cdk::ui {

namespace {

// The Ignored size policy keeps a large pixmap from growing the label, so the layout alone sets
// the label's size.
QLabel *PictureLabel(QWidget *parent, const char *name, const QString &accessibleName)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(accessibleName);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumSize(16, 16);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return label;
}

// Only shrinks. An image larger than the box in either dimension is scaled with its aspect kept,
// e.g. 4000x3000 into 400x400 gives 400x300. A smaller or null image is returned unchanged.
QImage Fitted(QImage image, const QSize &box)
{
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

SimilarPreview::SimilarPreview(QWidget *parent)
    : QWidget(parent), m_local(PictureLabel(this, "ImageLocal", tr("Local picture"))),
      m_stored(PictureLabel(this, "ImageStored", tr("Catalogued picture"))),
      m_storedCaption(new QLabel(this)), m_request(std::make_shared<std::atomic<quint64>>(0))
{
    setObjectName(QStringLiteral("SimilarPreview"));
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_local, 0, 0);
    layout->addWidget(m_stored, 0, 1);
    auto *localCaption = new QLabel(tr("Here"), this);
    localCaption->setAlignment(Qt::AlignCenter);
    m_storedCaption->setObjectName(QStringLiteral("LabelStored"));
    m_storedCaption->setAlignment(Qt::AlignCenter);
    m_storedCaption->setTextFormat(Qt::PlainText);
    layout->addWidget(localCaption, 1, 0);
    layout->addWidget(m_storedCaption, 1, 1);
    layout->setRowStretch(0, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
}

SimilarPreview::~SimilarPreview()
{
    // Bumping the counter makes any task still queued or running see a newer number and drop its
    // result; the tasks keep the counter alive through their shared copy.
    ++*m_request;
}

void SimilarPreview::clear()
{
    // The increment invalidates every read in flight before the labels are emptied.
    ++*m_request;
    m_local->clear();
    m_stored->clear();
    m_storedCaption->clear();
}

void SimilarPreview::showPair(const QString &localPath, const QString &databaseDirectory, std::int64_t twinFile,
                              const QString &twinVolume)
{
    // clear() bumps the counter first, so the number read just after belongs to this call alone.
    clear();
    m_storedCaption->setText(twinVolume);
    const quint64 request = *m_request;
    // The box is measured here on the GUI thread from the left label's current size; a label
    // smaller than 16 pixels still gets a 16x16 box.
    const QSize box = m_local->contentsRect().size().expandedTo(QSize(16, 16));
    QPointer<SimilarPreview> self(this);
    std::shared_ptr<std::atomic<quint64>> latest = m_request;
    QThreadPool::globalInstance()->start([self, latest, request, box, localPath, databaseDirectory, twinFile] {
        // A newer request made while this task waited in the pool makes reading pointless.
        if (latest->load() != request)
            return;
        QImageReader reader(localPath);
        // Applies the image's orientation metadata, so a rotated photo shows upright.
        reader.setAutoTransform(true);
        QImage local = Fitted(reader.read(), box);
        // A failure on the local file takes precedence; the thumbnail's error is used only when
        // the local picture was read.
        QString error = local.isNull() ? SimilarPreview::tr("%1: %2").arg(localPath, reader.errorString()) : QString();
        StoredThumbnail stored = ReadStoredThumbnail(databaseDirectory, twinFile);
        if (error.isEmpty())
            error = stored.error;
        const QImage thumbnail = Fitted(std::move(stored.image), box);
        // Checked again after the slow reads, so no hand-back is queued for a request already
        // superseded.
        if (latest->load() != request)
            return;
        // Pixmaps are made only on the GUI thread, so the images travel as QImage and are
        // converted in the queued call.
        QMetaObject::invokeMethod(
            qApp,
            [self, request, local, thumbnail, error] {
                if (!self || self->m_request->load() != request)
                    return;
                self->m_local->setPixmap(QPixmap::fromImage(local));
                self->m_stored->setPixmap(QPixmap::fromImage(thumbnail));
                if (!error.isEmpty())
                    emit self->pictureFailed(error);
                // pairSettled is emitted even after a failure, since the pair is then as complete
                // as it will get.
                emit self->pairSettled();
            },
            Qt::QueuedConnection);
    });
}

} // namespace cdk::ui
