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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

double median(std::vector<double> seconds)
{
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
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

    // Rounds alternate which trash goes first, so that neither always inherits the other's leftovers
    // (a trash folder just emptied, a warm catalogue); the median of each stands for it.
    constexpr int kRounds = 5;
    std::vector<double> with;
    std::vector<double> without;
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            without.push_back(trashOnce(work, nullptr));
            with.push_back(trashOnce(work, &catalogue));
        } else {
            with.push_back(trashOnce(work, &catalogue));
            without.push_back(trashOnce(work, nullptr));
        }
    }
    const double recorded = median(with);
    const double unrecorded = median(without);
    std::printf("%-44s %8.3f s   %-24s %8.3f s   ratio %5.2f   (goal <= 1.2, medians of %d)\n",
                "trash of 10,000 files, on record", recorded, "the same trash, unrecorded", unrecorded,
                recorded / unrecorded, kRounds);
    return 0;
}
