// An update beside the add of the same volume: a tree of 100,000 files of 1-8 KiB in 1,000 folders is
// added, updated with nothing changed, and updated after 1% of its files were rewritten (same size,
// new content and time). Each figure is the best of three runs on a warm cache, with the bytes each
// run read: an unchanged volume reads none, the 1% update only the files that changed.
//
// usage: update_bench FOLDER   (the tree and the catalogues are made in FOLDER)
#include "core/Job.h"
#include "scan/VolumeCataloguer.h"
#include "scan/VolumeUpdater.h"
#include "store/Catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace cdk;

constexpr int kFiles = 100'000;
constexpr int kFolders = 1'000;
constexpr int kChangedEvery = 100; // 1%

class Quiet final : public JobReporter
{
public:
    void fileFailed(const QString &statusText, const QString &reason) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(statusText), qPrintable(reason));
    }
    void folderSkipped(const QString &folder, const QString &reason) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(folder), qPrintable(reason));
    }
};

QString filePath(const QString &root, int i)
{
    const int folder = i % kFolders;
    return QStringLiteral("%1/d%2/f%3/file%4.dat").arg(root).arg(folder / 100).arg(folder).arg(i);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

void makeTree(const QString &root)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> size(1024, 8192);
    for (int folder = 0; folder < kFolders; ++folder)
        QDir().mkpath(QStringLiteral("%1/d%2/f%3").arg(root).arg(folder / 100).arg(folder));
    QByteArray content;
    for (int i = 0; i < kFiles; ++i) {
        content.resize(size(random));
        std::generate(content.begin(), content.end(), [&random] { return char(random()); });
        writeFile(filePath(root, i), content);
    }
}

// Rewrites every hundredth file with other bytes of the same length and a time of its own.
std::int64_t changeOnePercent(const QString &root, int round)
{
    std::int64_t bytes = 0;
    for (int i = 0; i < kFiles; i += kChangedEvery) {
        const QString path = filePath(root, i);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        QByteArray content = file.readAll();
        file.close();
        for (char &c : content)
            c = char(c + 1);
        writeFile(path, content);
        const timespec times[2] = {{1'700'000'000 + round, 0}, {1'700'000'000 + round, 0}};
        utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        bytes += content.size();
    }
    return bytes;
}

struct Run
{
    double seconds = 0;
    std::int64_t bytesRead = 0;
};

// The best of three runs of `job`, each after `prepare`.
Run best(const std::function<void()> &prepare, const std::function<std::int64_t()> &job)
{
    Run fastest{1e300, 0};
    for (int round = 0; round < 3; ++round) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        const std::int64_t bytes = job();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (seconds < fastest.seconds)
            fastest = Run{seconds, bytes};
    }
    return fastest;
}

void line(const char *what, const Run &ours, const Run &add, const char *goal)
{
    std::printf("%-34s %8.3f s   add %8.3f s   ratio %5.2f   (goal %s)   %lld bytes read\n", what,
                ours.seconds, add.seconds, ours.seconds / add.seconds, goal,
                static_cast<long long>(ours.bytesRead));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: update_bench FOLDER\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    const QString tree = work + QStringLiteral("/tree");
    const QString db = work + QStringLiteral("/db");
    std::printf("Building the tree (100,000 files of 1-8 KiB) ...\n");
    std::fflush(stdout);
    makeTree(tree);

    Quiet reporter;
    std::int64_t volume = 0;
    const auto add = [&] {
        JobProgress progress;
        AddVolumeRequest request;
        request.databaseDirectory = db;
        request.rootPath = tree;
        request.volumeName = QStringLiteral("tree");
        const AddVolumeResult result = AddVolume(request, progress, reporter);
        if (!result.failure.isEmpty())
            qFatal("add failed: %s", qPrintable(result.failure));
        volume = result.mediaNum;
        return progress.bytes();
    };
    const auto update = [&] {
        JobProgress progress;
        UpdateVolumeRequest request;
        request.databaseDirectory = db;
        request.mediaNum = volume;
        const UpdateVolumeResult result = UpdateVolume(request, progress, reporter);
        if (!result.applied)
            qFatal("update failed: %s", qPrintable(result.failure));
        return progress.bytes();
    };

    // Each add goes into a catalogue of its own; the first one warms the cache.
    const auto freshCatalogue = [&] {
        QDir(db).removeRecursively();
        QDir().mkpath(db);
    };
    freshCatalogue();
    add();
    const Run added = best(freshCatalogue, add);
    std::printf("%-34s %8.3f s   %lld bytes read\n", "add, CRC32", added.seconds,
                static_cast<long long>(added.bytesRead));
    const Run unchanged = best([] {}, update);
    line("update, nothing changed", unchanged, added, "<= 0.30, no byte read");
    int round = 0;
    std::int64_t changedBytes = 0;
    const Run onePercent = best([&] { changedBytes = changeOnePercent(tree, ++round); }, update);
    line("update, 1% of the files changed", onePercent, added, "only the changed files read");
    std::printf("%-34s %lld bytes\n", "  the changed files hold", static_cast<long long>(changedBytes));
    return 0;
}
