// The journal's cost: a trash of 10,000 files with every step on record in the catalogue, beside the
// same trash without the record. Both trash into a home of their own on the same file system.
//
// Usage: journal_bench FOLDER
#include "core/Job.h"
#include "duplicates/FileActions.h"
#include "duplicates/JournalRecorder.h"
#include "platform/Trash.h"
#include "store/ActionJournal.h"
#include "store/Catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace cdk;

constexpr int kFiles = 10'000;
constexpr int kFolders = 100;

QStringList makeFiles(const QString &root)
{
    QStringList files;
    for (int folder = 0; folder < kFolders; ++folder)
        QDir().mkpath(QStringLiteral("%1/f%2").arg(root).arg(folder));
    for (int i = 0; i < kFiles; ++i) {
        const QString path = QStringLiteral("%1/f%2/file%3.jpg").arg(root).arg(i % kFolders).arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, char(i))) != 4096)
            qFatal("cannot write %s", qPrintable(path));
        files << path;
    }
    return files;
}

// Seconds of one trash of the files, made anew first (not timed).
double trashOnce(const QString &work, Catalogue *catalogue)
{
    const QString root = work + QStringLiteral("/card");
    QDir(root).removeRecursively();
    QDir(work + QStringLiteral("/home")).removeRecursively();
    const QStringList files = makeFiles(root);
    std::vector<JournalSource> sources;
    for (const QString &path : files)
        sources.push_back(JournalSource{path, 4096, 0, {}, 1, QStringLiteral("Backup"), path, QStringLiteral("md5")});
    platform::SystemTrash trash;
    FileActionJob job(FileAction::Trash, files, {}, trash);
    QElapsedTimer clock;
    clock.start();
    std::optional<JournalRecorder> recorder;
    if (catalogue) {
        recorder.emplace(*catalogue, FileAction::Trash, root, QString(), std::move(sources), DefaultJournalActions);
        job.setRecorder(&*recorder);
    }
    JobProgress progress;
    const FileActionReport report = job.run(progress);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (report.count(FileOutcome::Done) != kFiles)
        qFatal("only %d of %d files were trashed", report.count(FileOutcome::Done), kFiles);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: journal_bench FOLDER\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    const QByteArray home = QFile::encodeName(work + QStringLiteral("/home"));
    ::setenv("HOME", home.constData(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
    QDir().mkpath(work + QStringLiteral("/db"));
    Catalogue catalogue(work + QStringLiteral("/db"));

    double with = 1e300;
    double without = 1e300;
    for (int round = 0; round < 3; ++round) {
        without = std::min(without, trashOnce(work, nullptr));
        with = std::min(with, trashOnce(work, &catalogue));
    }
    std::printf("%-44s %8.3f s   %-24s %8.3f s   ratio %5.2f   (goal <= 1.2)\n", "trash of 10,000 files, on record",
                with, "the same trash, unrecorded", without, with / without);
    return 0;
}
