/*
 * Draws a fixed splash picture when the window is built and opens a catalogue behind it.
 * openUpgrading builds the Catalogue on a worker thread and hands it a JobProgress. Meanwhile a
 * local event loop, with user input shut out, wakes every 100 ms to show that progress under the
 * picture through showUpgrade, and ends once the worker says it is done. An exception from the
 * worker is thrown again on the calling thread.
 */
#include "ui/main/SplashScreen.h"

#include "core/Job.h"
#include "store/Catalogue.h"
#include "ui/common/ThemeIcon.h"

#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <atomic>
#include <exception>
#include <thread>

namespace cdk::ui {

namespace {

QPixmap splashPicture()
{
    QPixmap picture(298, 185);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(QColor(0x4a, 0x5f, 0x86));
    // Shrunk by one pixel on the right and at the bottom so the whole frame lies inside the
    // picture.
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    ProgramIcon().paint(&painter, QRect(24, 44, 96, 96));
    QFont title = painter.font();
    title.setPointSize(18);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(128, 50, 160, 60), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     QStringLiteral("CD Korvanite"));
    QFont small = painter.font();
    small.setPointSize(9);
    small.setBold(false);
    painter.setFont(small);
    painter.drawText(QRect(128, 110, 160, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     SplashScreen::tr("Opening the catalogue..."));
    return picture;
}

} // namespace

SplashScreen::SplashScreen() : QSplashScreen(splashPicture(), Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TSplashForm"));
}

std::unique_ptr<Catalogue> SplashScreen::openUpgrading(const QString &databaseDirectory)
{
    JobProgress progress;
    std::unique_ptr<Catalogue> catalogue;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    // The locals are captured by reference; they stay alive because the thread is joined before
    // the function returns.
    std::thread worker([&] {
        try {
            catalogue = std::make_unique<Catalogue>(databaseDirectory, Catalogue::OpenMode::CreateIfMissing, &progress);
        } catch (...) {
            failure = std::current_exception();
        }
        // Set last, after the catalogue or the exception has been stored.
        done.store(true);
    });
    // The splash keeps painting meanwhile; nothing else is up yet for the user to reach.
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        showUpgrade(progress);
        if (done.load())
            loop.quit();
    });
    tick.start(100);
    // Shows the first message at once rather than after the first 100 ms tick.
    showUpgrade(progress);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return catalogue;
}

void SplashScreen::showUpgrade(const JobProgress &progress)
{
    QString text = tr("Upgrading the catalogue: %1").arg(progress.currentFolder());
    // Guards the division: with 250 of 1000 files done the text ends in " (25%)"; with no total
    // yet only the folder is shown.
    if (progress.filesTotal() > 0)
        text += QStringLiteral(" (%1%)").arg(progress.files() * 100 / progress.filesTotal());
    showMessage(text, Qt::AlignBottom | Qt::AlignHCenter, QColor(0x4a, 0x5f, 0x86));
}

} // namespace cdk::ui
