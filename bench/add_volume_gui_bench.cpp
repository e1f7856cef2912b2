// Adding a volume through the desktop program's command and progress dialog, beside the same add
// through cdkorv-cli on the same warm tree; and the longest time the GUI thread went without
// serving a timer during the add (the dialog must never block it).
#include "core/Settings.h"
#include "store/Catalogue.h"
#include "ui/scan/AddVolumeCommand.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// The tree holds kFiles files spread evenly over kFolders folders, 100 files to each folder.
constexpr int kFiles = 100000;
constexpr int kFolders = 1000;

// Seed 7 makes every run build the same tree. File i goes to folder i % 1000, under
// root/d(folder/100)/f(folder). For example, i = 1234 gives folder 234, so the file is
// root/d2/f234/file1234.dat. Each file writes a random prefix of 1024 to 8192 bytes of the one
// random 8192-byte block, so a write never reads past the block.
void MakeTree(const QString &root)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> size(1024, 8192);
    QByteArray data(8192, '\0');
    for (char &c : data)
        c = char(random());
    for (int i = 0; i < kFiles; ++i) {
        const int folder = i % kFolders;
        const QString dir = QStringLiteral("%1/d%2/f%3").arg(root).arg(folder / 100).arg(folder);
        // Files 0 to 999 reach each folder number exactly once, so every folder exists before any
        // later file lands in it.
        if (i < kFolders)
            QDir().mkpath(dir);
        QFile file(QStringLiteral("%1/file%2.dat").arg(dir).arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(data.constData(), size(random)) < 0)
            qFatal("cannot write the tree");
    }
}

// seconds is the wall time of one add. longestGapMs is the largest interval between two heartbeat
// timeouts.
struct GuiRun
{
    double seconds = 0;
    qint64 longestGapMs = 0;
};

// The database is wiped and made again on each call, so every round adds into an empty catalogue.
// autoCloseScan lets the dialog close itself and addDrive return with no user present. crc32Only
// matches the CLI's --crc-only.
GuiRun AddThroughGui(const QString &tree, const QString &database)
{
    QDir(database).removeRecursively();
    QDir().mkpath(database);
    cdk::Catalogue catalogue(database);
    cdk::Settings settings;
    settings.autoCloseScan = true;
    settings.crc32Only = true;
    cdk::ui::AddVolumeCommand command(nullptr, settings, [&] { return &catalogue; });

    GuiRun run;
    QElapsedTimer sinceLast;
    // The 1 ms timer fires only when the GUI thread serves its event loop during addDrive. Any
    // stretch in which the add blocks that thread therefore shows up as a long gap.
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, &heartbeat,
                     [&] { run.longestGapMs = std::max(run.longestGapMs, sinceLast.restart()); });
    QElapsedTimer clock;
    clock.start();
    sinceLast.start();
    heartbeat.start();
    // Any result other than 1 is taken as an add that did not finish, and the program aborts.
    if (command.addDrive({tree, QStringLiteral("small"), {}, {}, 0}) != 1)
        qFatal("the add did not complete");
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    return run;
}

// Only the old database is removed; the CLI creates the new one. The wait has no timeout, and a
// nonzero exit code aborts with the CLI's stderr.
double AddThroughCli(const QString &cli, const QString &tree, const QString &database)
{
    QDir(database).removeRecursively();
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(cli, {QStringLiteral("--db"), database, QStringLiteral("add"), tree,
                        QStringLiteral("--name"), QStringLiteral("small"), QStringLiteral("--crc-only")});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("cdkorv-cli add failed: %s", process.readAllStandardError().constData());
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH-OF-cdkorv-cli\n", argv[0]);
        return 2;
    }
    const QString cli = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir work;
    const QString tree = work.filePath(QStringLiteral("small"));
    MakeTree(tree);

    // Both times start huge, so the first round's figures replace them through std::min.
    double gui = 1e9;
    double peer = 1e9;
    qint64 gap = 0;
    // Best of three, alternating, on a warm cache.
    AddThroughCli(cli, tree, work.filePath(QStringLiteral("warm")));
    // Times keep the best round, while the gap keeps the worst round.
    for (int round = 0; round < 3; ++round) {
        const GuiRun run = AddThroughGui(tree, work.filePath(QStringLiteral("gui")));
        gui = std::min(gui, run.seconds);
        gap = std::max(gap, run.longestGapMs);
        peer = std::min(peer, AddThroughCli(cli, tree, work.filePath(QStringLiteral("cli"))));
    }
    // A GUI time of 3.3 s against a CLI time of 3.0 s gives a ratio of 1.10, which is exactly at
    // the goal.
    std::printf("%-44s %8.3f s   %-34s %8.3f s   ratio %5.2f   (goal <= 1.1)\n",
                "add 100,000 files through the GUI", gui, "cdkorv-cli add", peer, gui / peer);
    std::printf("%-44s %8lld ms  (goal <= 50)\n", "longest GUI-thread gap during the add",
                static_cast<long long>(gap));
    return 0;
}
