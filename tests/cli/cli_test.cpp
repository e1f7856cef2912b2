/*
 * Drives the command-line tool end to end under gtest. Most tests call cdk::cli::Run in the same
 * process through Cli or Fixture::run, which collect the exit status, text output, raw output
 * bytes and standard error in a Result and feed scripted answers to any question. Tests that need
 * a real exit status, a signal, /dev/full or several runs at once start the built binary with
 * QProcess instead. A typical test fills a Fixture's disk and download folders, adds a volume,
 * then changes the disk or the catalogue and checks what the command under test prints and stores.
 * Exit status 0 is success, 1 a failure while running and 2 a command line refused as a usage
 * error, and the tests rely on that split throughout.
 */
#include "cli/Cli.h"
#include "core/Error.h"
#include "core/NativeName.h"
#include "pictures/PictureFixtures.h"
#include "store/Catalogue.h"
#include "store/ThumbnailStore.h"
#include "support/DamagedPage.h"
#include "support/Rows.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/mount.h>
#include <unistd.h>

#include <csignal>

using cdk::test::Rows;
using cdk::test::kWaitBound;
using cdk::test::ScopedEnv;
using cdk::test::TempDir;
using cdk::test::WaitUntil;

namespace {

// Everything one run produced: the exit status, text sent through the out stream, raw bytes sent
// through outBytes (what export to "-" and search write), and text sent to standard error.
struct Result
{
    int status = 0;
    QString out;
    QByteArray bytes; // what went to standard output as bytes
    QString err;

    // Parses the captured text output as one JSON document that must be an array. The checks are
    // EXPECT, not ASSERT, so bad output records a failure and yields an empty array; the callers'
    // size and field checks then fail in turn instead of the test stopping here.
    QJsonArray json() const
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
        EXPECT_TRUE(document.isArray()) << out.toStdString();
        return document.array();
    }
};

// Runs the tool in-process, its output caught in strings; `answers` are what a user types.
Result Cli(const QStringList &args, bool terminal = false, QStringList answers = {})
{
    Result result;
    cdk::cli::Streams io;
    io.out = [&result](const QString &text) { result.out += text; };
    io.outBytes = [&result](QByteArrayView bytes) { result.bytes += bytes; };
    io.err = [&result](const QString &text) { result.err += text; };
    // Each question takes the next scripted answer in order. Once the list is used up readLine
    // returns nullopt, as a reader at the end of its input would, so any later question gets no
    // answer.
    io.readLine = [&answers]() -> std::optional<QString> {
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    };
    // Only standard input's terminal flag is chosen by the caller: true lets the tool ask its
    // questions, false makes it behave as in a script, where the destructive commands below need
    // --yes. Standard error is always reported as no terminal.
    io.stdinIsTerminal = terminal;
    io.stderrIsTerminal = false;
    // No set-up callback is passed here; the test of set-ups passes one as Run's third argument to
    // count its calls.
    result.status = cdk::cli::Run(args, io);
    return result;
}

// Builds a QStringList from a brace list, so case tables can write each command line inline and
// join lists with +.
QStringList Args(std::initializer_list<QString> items)
{
    return QStringList(items);
}

// A catalogue folder, a disk to catalogue and a download folder to check against it.
struct Fixture
{
    // The three folders are removed when the Fixture is destroyed. db is declared before dbDir, so
    // it already exists when dbDir is initialised from its path; a test may still point dbDir
    // elsewhere, as the read-only mount case does.
    TempDir db, disk, downloads;
    QString dbDir = db.path();

    // Prepends dbDir and then --db, in that order, so the command line reads "--db <dbDir>"
    // followed by the caller's arguments.
    Result run(QStringList args, bool terminal = false, const QStringList &answers = {})
    {
        args.prepend(dbDir);
        args.prepend(QStringLiteral("--db"));
        return Cli(args, terminal, answers);
    }
};

// Waits until `process` has `file` open, that is while it reads it; false when the process ended
// first or the wait reached its bound.
bool WaitUntilReading(const QProcess &process, const QString &file)
{
    // Each entry of /proc/<pid>/fd is a symbolic link to what that descriptor has open, so the
    // scan is specific to Linux and sees the file only while the child holds it open.
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(process.processId()));
    const auto reads = [&] {
        for (const QFileInfo &fd : descriptors.entryInfoList(QDir::Files | QDir::System))
            if (fd.symLinkTarget() == file)
                return true;
        return false;
    };
    // Polls every 10 ms until the child has exited or has the file open, and gives up at
    // kWaitBound.
    WaitUntil([&] { return process.state() != QProcess::Running || reads(); }, kWaitBound,
              std::chrono::milliseconds(10));
    // Checks again after the wait instead of trusting how it ended, because a timeout, an early
    // exit and success all leave the loop; only a live process that is reading the file counts.
    return process.state() == QProcess::Running && reads();
}

} // namespace

TEST(Cli, NewUserCataloguesADiskAndChecksADownloadFolder)
{
    Fixture f;
    // The volume's root is a folder named HOLIDAY, and the checks below expect the volume to be
    // named after it.
    const QString disk = f.disk.mkdir(QStringLiteral("HOLIDAY"));
    f.disk.write(QStringLiteral("HOLIDAY/readme.txt"), "read me");
    f.disk.write(QStringLiteral("HOLIDAY/Photos/beach.jpg"), "sand and sea");
    // An empty file is catalogued and counted but has no twin among the downloads, so it never
    // shows among the duplicates.
    f.disk.write(QStringLiteral("HOLIDAY/Photos/empty.jpg"), "");
    // Downloads are matched by content, not by name: "beach (1).jpg" pairs with Photos/beach.jpg
    // (12 bytes) and sub/notes.txt with readme.txt (7 bytes), while new.txt has no counterpart.
    f.downloads.write(QStringLiteral("beach (1).jpg"), "sand and sea");
    f.downloads.write(QStringLiteral("sub/notes.txt"), "read me");
    f.downloads.write(QStringLiteral("new.txt"), "never seen");

    Result added = f.run(Args({QStringLiteral("add"), disk, QStringLiteral("--json")}));
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    const QJsonObject volume = added.json().at(0).toObject();
    EXPECT_EQ(volume.value(QStringLiteral("name")).toString(), QStringLiteral("HOLIDAY"));
    // Three files (readme.txt, beach.jpg, empty.jpg) and two folders, the root HOLIDAY and Photos.
    EXPECT_EQ(volume.value(QStringLiteral("files")).toInteger(), 3);
    EXPECT_EQ(volume.value(QStringLiteral("folders")).toInteger(), 2);

    Result dupes = f.run(Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--json")}));
    ASSERT_EQ(dupes.status, 0) << dupes.err.toStdString();
    // Each row is flattened to "local = twin on volume (size)" and the list is sorted, so the
    // comparison does not depend on the order rows come back in.
    QStringList found;
    for (const QJsonValue &value : dupes.json()) {
        const QJsonObject row = value.toObject();
        found << QStringLiteral("%1 = %2 on %3 (%4)")
                     .arg(QFileInfo(row.value(QStringLiteral("local")).toString()).fileName(),
                          row.value(QStringLiteral("twin")).toString(),
                          row.value(QStringLiteral("volume")).toString())
                     .arg(row.value(QStringLiteral("size")).toInteger());
    }
    found.sort();
    EXPECT_EQ(found,
              (QStringList{QStringLiteral("beach (1).jpg = %1/Photos/beach.jpg on HOLIDAY (12)").arg(disk),
                           QStringLiteral("notes.txt = %1/readme.txt on HOLIDAY (7)").arg(disk)}));
    // The summary goes to standard error, which leaves standard output to the JSON array alone.
    EXPECT_TRUE(dupes.err.contains(QLatin1String("found 2 duplicate files"))) << dupes.err.toStdString();

    Result text = f.run(Args({QStringLiteral("dupes"), f.downloads.path()}));
    // Without --json each duplicate is one line of text, so two duplicates give two newlines.
    EXPECT_EQ(text.out.count(QLatin1Char('\n')), 2);

    Result info = f.run(Args({QStringLiteral("info"), QStringLiteral("--json")}));
    const QJsonObject totals = info.json().at(0).toObject();
    // info names the catalogue file itself, catalogue.db inside the --db folder.
    EXPECT_EQ(totals.value(QStringLiteral("database")).toString(),
              QDir(f.dbDir).filePath(QStringLiteral("catalogue.db")));
    EXPECT_EQ(totals.value(QStringLiteral("volumes")).toInteger(), 1);
    EXPECT_EQ(totals.value(QStringLiteral("folders")).toInteger(), 2);
    EXPECT_EQ(totals.value(QStringLiteral("files")).toInteger(), 3);
    // 7 + 12 + 0 bytes from the three files.
    EXPECT_EQ(totals.value(QStringLiteral("bytes")).toInteger(), 19);
}

TEST(Cli, ExportImportSearchAndDeleteRoundTrip)
{
    Fixture f;
    // A name holding an apostrophe and a comma; the expected export line below shows it written as
    // it is, unquoted. "123456789" is 9 bytes.
    f.disk.write(QStringLiteral("Docs/o'Brien, letter.txt"), "123456789");
    f.disk.write(QStringLiteral("top.txt"), "abc");
    // --md5 makes the add store a digest for each file, so the exported lines carry a real MD5
    // column instead of zeros.
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"),
                          QStringLiteral("Backup"), QStringLiteral("--md5")}))
                  .status,
              0);
    const QString csv = f.db.file(QStringLiteral("backup.csv"));
    Result exported =
        f.run(Args({QStringLiteral("export"), QStringLiteral("Backup"), csv, QStringLiteral("--json")}));
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    EXPECT_EQ(exported.json().at(0).toObject().value(QStringLiteral("lines")).toInteger(), 2);
    // Splitting on LF leaves each line ending in CR and an empty last piece after the final CRLF;
    // sorting puts that empty piece first and removes any dependence on the order files were
    // written. Folders are written with backslashes, the root as a single backslash.
    QList<QByteArray> lines = cdk::test::ReadFile(csv).split('\n');
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (QList<QByteArray>{
                         "", "o'Brien, letter.txt,9,CBF43926,\\Docs,25F9E794323B453885F5181F1B624D0B\r",
                         "top.txt,3,352441C2,\\,900150983CD24FB0D6963F7D28E17F72\r"}));

    Result imported = f.run(Args({QStringLiteral("import"), csv, QStringLiteral("--json")}));
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();
    const QJsonObject volume = imported.json().at(0).toObject();
    // The imported volume takes its name from the CSV file's base name: backup.csv gives "backup",
    // which differs from the exported "Backup" only by letter case.
    EXPECT_EQ(volume.value(QStringLiteral("name")).toString(), QStringLiteral("backup"));
    EXPECT_EQ(volume.value(QStringLiteral("lines")).toInteger(), 2);
    EXPECT_EQ(volume.value(QStringLiteral("files")).toInteger(), 2);
    // Kept so that the imported volume, not "Backup", can be deleted by number below.
    const qint64 importedNumber = volume.value(QStringLiteral("number")).toInteger();
    // The whole catalogue's totals follow each volume that comes and goes: two volumes of 12 bytes.
    const auto totals = [&f] {
        const QJsonObject info =
            f.run(Args({QStringLiteral("info"), QStringLiteral("--json")})).json().at(0).toObject();
        return QStringList{QString::number(info.value(QStringLiteral("volumes")).toInteger()),
                           QString::number(info.value(QStringLiteral("folders")).toInteger()),
                           QString::number(info.value(QStringLiteral("files")).toInteger()),
                           QString::number(info.value(QStringLiteral("bytes")).toInteger())}
            .join(QLatin1Char('|'));
    };
    // Two volumes of 9 + 3 bytes each make 24; each has two folders (its root and Docs) and two
    // files.
    EXPECT_EQ(totals(), QStringLiteral("2|4|4|24"));

    // The same file is found on both volumes, by name beginning (any case, apostrophe and all), CRC32 and
    // MD5.
    for (const QString &text :
         {QStringLiteral("O'BRIEN"), QStringLiteral("cbf43926"),
          QStringLiteral("25F9E794323B453885F5181F1B624D0B"), QStringLiteral("*letter*")}) {
        // Each pattern must hit exactly the two rows of the letter file: the catalogued one under
        // its full disk path and the imported one under the folder path rebuilt from the CSV.
        Result search = f.run(Args({QStringLiteral("search"), text, QStringLiteral("--json")}));
        ASSERT_EQ(search.status, 0) << search.err.toStdString();
        QStringList where;
        for (const QJsonValue &hit : search.json())
            where << hit.toObject().value(QStringLiteral("volume")).toString() + QLatin1Char(':') +
                         hit.toObject().value(QStringLiteral("path")).toString();
        where.sort();
        EXPECT_EQ(where, (QStringList{QStringLiteral("Backup:%1/Docs").arg(f.disk.path()),
                                      QStringLiteral("backup:/Docs")}))
            << text.toStdString();
    }

    // --yes answers the confirmation, since Cli runs with no terminal to ask on.
    Result deleted = f.run(Args({QStringLiteral("delete-volume"), QString::number(importedNumber),
                                 QStringLiteral("--yes"), QStringLiteral("--json")}));
    ASSERT_EQ(deleted.status, 0) << deleted.err.toStdString();
    EXPECT_EQ(deleted.json().at(0).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("backup"));
    Result volumes = f.run(Args({QStringLiteral("volumes"), QStringLiteral("--json")}));
    ASSERT_EQ(volumes.json().size(), 1);
    const QJsonObject left = volumes.json().at(0).toObject();
    EXPECT_EQ(left.value(QStringLiteral("name")).toString(), QStringLiteral("Backup"));
    EXPECT_EQ(left.value(QStringLiteral("root")).toString(), f.disk.path());
    // A volume added without a description has none (an empty text, not the default's words).
    EXPECT_TRUE(left.contains(QStringLiteral("description")));
    EXPECT_EQ(left.value(QStringLiteral("description")).toString(), QString());
    // Only Backup is left: 1 volume, 2 folders, 2 files, 12 bytes.
    EXPECT_EQ(totals(), QStringLiteral("1|2|2|12"));

    // clear needs --yes as well; with it the tool prints an empty JSON array and leaves no volumes
    // and zero totals.
    Result cleared =
        f.run(Args({QStringLiteral("clear"), QStringLiteral("--yes"), QStringLiteral("--json")}));
    EXPECT_EQ(cleared.status, 0);
    EXPECT_EQ(cleared.json().size(), 0);
    EXPECT_EQ(f.run(Args({QStringLiteral("volumes"), QStringLiteral("--json")})).json().size(), 0);
    EXPECT_EQ(totals(), QStringLiteral("0|0|0|0"));
}

// A catalogue of an older layout is upgraded by the first command that opens it, which says so on
// standard error before it begins and when it is done; the next command opens it as it is.
TEST(Cli, AnUpgradeOfTheCatalogueIsAnnouncedOnStandardErrorAndFillsTheVolumesTotals)
{
    Fixture f;
    f.disk.write(QStringLiteral("sub/a.txt"), "12345");
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.disk.path()})).status, 0);
    {
        // Opens the catalogue file directly with cdk::db::Connection instead of through the tool,
        // so the statements below reach it as written; the connection closes at the end of this
        // block, before the tool opens the file.
        auto old = cdk::db::Connection::open(cdk::CatalogueFilePath(f.dbDir), false);
        // Dropping the two total columns and setting user_version to 5 makes the file look like an
        // older layout, which the next command has to upgrade.
        old.exec("ALTER TABLE Media DROP COLUMN FoldersCount; ALTER TABLE Media DROP COLUMN TotalSize;"
                 " PRAGMA user_version = 5;");
    }
    const Result upgrading = f.run(Args({QStringLiteral("info"), QStringLiteral("--json")}));
    ASSERT_EQ(upgrading.status, 0) << upgrading.err.toStdString();
    // The announcement names the catalogue file and comes first on standard error, and the closing
    // line comes last, so nothing else is written before or after them.
    EXPECT_TRUE(upgrading.err.startsWith(QStringLiteral("Upgrading the catalogue %1").arg(cdk::CatalogueFilePath(f.dbDir))))
        << upgrading.err.toStdString();
    EXPECT_TRUE(upgrading.err.endsWith(QLatin1String("The catalogue is upgraded\n"))) << upgrading.err.toStdString();
    const QJsonObject totals = upgrading.json().at(0).toObject();
    // The upgrade refills the dropped totals: 2 folders (the root and sub) and the 5 bytes of
    // a.txt.
    EXPECT_EQ(totals.value(QStringLiteral("folders")).toInteger(), 2);
    EXPECT_EQ(totals.value(QStringLiteral("bytes")).toInteger(), 5);
    // The next command finds the layout current and writes nothing at all to standard error.
    EXPECT_EQ(f.run(Args({QStringLiteral("info")})).err, QString());
}

TEST(Cli, ExportNeverWritesOverTheCatalogueAndAsksBeforeReplacingAFile)
{
    Fixture f;
    f.disk.write(QStringLiteral("a.txt"), "abc");
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("D")}))
            .status,
        0);
    const QString catalogue = QDir(f.dbDir).filePath(QStringLiteral("catalogue.db"));
    const QByteArray catalogueBytes = cdk::test::ReadFile(catalogue);
    // Three targets the export must refuse even with --yes: the catalogue file, the write-ahead
    // log beside it, and /dev/full, where no write can succeed.
    for (const QString &target :
         {catalogue, catalogue + QStringLiteral("-wal"), QStringLiteral("/dev/full")}) {
        const Result refused =
            f.run(Args({QStringLiteral("export"), QStringLiteral("1"), target, QStringLiteral("--yes")}));
        EXPECT_EQ(refused.status, 1) << target.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("Cannot export to ") + target))
            << refused.err.toStdString();
    }
    // The catalogue's bytes are compared with those read before the attempts, so a refusal that
    // still wrote into it would show here.
    EXPECT_EQ(cdk::test::ReadFile(catalogue), catalogueBytes);
    EXPECT_EQ(f.run(Args({QStringLiteral("volumes"), QStringLiteral("--json")})).json().size(), 1);

    // "-" is standard output: the same bytes the file gets, the message on stderr.
    const Result piped = f.run(Args({QStringLiteral("export"), QStringLiteral("D"), QStringLiteral("-")}));
    ASSERT_EQ(piped.status, 0) << piped.err.toStdString();
    // An add without --md5 exports 32 zeros in the digest column, and the line ends in CRLF.
    EXPECT_EQ(piped.bytes, QByteArray("a.txt,3,352441C2,\\,00000000000000000000000000000000\r\n"));
    EXPECT_TRUE(piped.out.isEmpty());

    // The file exists with "keep me", so every case below meets a name that is already taken.
    const QString csv = f.db.write(QStringLiteral("mine.csv"), "keep me");
    const QStringList exportArgs = Args({QStringLiteral("export"), QStringLiteral("1"), csv});
    // Each case rewrites mine.csv and exports over it: with no terminal and no --yes the tool
    // cannot ask and stops with usage status 2; "n" on a terminal declines with 1; "y" or --yes
    // replace the file with the same bytes that went to standard output.
    const struct
    {
        const char *name;
        bool terminal;
        QStringList answers;
        bool yes;
        int status;
        QByteArray contents;
    } cases[] = {
        {"nobody to ask", false, {}, false, 2, "keep me"},
        {"answered no", true, {QStringLiteral("n")}, false, 1, "keep me"},
        {"answered yes", true, {QStringLiteral("y")}, false, 0, piped.bytes},
        {"--yes", false, {}, true, 0, piped.bytes},
    };
    for (const auto &c : cases) {
        // Removes and rewrites the file so every case starts from "keep me", whatever the previous
        // case left behind.
        QFile::remove(csv);
        f.db.write(QStringLiteral("mine.csv"), "keep me");
        const Result result =
            f.run(exportArgs + (c.yes ? QStringList{QStringLiteral("--yes")} : QStringList()), c.terminal,
                  c.answers);
        EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err.toStdString();
        EXPECT_EQ(cdk::test::ReadFile(csv), c.contents) << c.name;
    }
    // A new file needs no question.
    EXPECT_EQ(
        f.run(Args({QStringLiteral("export"), QStringLiteral("1"), f.db.file(QStringLiteral("new.csv"))}))
            .status,
        0);

    // Standard output that cannot take the file, or the results of any other command, is a failure,
    // not a success. Export and search write bytes and stop at the first write that fails; the
    // others find out when their output is flushed at the end.
    const struct
    {
        QStringList args;
        const char *message;
    } toFull[] = {
        {Args({QStringLiteral("export"), QStringLiteral("1"), QStringLiteral("-")}),
         "Cannot write to standard output: No space left on device"},
        {Args({QStringLiteral("search"), QStringLiteral("*")}),
         "Cannot write to standard output: No space left on device"},
        {Args({QStringLiteral("volumes")}), "cannot write to standard output: No space left on device"},
    };
    // These need a real process, because only there is standard output a descriptor that can point
    // at /dev/full. The contains check is case-sensitive, and the expected message for volumes
    // starts with a lower-case letter.
    for (const auto &c : toFull) {
        QProcess full;
        full.setStandardOutputFile(QStringLiteral("/dev/full"));
        // CDK_CLI_BINARY is a string defined at compile time that holds the path of the built
        // tool.
        full.start(QStringLiteral(CDK_CLI_BINARY), QStringList{QStringLiteral("--db"), f.dbDir} + c.args);
        ASSERT_TRUE(full.waitForFinished(60000));
        EXPECT_EQ(full.exitCode(), 1) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(full.readAllStandardError().contains(c.message)) << c.args.join(u' ').toStdString();
    }
}

TEST(Cli, ExportToAFullDiskFailsWithTheReasonAndKeepsTheEarlierFile)
{
    Fixture f;
    f.disk.write(QStringLiteral("a.txt"), "abc");
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.disk.path()})).status, 0);
    const QByteArray full = f.db.mkdir(QStringLiteral("full")).toUtf8();
    // Mounting needs privileges; where they are lacking the test is skipped rather than failed.
    if (mount("tmpfs", full.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    // Declared after f, so it is destroyed first and the tmpfs is unmounted before the temporary
    // folder holding its mount point is removed.
    struct Unmount
    {
        QByteArray target;
        ~Unmount() { umount(target.constData()); }
    } unmount{full};
    // The earlier export target exists before the disk fills, holding "old".
    const QString earlier = f.db.write(QStringLiteral("full/earlier.csv"), "old");
    // Whatever room is left goes to a filler, so the export's first write finds the disk full.
    QFile filler(f.db.file(QStringLiteral("full/filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    // Writes 4 KiB at a time until a write or a flush fails; on a 64 KiB tmpfs that comes after at
    // most sixteen chunks, leaving no room for the export.
    while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
    }
    filler.close();

    const Result result =
        f.run(Args({QStringLiteral("export"), QStringLiteral("1"), earlier, QStringLiteral("--yes")}));
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("No space left on device"))) << result.err.toStdString();
    // The export failed with the system's reason, and earlier.csv still holds "old".
    EXPECT_EQ(cdk::test::ReadFile(earlier), QByteArray("old"));
}

TEST(Cli, AnImportThatEndsEarlySaysItsVolumeIsIncomplete)
{
    Fixture f;
    // Each CSV line here is name, size and CRC; a single good line imports completely.
    const QString whole = f.db.write(QStringLiteral("whole.csv"), "a.txt,1,0\r\n");
    // The second line is not a line of a volume file, so the import stops there: the files check
    // below expects a.txt alone, and b.txt after it is not imported.
    const QString cut =
        f.db.write(QStringLiteral("cut.csv"), "a.txt,1,0\r\nthis is no volume file\r\nb.txt,2,0\r\n");
    const Result done = f.run(Args({QStringLiteral("import"), whole, QStringLiteral("--json")}));
    EXPECT_EQ(done.status, 0);
    EXPECT_TRUE(done.json().at(0).toObject().value(QStringLiteral("complete")).toBool());

    // In text form the import says "incomplete" on standard output and exits with 1.
    const Result partial = f.run(Args({QStringLiteral("import"), cut}));
    EXPECT_EQ(partial.status, 1);
    EXPECT_TRUE(partial.out.contains(QStringLiteral("incomplete"))) << partial.out.toStdString();
    const Result json = f.run(Args({QStringLiteral("import"), cut, QStringLiteral("--json")}));
    EXPECT_EQ(json.status, 1);
    const QJsonObject volume = json.json().at(0).toObject();
    // toBool(true) makes a missing key read as true, so the check fails unless "complete" is
    // present and false.
    EXPECT_FALSE(volume.value(QStringLiteral("complete")).toBool(true));
    EXPECT_EQ(volume.value(QStringLiteral("files")).toInteger(), 1);
    EXPECT_TRUE(json.err.contains(QStringLiteral("Cannot determine file type"))) << json.err.toStdString();
}

TEST(Cli, ExitStatusesAndMessages)
{
    Fixture f;
    // Creates an empty catalogue first, so the failures below come from the arguments or the
    // files, not from a missing catalogue.
    cdk::Catalogue{f.dbDir};
    f.disk.write(QStringLiteral("file.txt"), "x");
    const QString notAFolder = f.disk.file(QStringLiteral("file.txt"));
    // Status 2 is for command lines refused by parsing; status 1 for well-formed commands that
    // fail on the files or the catalogue. update 7 alone fails with 1 (no volume), but with a bad
    // mask it fails with 2, so the masks are checked before the volume is looked up.
    const struct
    {
        QStringList args;
        int status;
        const char *message;
    } cases[] = {
        {Args({QStringLiteral("frobnicate")}), 2, "unknown command 'frobnicate'"},
        {Args({QStringLiteral("add")}), 2, "missing argument"},
        {Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--bogus")}), 2,
         "unknown option '--bogus'"},
        {Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--md5"), QStringLiteral("--crc-only")}),
         2, "exclude each other"},
        {Args({QStringLiteral("add"), f.disk.file(QStringLiteral("missing"))}), 1, "does not exist"},
        {Args({QStringLiteral("dupes"), notAFolder}), 1, "is not a folder"},
        {Args({QStringLiteral("dupes"), f.disk.path(), QStringLiteral("--trash"), QStringLiteral("--copy"),
               f.db.path()}),
         2, "choose one of"},
        {Args({QStringLiteral("dupes"), f.disk.path(), QStringLiteral("--move"), notAFolder}), 1,
         "is not a folder"},
        {Args({QStringLiteral("export"), QStringLiteral("42"), f.db.file(QStringLiteral("x.csv"))}), 1,
         "no volume 42"},
        {Args({QStringLiteral("delete-volume"), QStringLiteral("nope")}), 1, "no volume nope"},
        {Args({QStringLiteral("clear")}), 2, "needs --yes"},
        {Args({QStringLiteral("import"), f.disk.file(QStringLiteral("missing.csv"))}), 1, "is not a file"},
        {Args({QStringLiteral("update")}), 2, "missing argument"},
        {Args({QStringLiteral("update"), QStringLiteral("7")}), 1, "no volume 7"},
        {Args({QStringLiteral("update"), QStringLiteral("7"), QStringLiteral("--exclude"), QStringLiteral("[x")}), 2,
         "'[x' is an invalid mask"},
        {Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--exclude"), QStringLiteral("ok"),
               QStringLiteral("--exclude"), QStringLiteral("a[]")}),
         2, "'a[]' is an invalid mask"},
    };
    for (const auto &c : cases) {
        const Result result = f.run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(c.message)))
            << c.args.join(QLatin1Char(' ')).toStdString() << ": " << result.err.toStdString();
        // A failing command writes only to standard error, never to standard output.
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    }
    // Nothing of the failed commands reached the catalogue.
    EXPECT_EQ(f.run(Args({QStringLiteral("volumes"), QStringLiteral("--json")})).json().size(), 0);

    // Help for one command needs no catalogue: Cli is called without --db and prints the command's
    // synopsis.
    const Result help = Cli(Args({QStringLiteral("dupes"), QStringLiteral("--help")}));
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(QLatin1String("FOLDER [--trash | --move DIR | --copy DIR]")));
}

TEST(Cli, WhatCommandsNeedIsSetUpOnlyForACommandThatRuns)
{
    Fixture f;
    cdk::Catalogue{f.dbDir};
    const QStringList db{QStringLiteral("--db"), f.dbDir};
    // setUps counts calls of the callback given to Run as its third argument. It stays 0 for
    // --version, --help and any command line refused while parsing, and is 1 once a command's
    // arguments are accepted, even if the command then fails: export of volume 42 with 1, clear
    // without --yes with 2.
    const struct
    {
        QStringList args;
        int status;
        int setUps;
    } cases[] = {
        {Args({QStringLiteral("--version")}), 0, 0},
        {Args({QStringLiteral("--help")}), 0, 0},
        {Args({QStringLiteral("search"), QStringLiteral("--help")}), 0, 0},
        {Args({QStringLiteral("frobnicate")}), 2, 0},
        {db + Args({QStringLiteral("search")}), 2, 0},
        {db + Args({QStringLiteral("info"), QStringLiteral("--bogus")}), 2, 0},
        {db + Args({QStringLiteral("info")}), 0, 1},
        {db + Args({QStringLiteral("export"), QStringLiteral("42"), QStringLiteral("x.csv")}), 1, 1},
        {db + Args({QStringLiteral("clear")}), 2, 1},
    };
    for (const auto &c : cases) {
        cdk::cli::Streams io;
        io.out = [](const QString &) {};
        io.outBytes = [](QByteArrayView) {};
        io.err = [](const QString &) {};
        // Output is thrown away and readLine reports the end of input at once; only the status and
        // the count are checked.
        io.readLine = [] { return std::optional<QString>(); };
        int setUps = 0;
        EXPECT_EQ(cdk::cli::Run(c.args, io, [&setUps] { ++setUps; }), c.status)
            << c.args.join(u' ').toStdString();
        EXPECT_EQ(setUps, c.setUps) << c.args.join(u' ').toStdString();
    }
}

TEST(Cli, DestructiveCommandsAskOnATerminalAndNeedYesOtherwise)
{
    Fixture f;
    f.disk.write(QStringLiteral("a.txt"), "a");
    f.downloads.write(QStringLiteral("a copy.txt"), "a");
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("Disc")}))
            .status,
        0);
    const QString local = f.downloads.file(QStringLiteral("a copy.txt"));
    // The move target lies in the catalogue's temporary folder, outside the downloads being
    // checked.
    const QString target = f.db.mkdir(QStringLiteral("moved"));
    const QStringList move =
        Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--move"), target});

    EXPECT_EQ(f.run(move).status, 2); // no terminal, no --yes
    // On a terminal an answer of "n" declines: status 1, and the file stays where it was.
    EXPECT_EQ(f.run(move, true, {QStringLiteral("n")}).status, 1);
    EXPECT_TRUE(QFile::exists(local));

    // "y" confirms, and the file is moved into the target under its own name.
    const Result moved = f.run(move, true, {QStringLiteral("y")});
    EXPECT_EQ(moved.status, 0) << moved.err.toStdString();
    EXPECT_FALSE(QFile::exists(local));
    EXPECT_EQ(cdk::test::ReadFile(QDir(target).filePath(QStringLiteral("a copy.txt"))), QByteArray("a"));

    // A name taken in the target folder is never replaced without asking: without a terminal it
    // is skipped, and the run says it did not handle everything.
    f.downloads.write(QStringLiteral("a copy.txt"), "a");
    // --yes confirms the run but not replacing: the new "a copy.txt" meets the one moved earlier
    // in the target and is skipped.
    const Result clash = f.run(move + Args({QStringLiteral("--yes")}));
    EXPECT_EQ(clash.status, 1);
    EXPECT_TRUE(clash.err.contains(QLatin1String("1 skipped"))) << clash.err.toStdString();
    EXPECT_TRUE(QFile::exists(local));

    // delete-volume asks too; the full word "yes" is accepted as well as "y".
    EXPECT_EQ(
        f.run(Args({QStringLiteral("delete-volume"), QStringLiteral("Disc")}), true, {QStringLiteral("yes")})
            .status,
        0);
    EXPECT_EQ(f.run(Args({QStringLiteral("volumes"), QStringLiteral("--json")})).json().size(), 0);
}

TEST(Cli, WithoutDbTheDesktopProgramsSettingsNameTheCatalogueAndTheChecksums)
{
    TempDir home, catalogue, disk;
    // HOME and XDG_CONFIG_HOME both point into the scratch home, so the tool finds the settings
    // file written below and nothing of the real user's.
    ScopedEnv homeEnv("HOME", home.path().toUtf8());
    ScopedEnv xdg("XDG_CONFIG_HOME", home.file(QStringLiteral("config")).toUtf8());
    // "Read CRC32 and MD5" chosen in the desktop program.
    const QByteArray settings = "[Read]\nCRC32=0\n[Database]\nPath=" + catalogue.path().toUtf8() + "\n";
    // Written where the tool looks when --db is absent; [Database] Path names the catalogue
    // folder.
    const QString ini = home.write(QStringLiteral("config/cdkorv.INI"), settings);
    disk.write(QStringLiteral("abc.txt"), "abc");

    // Looking creates nothing: before the first volume there is no catalogue to show.
    const Result before = Cli(Args({QStringLiteral("info"), QStringLiteral("--json")}));
    EXPECT_EQ(before.status, 1);
    EXPECT_TRUE(before.err.contains(QLatin1String("there is no catalogue in ") + catalogue.path()))
        << before.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(catalogue.path()).filePath(QStringLiteral("catalogue.db"))));

    // The first add creates catalogue.db in the folder the settings name.
    ASSERT_EQ(Cli(Args({QStringLiteral("add"), disk.path()})).status, 0);
    const Result info = Cli(Args({QStringLiteral("info"), QStringLiteral("--json")}));
    ASSERT_EQ(info.status, 0) << info.err.toStdString();
    EXPECT_EQ(info.json().at(0).toObject().value(QStringLiteral("database")).toString(),
              QDir(catalogue.path()).filePath(QStringLiteral("catalogue.db")));
    // Finding the file by its MD5 shows that the setting made this add store digests.
    const Result byMd5 =
        Cli(Args({QStringLiteral("search"), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"),
                  QStringLiteral("--json")}));
    EXPECT_EQ(byMd5.json().size(), 1) << byMd5.err.toStdString();
    // --crc-only overrides the setting: the second volume's file has no digest to be found by.
    ASSERT_EQ(Cli(Args({QStringLiteral("add"), disk.path(), QStringLiteral("--name"), QStringLiteral("again"),
                        QStringLiteral("--crc-only")}))
                  .status,
              0);
    // Still one hit, the first volume's file.
    EXPECT_EQ(Cli(Args({QStringLiteral("search"), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"),
                        QStringLiteral("--json")}))
                  .json()
                  .size(),
              1);
    EXPECT_EQ(cdk::test::ReadFile(ini), settings) << "the settings file is read, never written";
}

TEST(Cli, TwoProcessesCheckDuplicatesAtOnceWithoutMeetingEachOther)
{
    Fixture f;
    TempDir other;
    // Each i gives the same content to one file on the disk, one in downloads and one in the other
    // folder, so each of the two checks finds 200 duplicates.
    for (int i = 0; i < 200; ++i) {
        const QByteArray content = QByteArray::number(i);
        f.disk.write(QStringLiteral("f%1.txt").arg(i), content);
        f.downloads.write(QStringLiteral("mine%1.txt").arg(i), content);
        other.write(QStringLiteral("theirs%1.txt").arg(i), content);
    }
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("D")}))
            .status,
        0);

    QProcess first, second;
    // Both processes are started before either is waited for, so they work on the catalogue at the
    // same time.
    for (auto [process, folder] : {std::pair{&first, f.downloads.path()}, std::pair{&second, other.path()}})
        process->start(QStringLiteral(CDK_CLI_BINARY),
                       Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("dupes"), folder,
                             QStringLiteral("--json")}));
    for (QProcess *process : {&first, &second}) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    // Each sees its own 200 files and nothing of the other's.
    const auto locals = [](QProcess &process) {
        QStringList names;
        for (const QJsonValue &row : QJsonDocument::fromJson(process.readAllStandardOutput()).array())
            names << QFileInfo(row.toObject().value(QStringLiteral("local")).toString()).fileName().left(4);
        const qsizetype rows = names.size();
        names.removeDuplicates();
        return names.join(QLatin1Char(',')) + QLatin1Char(' ') + QString::number(rows);
    };
    // Each process reported only its own files, all 200 of them.
    EXPECT_EQ(locals(first), QStringLiteral("mine 200"));
    EXPECT_EQ(locals(second), QStringLiteral("thei 200"));
}

TEST(Cli, DupesActsOnlyOnTheRowsItsOptionsChooseAndADryRunTouchesNothing)
{
    Fixture f;
    f.disk.write(QStringLiteral("a.jpg"), "picture a");
    f.disk.write(QStringLiteral("b.txt"), "text b");
    f.disk.write(QStringLiteral("Other/a.jpg"), "another a");
    f.disk.write(QStringLiteral("README"), "no dot in the name");
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"),
                          QStringLiteral("Disc"), QStringLiteral("--md5")}))
                  .status,
              0);
    // Two files named a.jpg meet in a move target; inside.txt has its only twin in the folder.
    f.downloads.write(QStringLiteral("a.jpg"), "picture a");
    f.downloads.write(QStringLiteral("Sub/a.jpg"), "another a");
    f.downloads.write(QStringLiteral("b.txt"), "text b");
    f.downloads.write(QStringLiteral("README"), "no dot in the name");
    f.downloads.write(QStringLiteral("inside.txt"), "twice here");
    f.downloads.write(QStringLiteral("Sub/inside copy.txt"), "twice here");
    // The downloads are catalogued too, without digests, as volume 2; the two inside files then
    // match each other through that volume.
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.downloads.path(), QStringLiteral("--name"),
                          QStringLiteral("Downloads"), QStringLiteral("--crc-only")}))
                  .status,
              0);
    // The disc is gone: its matches rest on the stored MD5.
    const QString discPath = f.disk.path();
    QDir(discPath).removeRecursively();

    const Result listed =
        f.run(Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--json")}));
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    QStringList rows;
    for (const QJsonValue &value : listed.json()) {
        const QJsonObject row = value.toObject();
        // Each row becomes "relative local path, match kind, twin's volume number, CRC32,
        // within-folder flag".
        rows << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(QDir(f.downloads.path())
                             .relativeFilePath(row.value(QStringLiteral("local")).toString()),
                         row.value(QStringLiteral("match")).toString(),
                         QString::number(row.value(QStringLiteral("twin_volume_number")).toInteger()),
                         row.value(QStringLiteral("crc32")).toString(),
                         row.value(QStringLiteral("within_folder")).toBool() ? QStringLiteral("within")
                                                                             : QStringLiteral("-"));
    }
    rows.sort();
    // CRC32 values as zlib computes them.
    EXPECT_EQ(
        rows,
        (QStringList{QStringLiteral("README md5 1 5B484F45 -"), QStringLiteral("Sub/a.jpg md5 1 D8C3B2F4 -"),
                     QStringLiteral("Sub/inside copy.txt identical 2 F4B7E709 within"),
                     QStringLiteral("a.jpg md5 1 E2CA0E4B -"), QStringLiteral("b.txt md5 1 BBE87A60 -"),
                     QStringLiteral("inside.txt identical 2 F4B7E709 within")}))
        << listed.out.toStdString();
    // The tool warns that the checked folder lies in a catalogued volume, which is where the
    // within-folder rows come from.
    EXPECT_TRUE(listed.err.contains(QLatin1String("lies inside the catalogued volume Downloads")))
        << listed.err.toStdString();

    // target/b.txt exists with other content, so a move or copy of b.txt meets a taken name.
    const QString target = f.db.mkdir(QStringLiteral("target"));
    f.db.write(QStringLiteral("target/b.txt"), "already here");
    struct Case
    {
        QStringList options;
        int status;
        QStringList lines; // what the dry run prints, folders shortened to L/ and T/
        int repeats = 0;   // files whose name an earlier file of the run takes, in whichever order they come
    };
    // Rows whose twin is in the checked folder are left out unless --include-within is given, so
    // inside.txt and its copy appear only then. Both a.jpg files aim at T/a.jpg, so one is a
    // repeat. --mask *.TXT takes b.txt whatever the case, *.* also takes README, which has no dot,
    // and --min-match identical keeps only the within pair. An unknown level or a bad mask is
    // status 2.
    const Case cases[] = {
        {{QStringLiteral("--move"), target},
         0,
         {QStringLiteral("would move L/README to T/README"),
          QStringLiteral("would move L/Sub/a.jpg to T/a.jpg"),
          QStringLiteral("would move L/a.jpg to T/a.jpg"),
          QStringLiteral("would move L/b.txt to T/b.txt (clash: the name is taken)")},
         1},
        {{QStringLiteral("--trash"), QStringLiteral("--mask"), QStringLiteral("*.TXT")},
         0,
         {QStringLiteral("would trash L/b.txt")}},
        {{QStringLiteral("--trash"), QStringLiteral("--mask"), QStringLiteral("*.*"),
          QStringLiteral("--min-match"), QStringLiteral("md5")},
         0,
         {QStringLiteral("would trash L/README"), QStringLiteral("would trash L/Sub/a.jpg"),
          QStringLiteral("would trash L/a.jpg"), QStringLiteral("would trash L/b.txt")}},
        {{QStringLiteral("--trash"), QStringLiteral("--mask"), QStringLiteral("*.txt"),
          QStringLiteral("--include-within")},
         0,
         // The two files within the folder are each other's only copy: the first by path stays.
         {QStringLiteral("would keep L/Sub/inside copy.txt: the last copy of its content"),
          QStringLiteral("would trash L/b.txt"), QStringLiteral("would trash L/inside.txt")}},
        {{QStringLiteral("--trash"), QStringLiteral("--min-match"), QStringLiteral("identical"),
          QStringLiteral("--include-within")},
         0,
         {QStringLiteral("would keep L/Sub/inside copy.txt: the last copy of its content"),
          QStringLiteral("would trash L/inside.txt")}},
        {{QStringLiteral("--trash"), QStringLiteral("--min-match"), QStringLiteral("identical")}, 0, {}},
        {{QStringLiteral("--trash"), QStringLiteral("--min-match"), QStringLiteral("sha1")}, 2, {}},
        {{QStringLiteral("--trash"), QStringLiteral("--mask"), QStringLiteral("[")}, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        const Result dry = f.run(
            Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--dry-run")}) + c.options);
        EXPECT_EQ(dry.status, c.status) << dry.err.toStdString();
        // Only lines holding "would " are planned actions; every other line is dropped before
        // comparing.
        QStringList lines =
            dry.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("would "));
        // Absolute folders are shortened to L/ and T/, so the expected lines carry no paths.
        lines.replaceInStrings(f.downloads.path() + QLatin1Char('/'), QStringLiteral("L/"));
        lines.replaceInStrings(target + QLatin1Char('/'), QStringLiteral("T/"));
        // The repeat note is counted and then cut away, because which of the two a.jpg files
        // carries it depends on the order they come in.
        const QString repeat = QStringLiteral(" (clash: an earlier file of this run takes that name)");
        EXPECT_EQ(lines.filter(repeat).size(), c.repeats);
        lines.replaceInStrings(repeat, QString());
        lines.sort();
        EXPECT_EQ(lines, c.lines) << dry.out.toStdString();
    }
    // Nothing moved, nothing trashed.
    EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList{QStringLiteral("b.txt")});
    EXPECT_TRUE(QFile::exists(f.downloads.file(QStringLiteral("Sub/inside copy.txt"))));
    EXPECT_TRUE(QFile::exists(f.downloads.file(QStringLiteral("a.jpg"))));

    // A dry run with no action to try is a usage error.
    EXPECT_EQ(f.run(Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--dry-run")})).status,
              2);

    // Acting for real: only what the mask names, and a clash is never settled by replacing.
    const Result copied =
        f.run(Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--copy"), target,
                    QStringLiteral("--mask"), QStringLiteral("*.jpg"), QStringLiteral("--yes")}));
    // --mask *.jpg leaves b.txt and README alone; both a.jpg files aim at target/a.jpg, the first
    // is copied and the second skipped, and a skip turns the status into 1.
    EXPECT_EQ(copied.status, 1) << "the second a.jpg meets the first: skipped";
    EXPECT_TRUE(copied.err.contains(QLatin1String("Copied: 1 of 2 files, 1 skipped")))
        << copied.err.toStdString();
}

// What the tool says and does where an action would lose a content or do nothing: a twin gone from
// its mounted volume is counted and is no copy; of two files that are each other's only copy, a
// trash keeps one and says so before asking; a move into the folder the files are in asks nothing.
TEST(Cli, DupesNeverTrashesTheLastCopyAndMovesNothingOntoItself)
{
    Fixture f;
    const cdk::test::ScratchUser user; // the trash goes to its home
    f.disk.write(QStringLiteral("gone.txt"), "catalogued, then deleted");
    f.disk.write(QStringLiteral("kept.txt"), "on the disc");
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("Disc")}))
            .status,
        0);
    f.downloads.write(QStringLiteral("gone.txt"), "catalogued, then deleted");
    const QString kept = f.downloads.write(QStringLiteral("kept.txt"), "on the disc");
    f.downloads.write(QStringLiteral("Pair/one.txt"), "each other's only copy");
    f.downloads.write(QStringLiteral("Pair/two.txt"), "each other's only copy");
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.downloads.path(), QStringLiteral("--name"),
                          QStringLiteral("Downloads")}))
                  .status,
              0);
    // The twin of gone.txt disappears from the disc after cataloguing, so the catalogue still
    // lists it but no copy exists there any more.
    QFile::remove(f.disk.file(QStringLiteral("gone.txt")));

    // Moving the files into the very folder they are in: nothing to ask, nothing done.
    const Result moved =
        f.run(Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--move"), f.downloads.path(),
                    QStringLiteral("--mask"), QStringLiteral("kept.txt")}));
    EXPECT_EQ(moved.status, 0) << moved.err.toStdString();
    EXPECT_TRUE(moved.err.contains(QStringLiteral("%1 is already there").arg(kept)))
        << moved.err.toStdString();
    EXPECT_FALSE(moved.err.contains(QLatin1String("Moved:"))) << moved.err.toStdString();
    // gone.txt's catalogued twin is found gone from the disc and counted, although the mask names
    // only kept.txt.
    EXPECT_TRUE(moved.err.contains(QLatin1String("1 catalogued copies are no longer on their volume")))
        << moved.err.toStdString();

    // kept.txt goes, its twin being on the disc; one of the Pair files goes while the other stays
    // as the last copy; gone.txt stays because its twin is gone. Two files trashed in all.
    const Result trashed = f.run(Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--trash"),
                                       QStringLiteral("--include-within"), QStringLiteral("--yes")}));
    EXPECT_EQ(trashed.status, 0) << trashed.err.toStdString();
    // The keep notice is looked up in standard error and must come before the trash summary.
    const qsizetype told = trashed.err.indexOf(QLatin1String("1 files kept: the last copy of their content"));
    EXPECT_GE(told, 0) << trashed.err.toStdString();
    EXPECT_LT(told, trashed.err.indexOf(QLatin1String("Moved to the trash: 2 of 2 files")))
        << trashed.err.toStdString();
    // The deleted twin made no duplicate; one of the pair stays.
    EXPECT_TRUE(QFile::exists(f.downloads.file(QStringLiteral("gone.txt"))));
    EXPECT_FALSE(QFile::exists(kept));
    EXPECT_EQ(QDir(f.downloads.file(QStringLiteral("Pair"))).entryList(QDir::Files),
              QStringList{QStringLiteral("one.txt")});
}

TEST(Cli, DupesThatCouldNotReadSomeFilesSaysHowManyAndExitsWithOne)
{
    Fixture f;
    // 4096 bytes of 'p' on the disc; its copy in downloads is the one true duplicate.
    const QByteArray page(4096, 'p');
    f.disk.write(QStringLiteral("page.bin"), page);
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("D")}))
            .status,
        0);
    f.downloads.write(QStringLiteral("copy.bin"), page);
    // Two files of the size on the disc that cannot be read. Root reads any file whatever its
    // permissions, so there a link to a kernel attribute that refuses every read stands in.
    const QString unreadable = QStringLiteral("/sys/bus/pci/rescan");
    for (const QString &name : {QStringLiteral("one.bin"), QStringLiteral("two.bin")}) {
        // For a user other than root a file with no permissions cannot be opened. Both files have
        // the disc file's size, 4096, so they must be read to be compared.
        if (::geteuid() != 0) {
            const QString file = f.downloads.write(name, QByteArray(4096, 'x'));
            ASSERT_TRUE(QFile::setPermissions(file, {}));
        } else if (QFileInfo(unreadable).size() == 4096) {
            ASSERT_TRUE(QFile::link(unreadable, f.downloads.file(name)));
        } else {
            GTEST_SKIP() << "running as root and no file at hand that refuses root's reads";
        }
    }
    const Result dupes = f.run(Args({QStringLiteral("dupes"), f.downloads.path()}));
    EXPECT_EQ(dupes.status, 1);
    EXPECT_EQ(dupes.out.count(QLatin1Char('\n')), 1) << dupes.out.toStdString();
    EXPECT_TRUE(dupes.out.startsWith(f.downloads.file(QStringLiteral("copy.bin"))))
        << dupes.out.toStdString();
    // The two unreadable files are counted and make the status 1, while the one duplicate is still
    // printed.
    EXPECT_TRUE(dupes.err.contains(QLatin1String("2 files or folders could not be read")))
        << dupes.err.toStdString();
    // 4096 bytes shown as 4.0 KiB.
    EXPECT_TRUE(dupes.err.contains(QLatin1String("found 1 duplicate files (4.0 KiB)")))
        << dupes.err.toStdString();
}

TEST(Cli, CtrlCDuringAnActionFinishesTheFileAtHandAndLeavesTheRest)
{
    Fixture f;
    const QString target = f.db.mkdir(QStringLiteral("target"));
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        f.disk.write(QString::fromLatin1(name), name);
        f.downloads.write(QString::fromLatin1(name), name);
        f.db.write(QStringLiteral("target/") + QLatin1String(name), "taken"); // every file meets a clash
    }
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("D")}))
            .status,
        0);

    // The user confirms, and at the first clash presses Ctrl+C before answering "keep both".
    Result result;
    cdk::cli::Streams io;
    io.out = [&result](const QString &text) { result.out += text; };
    io.err = [&result](const QString &text) { result.err += text; };
    int asked = 0;
    // The first question is the run's confirmation, answered "y". At the second, the first clash,
    // SIGINT is raised and then "k" is answered; the file at hand is still handled, so one file is
    // moved and the rest are left.
    io.readLine = [&asked]() -> std::optional<QString> {
        if (++asked == 1)
            return QStringLiteral("y");
        std::raise(SIGINT);
        return QStringLiteral("k");
    };
    io.stdinIsTerminal = true;
    result.status = cdk::cli::Run(Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("dupes"),
                                        f.downloads.path(), QStringLiteral("--move"), target}),
                                  io);
    EXPECT_EQ(result.status, 1);
    // Exactly two questions: after the interrupt the tool asks about no further clash.
    EXPECT_EQ(asked, 2) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QLatin1String("Interrupted by user"))) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QLatin1String("Moved: 1 of 3 files, 2 not handled")))
        << result.err.toStdString();
    // Three files minus the one moved leave 2 in downloads; the target has its 3 taken names plus
    // the moved file kept beside them, 4 in all.
    EXPECT_EQ(QDir(f.downloads.path()).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 4);
}

TEST(Cli, VolumesAndInfoTellAVolumeWhoseWalkDidNotFinish)
{
    Fixture f;
    f.disk.write(QStringLiteral("a.txt"), "abc");
    for (const char *name : {"Finished", "Broken off"})
        ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"),
                              QString::fromLatin1(name), QStringLiteral("--crc-only")}))
                      .status,
                  0);
    {
        cdk::Catalogue catalogue(f.dbDir);
        // Marks the second volume incomplete directly in the Media table.
        catalogue.connection().exec("UPDATE Media SET Complete = 0 WHERE MediaName = 'Broken off'");
    }

    const QJsonArray volumes = f.run(Args({QStringLiteral("volumes"), QStringLiteral("--json")})).json();
    ASSERT_EQ(volumes.size(), 2);
    EXPECT_TRUE(volumes.at(0).toObject().value(QStringLiteral("complete")).toBool());
    EXPECT_FALSE(volumes.at(1).toObject().value(QStringLiteral("complete")).toBool(true));
    // The text listing has a first line and then one line per volume; only the incomplete volume's
    // line ends with "(incomplete)".
    const QStringList lines =
        f.run(Args({QStringLiteral("volumes")})).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_FALSE(lines.at(1).contains(QLatin1String("incomplete"))) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(2).contains(QLatin1String("Broken off")) &&
                lines.at(2).endsWith(QLatin1String("(incomplete)")))
        << lines.at(2).toStdString();

    const QJsonObject info =
        f.run(Args({QStringLiteral("info"), QStringLiteral("--json")})).json().at(0).toObject();
    // With one volume incomplete, info's complete is false and its incomplete count is 1.
    EXPECT_FALSE(info.value(QStringLiteral("complete")).toBool(true));
    EXPECT_EQ(info.value(QStringLiteral("incomplete")).toInteger(), 1);
    EXPECT_TRUE(f.run(Args({QStringLiteral("info")})).out.contains(QLatin1String("Incomplete: 1 volumes")));

    // Taken names are refused by number, whatever the letter case of the others.
    const Result again = f.run(
        Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("Finished")}));
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains(QLatin1String("exists already (number 1)"))) << again.err.toStdString();
    EXPECT_EQ(f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"),
                          QStringLiteral("finished"), QStringLiteral("--crc-only")}))
                  .status,
              0);
}

TEST(Cli, LookingNeverCreatesACatalogueAndAnEmptyDbIsAUsageError)
{
    Fixture f;
    f.downloads.write(QStringLiteral("a.txt"), "a");
    const QString missing = f.db.file(QStringLiteral("not-yet"));
    // Commands that need an existing catalogue, including dupes and export, which write nothing to
    // it.
    const QStringList readers[] = {
        Args({QStringLiteral("info")}),
        Args({QStringLiteral("volumes"), QStringLiteral("--json")}),
        Args({QStringLiteral("search"), QStringLiteral("a")}),
        Args({QStringLiteral("dupes"), f.downloads.path()}),
        Args({QStringLiteral("export"), QStringLiteral("1"), f.downloads.file(QStringLiteral("out.csv"))}),
    };
    // An existing empty folder and a folder that does not exist must both be refused with status
    // 1, the folder named, and nothing on standard output.
    for (const QString &dir : {f.dbDir, missing}) {
        for (const QStringList &args : readers) {
            const Result result = Cli(Args({QStringLiteral("--db"), dir}) + args);
            const std::string what = args.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(result.status, 1) << what;
            EXPECT_TRUE(result.err.contains(QLatin1String("there is no catalogue in ") + dir))
                << what << ": " << result.err.toStdString();
            EXPECT_TRUE(result.out.isEmpty()) << what << ": " << result.out.toStdString();
        }
    }
    // None of the commands created catalogue.db or anything else in the folder, and export wrote
    // no file.
    EXPECT_TRUE(QDir(f.dbDir).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.downloads.file(QStringLiteral("out.csv"))));

    // An empty --db value is a usage error, not the current folder.
    const Result empty = Cli(Args({QStringLiteral("--db"), QString(), QStringLiteral("info")}));
    EXPECT_EQ(empty.status, 2);
    EXPECT_TRUE(empty.err.contains(QLatin1String("--db needs a folder"))) << empty.err.toStdString();

    // --version needs no catalogue; the pattern accepts two numbers and any suffix without
    // whitespace, followed by one newline.
    const Result version = Cli(Args({QStringLiteral("--version")}));
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^cdkorv-cli \\d+\\.\\d+\\S*\n$")).match(version.out).hasMatch())
        << version.out.toStdString();
}

TEST(Cli, AnAddThatCouldNotReadSomeFilesFinishesAndExitsWithOne)
{
    Fixture f;
    f.disk.write(QStringLiteral("a.txt"), "a");
    // The system lists this file with 0 bytes but reads out more: its bytes are no checksum of it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/version"), f.disk.file(QStringLiteral("shifting"))));
    f.disk.write(QStringLiteral("z.txt"), "z");

    const Result added = f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--json")}));
    // The file that could not be read does not end the walk: the add records all three files,
    // names that file and exits with 1.
    EXPECT_EQ(added.status, 1);
    EXPECT_TRUE(added.err.contains(QLatin1String("1 files or folders could not be read")))
        << added.err.toStdString();
    EXPECT_TRUE(added.err.contains(f.disk.file(QStringLiteral("shifting")))) << added.err.toStdString();
    // The walk went on to the end: every file is in the volume.
    EXPECT_EQ(added.json().at(0).toObject().value(QStringLiteral("files")).toInteger(), 3);
    EXPECT_EQ(f.run(Args({QStringLiteral("volumes"), QStringLiteral("--json")})).json().size(), 1);
}

TEST(Cli, NamesThatAreNotUtf8AreFoundAndPrintedWithTheirBytes)
{
    Fixture f;
    // A file name whose bytes are not valid UTF-8.
    const QByteArray name = "n\xe9\x80o.txt";
    // Both sides get a folder named odd holding a file of that name, built as raw bytes for the
    // calls below.
    const QByteArray disk = QFile::encodeName(f.disk.path()) + "/odd";
    const QByteArray downloads = QFile::encodeName(f.downloads.path()) + "/odd";
    // Qt's own file calls cannot name these files, so the temporary folders could not remove them.
    struct Remove
    {
        QList<QByteArray> folders;
        QByteArray name;
        ~Remove()
        {
            for (const QByteArray &folder : folders) {
                ::unlink((folder + '/' + name).constData());
                ::rmdir(folder.constData());
            }
        }
    } remove{{disk, downloads}, name};
    // Created with mkdir and fopen on the raw bytes; QFile takes the stream and closes it when
    // file goes out of scope.
    for (const QByteArray &folder : {disk, downloads}) {
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
        QFile file;
        ASSERT_TRUE(file.open(::fopen((folder + '/' + name).constData(), "w"), QIODevice::WriteOnly,
                              QFileDevice::AutoCloseHandle));
        file.write("odd content");
    }
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.disk.path()})).status, 0);

    // The check finds the copy under its own name (JSON carries each stray byte as \udcXX).
    const Result dupes = f.run(Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--json")}));
    ASSERT_EQ(dupes.status, 0) << dupes.err.toStdString();
    ASSERT_EQ(dupes.json().size(), 1);
    const QJsonObject row = dupes.json().at(0).toObject();
    // ToNativeName turns the JSON text back into the exact bytes on disk, so both paths are
    // compared byte for byte.
    EXPECT_EQ(cdk::ToNativeName(row.value(QStringLiteral("local")).toString()), downloads + '/' + name);
    EXPECT_EQ(cdk::ToNativeName(row.value(QStringLiteral("twin")).toString()), disk + '/' + name);

    // A folder named on the command line by such bytes is walked and checked as it is.
    const QString oddDisk = cdk::FromNativeName(disk);
    const Result added =
        f.run(Args({QStringLiteral("add"), oddDisk, QStringLiteral("--name"), QStringLiteral("odd")}));
    EXPECT_EQ(added.status, 0) << added.err.toStdString();
    // The downloads folder is passed by the same conversion, and the line begins with the file's
    // converted path and a tab.
    const Result oddDupes = f.run(Args({QStringLiteral("dupes"), cdk::FromNativeName(downloads)}));
    EXPECT_EQ(oddDupes.status, 0) << oddDupes.err.toStdString();
    EXPECT_TRUE(oddDupes.out.startsWith(cdk::FromNativeName(downloads + '/' + name) + QLatin1Char('\t')))
        << oddDupes.out.toStdString();

    // The tool itself prints the bytes on standard output, and escapes them in JSON.
    QProcess search;
    // Run as a real process, so standard output carries raw bytes rather than a QString.
    search.start(QStringLiteral(CDK_CLI_BINARY),
                 Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("search"), QStringLiteral("n")}));
    ASSERT_TRUE(search.waitForFinished(60000));
    EXPECT_TRUE(search.readAllStandardOutput().startsWith(name + '\t')) << "the name's own bytes";
    search.start(QStringLiteral(CDK_CLI_BINARY),
                 Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("search"), QStringLiteral("n"),
                       QStringLiteral("--json")}));
    ASSERT_TRUE(search.waitForFinished(60000));
    const QByteArray json = search.readAllStandardOutput();
    // In JSON each byte that is not UTF-8 comes out as its own escape.
    EXPECT_TRUE(json.contains("\"n\\udce9\\udc80o.txt\"")) << json.toStdString();
}

TEST(Cli, SearchPrintsALinePerHitWithTheStoredBytesOfNameFolderAndVolume)
{
    Fixture f;
    QByteArray expected;
    {
        // Rows are written straight into the tables, without the tool, so stored bytes that are
        // not UTF-8 reach search as they are.
        cdk::Catalogue catalogue(f.dbDir);
        auto &c = catalogue.connection();
        // The volume name and one folder are stored as raw bytes cast to text. Path 3 belongs to
        // volume 7, which does not exist.
        c.exec("INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES (1, 1, "
               "CAST(X'44697363E9' AS TEXT), 0);"
               "INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES (1, '/m/d', 1, 0),"
               " (2, CAST(X'2F6D2F802078' AS TEXT), 1, 0), (3, '/orphan', 7, 0);");
        // One transaction around all 5004 inserts.
        cdk::db::Transaction transaction(c);
        cdk::db::Statement add =
            c.prepare("INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES (?, ?, ?, 0)");
        // Each file's expected output is its name bytes followed by line: folder, size and volume
        // name, tab-separated. lost.bin points at path 9, which does not exist, so its folder and
        // volume fields are empty; 5000000000 does not fit in 32 bits.
        const struct
        {
            QByteArray name;
            std::int64_t path;
            std::int64_t size;
            const char *line; // what follows the name
        } files[] = {
            {"plain.txt", 1, 0, "\t/m/d\t0\tDisc\xE9\n"},
            {"caf\xE9 %1.txt", 2, 5000000000, "\t/m/\x80 x\t5000000000\tDisc\xE9\n"},
            {"lost.bin", 9, 7, "\t\t7\t\n"},
            {"orphan.txt", 3, 8, "\t/orphan\t8\t\n"},
        };
        for (const auto &file : files) {
            add.bindUtf8(1, file.name).bind(2, file.path).bind(3, file.size).run();
            // The %1 in one name is plain text and must come out unchanged.
            expected += file.name + file.line;
        }
        // Enough hits for the output to go out in several pieces, none lost or split at their joins.
        for (int i = 0; i < 5000; ++i) {
            const QByteArray name = "many-" + QByteArray::number(i) + ".dat";
            add.bindUtf8(1, name).bind(2, 1).bind(3, i).run();
            expected += name + "\t/m/d\t" + QByteArray::number(i) + "\tDisc\xE9\n";
        }
        transaction.commit();
    }
    // search * lists every file; the hits come through outBytes only and the count through
    // standard error.
    const Result all = f.run(Args({QStringLiteral("search"), QStringLiteral("*")}));
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    EXPECT_EQ(all.bytes, expected);
    EXPECT_TRUE(all.out.isEmpty()) << all.out.toStdString();
    EXPECT_EQ(all.err, QStringLiteral("5004 files found:\n"));

    // A pattern given as raw name bytes followed by * matches only the file whose name begins with
    // them.
    const Result one = f.run(Args({QStringLiteral("search"), cdk::FromNativeName("caf\xE9*")}));
    EXPECT_EQ(one.bytes, QByteArray("caf\xE9 %1.txt\t/m/\x80 x\t5000000000\tDisc\xE9\n"));
}

TEST(Cli, SnapshotScratchFilesNeverOutliveTheirProcess)
{
    Fixture f;
    TempDir scratch;
    // TMPDIR points at the scratch folder, so the runs below put their snapshot files there.
    ScopedEnv tmp("TMPDIR", QFile::encodeName(scratch.path()));
    f.disk.write(QStringLiteral("a.txt"), "same");
    f.downloads.write(QStringLiteral("b.txt"), "same");
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.disk.path()})).status, 0);

    // One left by a process that was killed, and one of a process that still runs (init).
    QProcess gone;
    // A process that ends at once gives an id of a process that no longer runs.
    gone.start(QStringLiteral("true"), {});
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(60000));
    // A file named after a dead process id must be removed; one named after process 1, which runs,
    // must stay.
    const QString orphan = scratch.write(QStringLiteral("cdkorv-snapshot-%1-1234.db").arg(deadPid), "old");
    const QString alive = scratch.write(QStringLiteral("cdkorv-snapshot-1-1234.db"), "in use");

    // One run on a real folder and one on a folder that does not exist, which fails; neither may
    // leave its own scratch file behind.
    for (const QString &folder : {f.downloads.path(), f.disk.file(QStringLiteral("missing"))}) {
        QProcess check;
        check.start(QStringLiteral(CDK_CLI_BINARY),
                    Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("dupes"), folder}));
        ASSERT_TRUE(check.waitForFinished(60000));
    }
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files), QStringList{QFileInfo(alive).fileName()})
        << "the orphan and the checks' own files are gone";
    EXPECT_FALSE(QFileInfo::exists(orphan));
}

TEST(Cli, TwoAddsAndACheckRunSideBySideWhileOneReadsALargeFile)
{
    Fixture f;
    TempDir other;
    f.disk.write(QStringLiteral("a.txt"), "a");
    // Deep enough that the folder rows written before the large file open a batch, whatever
    // order the system lists entries in; then a terabyte that takes no room but minutes to read.
    const QString deep = QStringList(300, QStringLiteral("d")).join(QLatin1Char('/'));
    f.disk.mkdir(deep);
    const QString huge = f.disk.write(deep + QStringLiteral("/huge.img"));
    // Truncating to 2^40 bytes makes a sparse file of one TiB that uses no space.
    ASSERT_EQ(truncate(QFile::encodeName(huge).constData(), std::int64_t(1) << 40), 0);
    other.write(QStringLiteral("b.txt"), "b");
    f.downloads.write(QStringLiteral("a.txt"), "a");
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.downloads.path(), QStringLiteral("--name"),
                          QStringLiteral("first")}))
                  .status,
              0);

    QProcess reading;
    reading.start(QStringLiteral(CDK_CLI_BINARY),
                  Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("add"), f.disk.path(),
                        QStringLiteral("--name"), QStringLiteral("big"), QStringLiteral("--crc-only")}));
    ASSERT_TRUE(reading.waitForStarted());
    // From here the first add is busy reading the large file.
    ASSERT_TRUE(WaitUntilReading(reading, huge))
        << "the large file was never opened: " << reading.readAllStandardError().toStdString();

    // Without waiting the 5 s that end in "database is locked".
    QProcess adding, checking;
    adding.start(QStringLiteral(CDK_CLI_BINARY),
                 Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("add"), other.path(),
                       QStringLiteral("--name"), QStringLiteral("other")}));
    checking.start(QStringLiteral(CDK_CLI_BINARY),
                   Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("dupes"), f.downloads.path()}));
    for (QProcess *process : {&adding, &checking}) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    // The first add must still be reading, or the other two did not overlap with it.
    EXPECT_EQ(reading.state(), QProcess::Running) << "the large file was read already";

    // Ctrl+C ends the read at once; what was recorded stays, marked unfinished.
    ::kill(pid_t(reading.processId()), SIGINT);
    ASSERT_TRUE(reading.waitForFinished(60000));
    EXPECT_EQ(reading.exitCode(), 1);
    EXPECT_TRUE(reading.readAllStandardError().contains("Interrupted by user"));
    cdk::Catalogue catalogue(f.dbDir);
    cdk::db::Statement volumes =
        catalogue.connection().prepare("SELECT MediaName, Complete FROM Media ORDER BY MediaNum");
    QStringList rows;
    while (volumes.step())
        rows << QStringLiteral("%1 %2").arg(volumes.text(0)).arg(volumes.int64(1));
    // big took number 2, as it started before other, and stays with Complete 0; the other two
    // finished.
    EXPECT_EQ(rows,
              (QStringList{QStringLiteral("first 1"), QStringLiteral("big 0"), QStringLiteral("other 1")}));
}

TEST(Cli, AnAddKilledMidWayLeavesASoundCatalogueWhoseCountsAreItsRows)
{
    Fixture f;
    // 40 small files spread over 4 folders, file i holding i + 1 bytes.
    for (int i = 0; i < 40; ++i)
        f.disk.write(QStringLiteral("folder%1/file%2.txt").arg(i % 4).arg(i), QByteArray(i + 1, 'x'));
    // Listed after the small files wherever the system puts it: a terabyte that takes minutes to read.
    const QString deep = QStringList(300, QStringLiteral("z")).join(QLatin1Char('/'));
    f.disk.mkdir(deep);
    const QString huge = f.disk.write(deep + QStringLiteral("/huge.img"));
    ASSERT_EQ(truncate(QFile::encodeName(huge).constData(), std::int64_t(1) << 40), 0);

    QProcess adding;
    adding.start(QStringLiteral(CDK_CLI_BINARY), Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("add"),
                                                       f.disk.path(), QStringLiteral("--crc-only")}));
    ASSERT_TRUE(adding.waitForStarted());
    // Waits until rows are committed (the batch goes as soon as the walk reads without writing).
    const auto committed = [&] {
        // Opening fails while the tool has not yet created the catalogue; that counts as no rows.
        try {
            auto connection = cdk::db::Connection::open(cdk::CatalogueFilePath(f.dbDir), false);
            cdk::db::Statement files = connection.prepare("SELECT count(*) FROM ImageCo");
            files.step();
            return files.int64(0);
        } catch (const cdk::DbError &) { // not made yet
            return std::int64_t(0);
        }
    };
    WaitUntil([&] { return adding.state() != QProcess::Running || committed() > 0; }, kWaitBound,
              std::chrono::milliseconds(20));
    // The add must still be running when killed, or the checks below would see a finished
    // catalogue. SIGKILL gives it no chance to tidy up.
    ASSERT_EQ(adding.state(), QProcess::Running) << adding.readAllStandardError().toStdString();
    ::kill(pid_t(adding.processId()), SIGKILL);
    ASSERT_TRUE(adding.waitForFinished(60000));

    cdk::Catalogue catalogue(f.dbDir);
    auto &c = catalogue.connection();
    const auto number = [&c](const char *sql) {
        cdk::db::Statement statement = c.prepare(sql);
        statement.step();
        return statement.int64(0);
    };
    // integrity_check returns a single "ok" row for a sound database. The checks after it need the
    // stored counts to equal the rows present, for the volume and for each folder.
    EXPECT_EQ(number("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
    EXPECT_GT(number("SELECT count(*) FROM ImageCo"), 0);
    EXPECT_EQ(number("SELECT Complete FROM Media"), 0);
    EXPECT_EQ(number("SELECT FilesCount FROM Media"), number("SELECT count(*) FROM ImageCo"));
    EXPECT_EQ(number("SELECT count(*) FROM Paths p WHERE FilesCount <>"
                     " (SELECT count(*) FROM ImageCo WHERE Path = p.PathNum)"),
              0);
}

namespace {

// Puts back a file's modification time to the nanosecond after its bytes changed, as `touch -r` does.
void RewriteKeepingTime(const QString &path, const QByteArray &content)
{
    struct stat st
    {
    };
    // The old times are read before writing, because the write changes the modification time.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
    file.close();
    // Both access and modification time get the old modification time, nanoseconds included, so
    // size and time are as recorded while the bytes differ.
    const timespec times[2] = {st.st_mtim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

TEST(Cli, VerifyListsWhatIsNotAsRecordedAndFailsOnlyOnDecayedOrUnreadableFiles)
{
    // Each case gives one change, the exit status and the one line verify prints. Status 1 comes
    // only from decayed and unreadable files; new, missing and changed files are reported with
    // status 0.
    const struct
    {
        const char *what;
        std::function<void(const TempDir &)> change;
        int status;
        const char *line; // what is printed, %1 standing for the disk
    } cases[] = {
        {"nothing changed", [](const TempDir &) {}, 0, nullptr},
        {"a new file", [](const TempDir &d) { d.write(QStringLiteral("new.txt"), "new"); }, 0,
         "new\t%1/new.txt\n"},
        {"a removed file", [](const TempDir &d) { QFile::remove(d.file(QStringLiteral("b.txt"))); }, 0,
         "missing\t%1/b.txt\n"},
        {"a truncated file", [](const TempDir &d) { QFile::resize(d.file(QStringLiteral("b.txt")), 1); }, 0,
         "changed\t%1/b.txt\t1 bytes, recorded 4\n"},
        {"bytes changed under their old time",
         [](const TempDir &d) { RewriteKeepingTime(d.file(QStringLiteral("b.txt")), "bbbB"); }, 1,
         "decayed\t%1/b.txt\n"},
        // Every read of a process's own memory at address 0 fails, also for root.
        {"a file no read succeeds on",
         [](const TempDir &d) {
             QFile::remove(d.file(QStringLiteral("empty")));
             QFile::link(QStringLiteral("/proc/self/mem"), d.file(QStringLiteral("empty")));
         },
         1, "unreadable\t%1/empty\tCannot read %1/empty: Input/output error\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh catalogue and disk per case, with three recorded files: a.txt, b.txt of 4 bytes
        // and an empty file.
        Fixture f;
        f.disk.write(QStringLiteral("a.txt"), "a");
        f.disk.write(QStringLiteral("b.txt"), "bbbb");
        f.disk.write(QStringLiteral("empty"), "");
        ASSERT_EQ(
            f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("D")}))
                .status,
            0);
        c.change(f.disk);

        const Result text = f.run(Args({QStringLiteral("verify"), QStringLiteral("D")}));
        EXPECT_EQ(text.status, c.status) << text.err.toStdString();
        EXPECT_EQ(text.out, c.line ? QString::fromLatin1(c.line).arg(f.disk.path()) : QString());
        // The summary goes to standard error and begins with the volume's root.
        EXPECT_TRUE(text.err.startsWith(QStringLiteral("Verified %1: ").arg(f.disk.path())))
            << text.err.toStdString();

        const Result json =
            f.run(Args({QStringLiteral("verify"), QStringLiteral("1"), QStringLiteral("--json")}));
        EXPECT_EQ(json.status, c.status);
        const QJsonArray objects = json.json();
        // JSON gives one object per finding and then a summary object last.
        ASSERT_EQ(objects.size(), c.line ? 2 : 1);
        const QJsonObject summary = objects.last().toObject();
        EXPECT_EQ(summary.value(QStringLiteral("record")).toString(), QStringLiteral("summary"));
        EXPECT_EQ(summary.value(QStringLiteral("root")).toString(), f.disk.path());
        qint64 counted = 0;
        // The summary's counts cover each of the 3 recorded files once; a new file is not among
        // them.
        for (const char *key : {"unchanged", "decayed", "changed", "missing", "unreadable", "unchecked"})
            counted += summary.value(QLatin1String(key)).toInteger();
        EXPECT_EQ(counted, 3) << "every recorded file is counted once";
        if (c.line) {
            const QJsonObject file = objects.first().toObject();
            EXPECT_EQ(file.value(QStringLiteral("record")).toString(), QStringLiteral("file"));
            EXPECT_TRUE(QString::fromLatin1(c.line).startsWith(
                file.value(QStringLiteral("finding")).toString() + u'\t'));
            const QString finding = file.value(QStringLiteral("finding")).toString();
            EXPECT_EQ(summary.value(finding).toInteger(), 1);
            // Only what applies: no size on the disk for a missing file, no record of a new one.
            EXPECT_EQ(file.contains(QStringLiteral("size")), finding != QLatin1String("missing"));
            EXPECT_EQ(file.contains(QStringLiteral("recorded_size")), finding != QLatin1String("new"));
        }
        // The volume's last verification is what the properties show.
        cdk::Catalogue catalogue(f.dbDir);
        cdk::db::Statement stored =
            catalogue.connection().prepare("SELECT VerifiedAt IS NOT NULL, VerifyResult FROM Media");
        ASSERT_TRUE(stored.step());
        EXPECT_EQ(stored.int64(0), 1);
        // The stored VerifyResult is the summary text after "Verified <root>: ".
        EXPECT_EQ(text.err.mid(text.err.indexOf(u':') + 2).trimmed(), stored.text(1));
    }
}

TEST(Cli, VerifyRefusesWhatItCannotVerify)
{
    Fixture f;
    f.disk.write(QStringLiteral("a.txt"), "a");
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("D")}))
            .status,
        0);
    const QString notAFolder = f.disk.file(QStringLiteral("a.txt"));
    // A second argument is a folder to verify instead of the volume's root; a file or a missing
    // path is refused like any non-folder.
    const struct
    {
        QStringList args;
        int status;
        const char *message;
    } cases[] = {
        {Args({QStringLiteral("verify")}), 2, "missing argument"},
        {Args({QStringLiteral("verify"), QStringLiteral("D"), f.disk.path(), QStringLiteral("more")}), 2,
         "too many arguments"},
        {Args({QStringLiteral("verify"), QStringLiteral("E")}), 1, "no volume E"},
        {Args({QStringLiteral("verify"), QStringLiteral("D"), notAFolder}), 1, "is not a folder"},
        {Args({QStringLiteral("verify"), QStringLiteral("D"), f.disk.file(QStringLiteral("gone"))}), 1,
         "is not a folder"},
    };
    for (const auto &c : cases) {
        const Result result = f.run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(c.message))) << result.err.toStdString();
    }
    // No refused command stored a verification time.
    cdk::Catalogue catalogue(f.dbDir);
    cdk::db::Statement stored = catalogue.connection().prepare("SELECT VerifiedAt IS NULL FROM Media");
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(stored.int64(0), 1);
}

TEST(Cli, CtrlCDuringAVerifyStopsItAndKeepsTheLastVerification)
{
    Fixture f;
    const QString huge = f.disk.write(QStringLiteral("huge.bin"), "x");
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("D")}))
            .status,
        0);
    // A terabyte of holes, recorded as if it had been read: verifying it would take many minutes.
    constexpr std::int64_t kSize = std::int64_t(1) << 40;
    ASSERT_EQ(truncate(QFile::encodeName(huge).constData(), kSize), 0);
    {
        cdk::Catalogue catalogue(f.dbDir);
        // With the recorded size equal to the file's, the size check passes and verify goes on to
        // read the terabyte.
        catalogue.connection().prepare("UPDATE ImageCo SET FileSize = ?").bindAll(kSize).run();
        // An earlier verification that the interrupted run must leave in place.
        catalogue.connection().exec("UPDATE Media SET VerifiedAt = 1000, VerifyResult = 'earlier'");
    }

    QProcess verifying;
    verifying.start(QStringLiteral(CDK_CLI_BINARY),
                    Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("verify"), QStringLiteral("D")}));
    ASSERT_TRUE(verifying.waitForStarted());
    // Once the file is open the job runs, and Ctrl+C is the job's stop request.
    ASSERT_TRUE(WaitUntilReading(verifying, huge)) << verifying.readAllStandardError().toStdString();
    ::kill(pid_t(verifying.processId()), SIGINT);
    ASSERT_TRUE(verifying.waitForFinished(60000));
    // NormalExit: the tool catches SIGINT and ends on its own with status 1 instead of being ended
    // by the signal.
    EXPECT_EQ(verifying.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(verifying.exitCode(), 1);
    EXPECT_TRUE(verifying.readAllStandardError().contains("Interrupted by user"));

    cdk::Catalogue catalogue(f.dbDir);
    cdk::db::Statement stored = catalogue.connection().prepare("SELECT VerifiedAt, VerifyResult FROM Media");
    ASSERT_TRUE(stored.step());
    // VerifiedAt and VerifyResult are unchanged, so the broken-off run stored nothing.
    EXPECT_EQ(stored.int64(0), 1000);
    EXPECT_EQ(stored.text(1), QStringLiteral("earlier"));
}

TEST(Cli, ReportsSayWhatOnlyOneVolumeHoldsAndWhichVolumesOthersHoldWhole)
{
    Fixture f;
    // Alpha has a 5000-byte file found nowhere else and two equal files found only on Alpha; the
    // shared content is on all three volumes, under another name on Gamma; only.txt exists only on
    // Gamma.
    const struct
    {
        const char *volume;
        const char *name;
        QByteArray content;
    } files[] = {
        {"Alpha", "big.bin", QByteArray(5000, 'a')},
        {"Alpha", "shared.txt", "shared"},
        {"Alpha", "sub/same.txt", "on Alpha twice"},
        {"Alpha", "same.txt", "on Alpha twice"},
        {"Beta", "shared.txt", "shared"},
        {"Gamma", "shared copy.txt", "shared"},
        {"Gamma", "only.txt", "only on Gamma"},
    };
    for (const auto &file : files)
        f.disk.write(QLatin1String(file.volume) + u'/' + QLatin1String(file.name), file.content);
    for (const char *volume : {"Alpha", "Beta", "Gamma"})
        ASSERT_EQ(
            f.run(Args({QStringLiteral("add"), f.disk.file(QLatin1String(volume)), QStringLiteral("--md5")}))
                .status,
            0);

    const Result single = f.run(Args({QStringLiteral("report"), QStringLiteral("single-copy")}));
    EXPECT_EQ(single.status, 0) << single.err.toStdString();
    QStringList lines = single.out.split(u'\n', Qt::SkipEmptyParts);
    // Four single-copy files: big.bin, the two same.txt and only.txt; shared content is left out
    // because other volumes hold it.
    ASSERT_EQ(lines.size(), 4) << single.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("5000\tAlpha\t%1").arg(f.disk.file(QStringLiteral("Alpha/big.bin"))));
    // The first line is the largest file; the two 14-byte lines come in no fixed order, so they
    // are sorted before comparing.
    std::sort(lines.begin() + 1, lines.begin() + 3);
    EXPECT_EQ(
        lines.mid(1),
        (QStringList{QStringLiteral("14\tAlpha\t%1").arg(f.disk.file(QStringLiteral("Alpha/same.txt"))),
                     QStringLiteral("14\tAlpha\t%1").arg(f.disk.file(QStringLiteral("Alpha/sub/same.txt"))),
                     QStringLiteral("13\tGamma\t%1").arg(f.disk.file(QStringLiteral("Gamma/only.txt")))}));
    // Alpha: 3 of its 4 files, 5000 + 14 + 14 = 5028 bytes of 5034, both shown rounded as 4.9 KiB.
    EXPECT_TRUE(single.err.contains(
        QLatin1String("Volume 1 \"Alpha\": 3 of 4 files (4.9 KiB of 4.9 KiB) are on no other volume")))
        << single.err.toStdString();
    EXPECT_TRUE(single.err.contains(QLatin1String("Volume 2 \"Beta\": 0 of 1 files")));

    // Naming a volume limits the report to it; JSON gives each file and then a volume record.
    const Result one = f.run(Args({QStringLiteral("report"), QStringLiteral("single-copy"),
                                   QStringLiteral("Gamma"), QStringLiteral("--json")}));
    EXPECT_EQ(one.status, 0);
    const QJsonArray objects = one.json();
    ASSERT_EQ(objects.size(), 2);
    const QJsonObject file = objects[0].toObject(), volume = objects[1].toObject();
    EXPECT_EQ(file.value(QStringLiteral("record")).toString(), QStringLiteral("file"));
    EXPECT_EQ(file.value(QStringLiteral("path")).toString(), f.disk.file(QStringLiteral("Gamma/only.txt")));
    EXPECT_EQ(file.value(QStringLiteral("size")).toInteger(), 13);
    EXPECT_EQ(file.value(QStringLiteral("volume_number")).toInteger(), 3);
    EXPECT_FALSE(file.value(QStringLiteral("unread")).toBool());
    EXPECT_EQ(volume.value(QStringLiteral("record")).toString(), QStringLiteral("volume"));
    EXPECT_EQ(volume.value(QStringLiteral("volume")).toString(), QStringLiteral("Gamma"));
    EXPECT_EQ(volume.value(QStringLiteral("files")).toInteger(), 2);
    EXPECT_EQ(volume.value(QStringLiteral("single_copy_files")).toInteger(), 1);
    EXPECT_EQ(volume.value(QStringLiteral("single_copy_bytes")).toInteger(), 13);

    const Result contained = f.run(Args({QStringLiteral("report"), QStringLiteral("contained")}));
    EXPECT_EQ(contained.status, 0);
    // Beta is the only volume all of whose files are on others: its 6-byte shared.txt is on Alpha
    // (1) and, under another name, on Gamma (3).
    EXPECT_EQ(contained.out, QStringLiteral("2\tBeta\t1 files\t6 bytes\theld by 1 \"Alpha\", 3 \"Gamma\"\n"));
    const QJsonArray containedJson =
        f.run(Args({QStringLiteral("report"), QStringLiteral("contained"), QStringLiteral("--json")})).json();
    ASSERT_EQ(containedJson.size(), 1);
    EXPECT_EQ(containedJson[0].toObject().value(QStringLiteral("held_by")).toArray().size(), 2);

    const struct
    {
        QStringList args;
        int status;
        const char *message;
    } refused[] = {
        {Args({QStringLiteral("report")}), 2, "missing argument"},
        {Args({QStringLiteral("report"), QStringLiteral("everything")}), 2, "single-copy or contained"},
        {Args({QStringLiteral("report"), QStringLiteral("contained"), QStringLiteral("Beta")}), 2,
         "takes no volume"},
        {Args({QStringLiteral("report"), QStringLiteral("single-copy"), QStringLiteral("Delta")}), 1,
         "no volume Delta"},
    };
    for (const auto &c : refused) {
        const Result result = f.run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(c.message))) << result.err.toStdString();
    }
}

TEST(Cli, CheckTellsAWholeCatalogueFromADamagedOneAndRebuildsDamagedIndexes)
{
    Fixture f;
    f.disk.write(QStringLiteral("uniquename-zzz.dat"), "x");
    f.disk.write(QStringLiteral("sub/other.txt"), "y");
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.disk.path()})).status, 0);

    Result help = f.run(Args({QStringLiteral("check"), QStringLiteral("--help")}));
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--repair")));

    Result whole = f.run(Args({QStringLiteral("check"), QStringLiteral("--json")}));
    EXPECT_EQ(whole.status, 0) << whole.err.toStdString();
    ASSERT_EQ(whole.json().size(), 1);
    EXPECT_TRUE(whole.json().at(0).toObject().value(QStringLiteral("whole")).toBool());
    EXPECT_EQ(whole.json().at(0).toObject().value(QStringLiteral("files")).toInteger(), 2);

    // Damages the indName entry for the file name, so check finds the index damaged below.
    cdk::test::DamageIndexEntry(cdk::CatalogueFilePath(f.dbDir), "indName", "uniquename-zzz");
    // Without a terminal and without --repair nothing is rebuilt; on a terminal No keeps it so too.
    const struct
    {
        const char *what;
        QStringList extra;
        bool terminal;
        QStringList answers;
        int status;
    } cases[] = {
        {"no terminal", {}, false, {}, 1},
        {"answered no", {}, true, {QStringLiteral("n")}, 1},
        {"answered yes", {}, true, {QStringLiteral("y")}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.status == 0) {
            // Damaged again for the case that mends it: the earlier ones left it as it was.
            Result before = f.run(Args({QStringLiteral("check"), QStringLiteral("--json")}));
            ASSERT_EQ(before.status, 1);
        }
        Result checked =
            f.run(Args({QStringLiteral("check"), QStringLiteral("--json")}) + c.extra, c.terminal, c.answers);
        EXPECT_EQ(checked.status, c.status) << checked.err.toStdString();
        ASSERT_EQ(checked.json().size(), 1);
        const QJsonObject report = checked.json().at(0).toObject();
        EXPECT_EQ(report.value(QStringLiteral("whole")).toBool(), c.status == 0);
        if (c.status == 1) {
            EXPECT_EQ(report.value(QStringLiteral("damagedIndexes")).toArray(),
                      QJsonArray{QStringLiteral("indName")});
            EXPECT_TRUE(checked.err.contains(QStringLiteral("damaged"))) << checked.err.toStdString();
        } else {
            EXPECT_EQ(report.value(QStringLiteral("rebuilt")).toArray(),
                      QJsonArray{QStringLiteral("indName")});
        }
    }
    // Once rebuilt, check finds the catalogue whole.
    EXPECT_EQ(f.run(Args({QStringLiteral("check")})).status, 0);

    // --repair rebuilds without asking; wrong counts are found but no rebuild mends them.
    cdk::test::DamageIndexEntry(cdk::CatalogueFilePath(f.dbDir), "indName", "uniquename-zzz");
    Result repaired = f.run(Args({QStringLiteral("check"), QStringLiteral("--repair")}));
    EXPECT_EQ(repaired.status, 0) << repaired.out.toStdString() << repaired.err.toStdString();
    EXPECT_TRUE(repaired.out.contains(QStringLiteral("Rebuilt: indName"))) << repaired.out.toStdString();
    {
        auto connection = cdk::db::Connection::open(cdk::CatalogueFilePath(f.dbDir), false);
        // A stored file count of 7 against the volume's 2 rows; counts are not an index, so no
        // rebuild changes them.
        connection.exec("UPDATE Media SET FilesCount = 7");
    }
    Result counts = f.run(Args({QStringLiteral("check"), QStringLiteral("--repair")}));
    EXPECT_EQ(counts.status, 1);
    EXPECT_TRUE(counts.out.contains(QStringLiteral("7 files counted, 2 stored"))) << counts.out.toStdString();
}

TEST(Cli, SearchForThirtyTwoZerosFindsNothingAndSaysWhy)
{
    Fixture f;
    f.disk.write(QStringLiteral("a.txt"), "abc");
    // --crc-only: the file gets no MD5 digest.
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--crc-only")})).status, 0);
    // Thirty-two zeros is how a volume without digests shows its MD5 column, so this search must
    // not match every such file.
    Result zeros = f.run(Args({QStringLiteral("search"), QString(32, u'0')}));
    EXPECT_EQ(zeros.status, 0);
    EXPECT_TRUE(zeros.bytes.isEmpty()) << zeros.bytes.toStdString();
    EXPECT_TRUE(zeros.err.contains(QStringLiteral("no MD5 digest"))) << zeros.err.toStdString();
}

TEST(Cli, AForeignTriggerInTheCatalogueIsRefusedAndEveryRowStays)
{
    Fixture f;
    f.disk.write(QStringLiteral("one/a.txt"), "a");
    f.disk.write(QStringLiteral("two/b.txt"), "b");
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.disk.file(QStringLiteral("one"))})).status, 0);
    {
        auto connection = cdk::db::Connection::open(cdk::CatalogueFilePath(f.dbDir), false);
        // After each insert into ImageCo the trigger deletes every row of a lower path number.
        connection.exec("CREATE TRIGGER wipe AFTER INSERT ON ImageCo BEGIN DELETE FROM ImageCo WHERE Path < "
                        "NEW.Path; END;");
    }
    // Both an add and a delete-volume refuse to run with the trigger present and name it.
    for (const QStringList &command :
         {Args({QStringLiteral("add"), f.disk.file(QStringLiteral("two"))}),
          Args({QStringLiteral("delete-volume"), QStringLiteral("1"), QStringLiteral("--yes")})}) {
        Result refused = f.run(command);
        EXPECT_EQ(refused.status, 1) << command.join(u' ').toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("trigger \"wipe\""))) << refused.err.toStdString();
    }
    auto connection = cdk::db::Connection::open(cdk::CatalogueFilePath(f.dbDir), false);
    cdk::db::Statement files = connection.prepare("SELECT count(*) FROM ImageCo");
    ASSERT_TRUE(files.step());
    // The first volume's one file is still there.
    EXPECT_EQ(files.int64(0), 1);
}

// Several real processes on one catalogue at once: two adding volumes, three checking folders, one
// importing, one deleting a volume and one searching. None may fail for the catalogue being busy,
// none may leave a volume incomplete, and the catalogue is whole at the end.
TEST(CliSoak, ManyCommandsAtOnceAllFinishAndLeaveTheCatalogueWhole)
{
    Fixture f;
    // 2000 small files in 20 folders to add, and 300 downloads to check.
    for (int folder = 0; folder < 20; ++folder)
        for (int file = 0; file < 100; ++file)
            f.disk.write(QStringLiteral("d%1/f%2.txt").arg(folder).arg(file),
                         QByteArray::number(folder * 1000 + file));
    for (int file = 0; file < 300; ++file)
        f.downloads.write(QStringLiteral("g%1.txt").arg(file), QByteArray::number(file * 7));
    TempDir csv;
    QByteArray lines;
    // A 20000-line listing in CSV form over 50 folders, for the imports.
    for (int line = 0; line < 20000; ++line)
        lines += "file" + QByteArray::number(line) + ".txt," + QByteArray::number(line) + ",1234ABCD,\\dir" +
                 QByteArray::number(line % 50) + ",\r\n";
    const QString csvFile = csv.write(QStringLiteral("listing.csv"), lines);
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.downloads.path(), QStringLiteral("--name"),
                          QStringLiteral("old")}))
                  .status,
              0);

    const QString cli = QStringLiteral(CDK_CLI_BINARY);
    // One string holding both words, put into the shell command as it is so the shell splits it
    // into two arguments.
    const QString db = QStringLiteral("--db ") + f.dbDir;
    // Each lane runs its commands one after the other and stops at the first that fails.
    const auto lane = [&](int times, const QString &command) {
        return QStringLiteral("for i in $(seq %1); do \"%2\" %3 %4 >/dev/null || exit 1; done")
            .arg(times)
            .arg(cli, db, command);
    };
    // Four adds in each of two lanes, nine dupes runs over three lanes, two imports, twenty
    // searches, and one delete of volume "old" started a second late, all at once.
    const QStringList lanes{
        lane(4, QStringLiteral("add '%1' --name a$i").arg(f.disk.path())),
        lane(4, QStringLiteral("add '%1' --name b$i --md5").arg(f.disk.path())),
        lane(3, QStringLiteral("dupes '%1'").arg(f.downloads.path())),
        lane(3, QStringLiteral("dupes '%1'").arg(f.disk.path())),
        lane(3, QStringLiteral("dupes '%1' --json").arg(f.downloads.path())),
        lane(2, QStringLiteral("import '%1'").arg(csvFile)),
        QStringLiteral("sleep 1; ") + lane(1, QStringLiteral("delete-volume old --yes")),
        lane(20, QStringLiteral("search 'f1*'")),
    };
    std::vector<std::unique_ptr<QProcess>> running;
    for (const QString &script : lanes) {
        running.push_back(std::make_unique<QProcess>());
        running.back()->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
        QProcess &process = *running[i];
        // Up to 180 s for each lane.
        ASSERT_TRUE(process.waitForFinished(180000)) << lanes[int(i)].toStdString();
        EXPECT_EQ(process.exitCode(), 0) << lanes[int(i)].toStdString() << "\n"
                                         << process.readAllStandardError().toStdString();
    }

    // check finds the catalogue whole after all of it.
    Result check = f.run(Args({QStringLiteral("check"), QStringLiteral("--json")}));
    EXPECT_EQ(check.status, 0) << check.out.toStdString();
    Result volumes = f.run(Args({QStringLiteral("volumes"), QStringLiteral("--json")}));
    ASSERT_EQ(volumes.status, 0);
    QStringList names;
    for (const QJsonValue &value : volumes.json()) {
        EXPECT_TRUE(value.toObject().value(QStringLiteral("complete")).toBool());
        names << value.toObject().value(QStringLiteral("name")).toString();
    }
    names.sort();
    // Every add and import left a volume, both imports named "listing" after the file, and "old"
    // is gone.
    EXPECT_EQ(names, (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3"),
                                  QStringLiteral("a4"), QStringLiteral("b1"), QStringLiteral("b2"),
                                  QStringLiteral("b3"), QStringLiteral("b4"), QStringLiteral("listing"),
                                  QStringLiteral("listing")}));
}

namespace {

// Sets both access and modification time of path to whole seconds since the epoch.
void SetTime(const QString &path, std::int64_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

} // namespace

TEST(Cli, UpdateSaysWhatChangedListsADryRunAndLeavesOutWhatItIsTold)
{
    Fixture f;
    // The volume's root; the four files written into it next all get the time 1 600 000 000 s, so
    // later edits show in their times as well as their content.
    const QString disk = f.disk.mkdir(QStringLiteral("DISK"));
    for (const char *name : {"keep.txt", "edit.txt", "gone.txt", "scratch.tmp"})
        SetTime(f.disk.write(QStringLiteral("DISK/") + QLatin1String(name), name), 1'600'000'000);
    // *.tmp keeps scratch.tmp out; the empty mask does not appear among the stored excludes
    // checked below.
    const Result added =
        f.run(Args({QStringLiteral("add"), disk, QStringLiteral("--exclude"), QStringLiteral("*.tmp"),
                    QStringLiteral("--exclude"), QStringLiteral("")}));
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.contains(QLatin1String("3 files"))) << added.out.toStdString();

    // edit.txt gets new content and a time one second later, so it counts as changed.
    SetTime(f.disk.write(QStringLiteral("DISK/edit.txt"), "edited"), 1'600'000'001);
    QFile::remove(f.disk.file(QStringLiteral("DISK/gone.txt")));
    f.disk.write(QStringLiteral("DISK/New/new.txt"), "new");
    // more.tmp falls under the stored *.tmp mask and is not listed as added.
    f.disk.write(QStringLiteral("DISK/more.tmp"), "left out");

    const Result dry =
        f.run(Args({QStringLiteral("update"), QStringLiteral("DISK"), QStringLiteral("--dry-run")}));
    EXPECT_EQ(dry.status, 0) << dry.err.toStdString();
    // The new folder New is listed with a trailing slash before its file; keep.txt is the one
    // unchanged file.
    EXPECT_EQ(
        dry.out,
        QStringLiteral("added\t%1/New/\nadded\t%1/New/new.txt\nchanged\t%1/edit.txt\nremoved\t%1/gone.txt\n")
            .arg(disk));
    EXPECT_TRUE(
        dry.err.contains(QLatin1String("Nothing was changed; the update would give: 1 added, 1 changed,"
                                       " 1 removed, 1 unchanged (folders: 1 added, 0 removed)")))
        << dry.err.toStdString();
    const QJsonArray changes = f.run(Args({QStringLiteral("update"), QStringLiteral("1"),
                                           QStringLiteral("--dry-run"), QStringLiteral("--json")}))
                                   .json();
    ASSERT_EQ(changes.size(), 4);
    // In JSON the folder is marked with folder true, and its path has no trailing slash.
    EXPECT_EQ(changes.at(0).toObject(), (QJsonObject{{QStringLiteral("change"), QStringLiteral("added")},
                                                     {QStringLiteral("path"), disk + QStringLiteral("/New")},
                                                     {QStringLiteral("folder"), true}}));

    const Result updated = f.run(Args({QStringLiteral("update"), QStringLiteral("1")}));
    EXPECT_EQ(updated.status, 0) << updated.err.toStdString();
    EXPECT_EQ(updated.out,
              QStringLiteral("Updated volume 1 \"DISK\": 1 added, 1 changed, 1 removed, 1 unchanged"
                             " (folders: 1 added, 0 removed)\n"));
    const QJsonObject again =
        f.run(Args({QStringLiteral("update"), QStringLiteral("1"), QStringLiteral("--json")}))
            .json()
            .at(0)
            .toObject();
    // Run again on the updated volume: keep.txt, edit.txt and New/new.txt are now unchanged.
    EXPECT_EQ(again.value(QStringLiteral("unchanged")).toInteger(), 3);
    EXPECT_EQ(again.value(QStringLiteral("added")).toInteger() +
                  again.value(QStringLiteral("changed")).toInteger() +
                  again.value(QStringLiteral("removed")).toInteger(),
              0);

    // What the volume holds now, and what its last walk found.
    const QJsonObject volume =
        f.run(Args({QStringLiteral("volumes"), QStringLiteral("--json")})).json().at(0).toObject();
    EXPECT_EQ(volume.value(QStringLiteral("files")).toInteger(), 3);
    EXPECT_EQ(volume.value(QStringLiteral("excludes")).toArray(), QJsonArray{QStringLiteral("*.tmp")});
    // The walk also records the file system's size, free space, type and time.
    EXPECT_GT(volume.value(QStringLiteral("fs_size")).toInteger(), 0);
    EXPECT_GE(volume.value(QStringLiteral("fs_free")).toInteger(-1), 0);
    EXPECT_FALSE(volume.value(QStringLiteral("fs_type")).toString().isEmpty());
    EXPECT_TRUE(
        QDateTime::fromString(volume.value(QStringLiteral("walked_at")).toString(), Qt::ISODate).isValid());

    // Other masks replace the stored ones; a folder that is not the volume is refused with the reason.
    const Result replaced = f.run(Args(
        {QStringLiteral("update"), QStringLiteral("1"), QStringLiteral("--exclude"), QStringLiteral("New")}));
    // --exclude New replaces *.tmp: scratch.tmp and more.tmp are now added, New/new.txt removed,
    // keep.txt and edit.txt unchanged.
    EXPECT_TRUE(replaced.out.contains(QLatin1String("2 added, 0 changed, 1 removed, 2 unchanged")))
        << replaced.out.toStdString();
    f.downloads.write(QStringLiteral("other.txt"), "another folder");
    // A folder that is not the volume's root cannot be matched to the volume, and the update
    // refuses with status 1.
    const Result elsewhere = f.run(Args({QStringLiteral("update"), QStringLiteral("1"), f.downloads.path()}));
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_TRUE(elsewhere.err.contains(QLatin1String("Cannot tell whether"))) << elsewhere.err.toStdString();
}

TEST(Cli, AnUpdateKilledMidWayLeavesTheVolumeAsItWas)
{
    Fixture f;
    for (int i = 0; i < 40; ++i)
        f.disk.write(QStringLiteral("folder%1/file%2.txt").arg(i % 4).arg(i), QByteArray(i + 1, 'x'));
    ASSERT_EQ(f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--crc-only")})).status, 0);
    // Captures every row of the three tables in a fixed order, so the whole catalogue can be
    // compared before and after.
    const auto everything = [&f] {
        cdk::Catalogue catalogue(f.dbDir);
        auto &c = catalogue.connection();
        return Rows(c, "SELECT * FROM Media") + Rows(c, "SELECT * FROM Paths ORDER BY PathNum") +
               Rows(c, "SELECT * FROM ImageCo ORDER BY Num");
    };
    const QStringList before = everything();

    // The disk changes: files edited and removed, and a terabyte that takes no room but minutes to read.
    for (int i = 0; i < 40; i += 3)
        f.disk.write(QStringLiteral("folder%1/file%2.txt").arg(i % 4).arg(i), "edited");
    // The loop above edits the 14 files with i = 0, 3, ..., 39; this removes file1, which it did
    // not touch.
    QFile::remove(f.disk.file(QStringLiteral("folder1/file1.txt")));
    const QString huge = f.disk.write(QStringLiteral("folder2/huge.img"));
    ASSERT_EQ(truncate(QFile::encodeName(huge).constData(), std::int64_t(1) << 40), 0);

    QProcess updating;
    updating.start(QStringLiteral(CDK_CLI_BINARY),
                   Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("update"), QStringLiteral("1")}));
    ASSERT_TRUE(updating.waitForStarted());
    // Killed while it reads, before it has written anything.
    ASSERT_TRUE(WaitUntilReading(updating, huge)) << updating.readAllStandardError().toStdString();
    ::kill(pid_t(updating.processId()), SIGKILL);
    ASSERT_TRUE(updating.waitForFinished(60000));

    {
        cdk::Catalogue catalogue(f.dbDir);
        cdk::db::Statement check = catalogue.connection().prepare("SELECT * FROM pragma_integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), QStringLiteral("ok"));
    }
    // The killed update left every row as it was.
    EXPECT_EQ(everything(), before);

    // Nothing of the killed run is left over to disturb the next one.
    QFile::remove(huge);
    const Result updated = f.run(Args({QStringLiteral("update"), QStringLiteral("1")}));
    // 40 recorded files: 14 edited, 1 removed, 40 - 14 - 1 = 25 unchanged, and nothing added once
    // huge.img is gone.
    EXPECT_TRUE(updated.out.contains(QLatin1String("0 added, 14 changed, 1 removed, 25 unchanged")))
        << updated.out.toStdString() << updated.err.toStdString();
}

namespace {

// The trash of a home of the test's own, for the tool run in this process and in child processes.
struct ScratchTrash
{
    TempDir home;
    // Members are built in order, home first, so the variables below can use its path.
    ScopedEnv homeVariable{"HOME", QFile::encodeName(home.path())};
    ScopedEnv dataVariable{"XDG_DATA_HOME", QFile::encodeName(home.file(QStringLiteral("data")))};
    QString trash = home.file(QStringLiteral("data/Trash"));

    // Counts the files now in the trash's files folder.
    qsizetype trashed() const { return QDir(trash + QStringLiteral("/files")).entryList(QDir::Files).size(); }
};

// Splits text into non-empty lines and sorts them, so outputs can be compared whatever their row
// order.
QStringList Lines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

} // namespace

TEST(Cli, MissingListsTheFilesNoVolumeHoldsAndNamesUnreadableOnesApart)
{
    Fixture f;
    f.disk.write(QStringLiteral("archived.txt"), "archived");
    f.disk.write(QStringLiteral("old/changed.txt"), "abcd");
    f.disk.write(QStringLiteral("empty"), "");
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("D")})).status, 0);
    f.downloads.write(QStringLiteral("copy of archived.txt"), "archived");
    // Of a size the disk has, other bytes; of a size it has not, in a folder.
    f.downloads.write(QStringLiteral("changed.txt"), "abce");
    f.downloads.write(QStringLiteral("photos/2019/new.jpg"), "a new photo");
    // Every read of a process's own memory fails, also for root; it takes the size of the empty file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), f.downloads.file(QStringLiteral("broken"))));

    const Result text = f.run(Args({QStringLiteral("missing"), f.downloads.path()}));
    // The unreadable file makes the status 1 though the listing itself succeeded.
    EXPECT_EQ(text.status, 1) << text.err.toStdString();
    EXPECT_EQ(Lines(text.out), Lines(QStringLiteral("%1/changed.txt\t4\n%1/photos/2019/new.jpg\t11\n")
                                         .arg(f.downloads.path())));
    EXPECT_TRUE(text.err.contains(
        QStringLiteral("Could not be read, so neither missing nor archived: %1/broken").arg(f.downloads.path())))
        << text.err.toStdString();
    // Four files checked, the archived copy, changed.txt, new.jpg and broken; 2 of them are
    // missing.
    EXPECT_TRUE(text.err.contains(QLatin1String("2 of 4 files checked are on no catalogued volume")))
        << text.err.toStdString();

    // The same check, seen from the other side: the one archived file, and nothing of the others.
    const Result dupes = f.run(Args({QStringLiteral("dupes"), f.downloads.path()}));
    EXPECT_EQ(Lines(dupes.out).size(), 1);
    EXPECT_TRUE(dupes.out.startsWith(f.downloads.file(QStringLiteral("copy of archived.txt"))));

    const QJsonArray json = f.run(Args({QStringLiteral("missing"), f.downloads.path(), QStringLiteral("--json")})).json();
    QStringList states;
    for (const QJsonValue &value : json)
        states << value[QStringLiteral("state")].toString() + QLatin1Char(' ') +
                      QFileInfo(value[QStringLiteral("path")].toString()).fileName();
    states.sort();
    EXPECT_EQ(states, (QStringList{QStringLiteral("missing changed.txt"), QStringLiteral("missing new.jpg"),
                                   QStringLiteral("unreadable broken")}));
}

TEST(Cli, MissingCopyKeepsTheTreeKeepsBothAtAClashAndGoesOnRecordForUndo)
{
    Fixture f;
    f.disk.write(QStringLiteral("archived.txt"), "archived");
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("D")})).status, 0);
    f.downloads.write(QStringLiteral("archived.txt"), "archived");
    f.downloads.write(QStringLiteral("top.txt"), "top");
    f.downloads.write(QStringLiteral("photos/2019/new.jpg"), "a new photo");
    const QString archive = f.db.mkdir(QStringLiteral("archive"));
    // top.txt is already taken in the archive, so copying top.txt meets a clash.
    f.db.write(QStringLiteral("archive/top.txt"), "was here first");

    const Result dry = f.run(Args({QStringLiteral("missing"), f.downloads.path(), QStringLiteral("--copy"), archive,
                                   QStringLiteral("--dry-run")}));
    EXPECT_EQ(dry.status, 0) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.contains(QStringLiteral("would copy %1/photos/2019/new.jpg to %2/photos/2019/new.jpg")
                                     .arg(f.downloads.path(), archive)))
        << dry.out.toStdString();
    // The dry run created no folders.
    EXPECT_FALSE(QFileInfo::exists(archive + QStringLiteral("/photos")));

    // Without a terminal only --yes lets it act.
    EXPECT_EQ(f.run(Args({QStringLiteral("missing"), f.downloads.path(), QStringLiteral("--copy"), archive})).status, 2);
    const Result copy =
        f.run(Args({QStringLiteral("missing"), f.downloads.path(), QStringLiteral("--copy"), archive, QStringLiteral("--yes")}));
    EXPECT_EQ(copy.status, 0) << copy.err.toStdString();
    EXPECT_EQ(cdk::test::ReadFile(archive + QStringLiteral("/photos/2019/new.jpg")), "a new photo");
    EXPECT_EQ(cdk::test::ReadFile(archive + QStringLiteral("/top.txt")), "was here first");
    // At the clash both are kept: the copy gets the name "top (2).txt".
    EXPECT_EQ(cdk::test::ReadFile(archive + QStringLiteral("/top (2).txt")), "top");
    // archived.txt already has a catalogued copy and is not copied.
    EXPECT_FALSE(QFileInfo::exists(archive + QStringLiteral("/archived.txt")));
    // The archive is in no catalogued volume, and the tool prints the command that would add it.
    EXPECT_TRUE(copy.err.contains(QStringLiteral("%1 is in no catalogued volume: cdkorv-cli add %1").arg(archive)))
        << copy.err.toStdString();

    // On record, with its files; an undo removes the copies and the folders they needed.
    const QJsonArray actions = f.run(Args({QStringLiteral("history"), QStringLiteral("--json")})).json();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0][QStringLiteral("kind")].toString(), QStringLiteral("copy"));
    EXPECT_EQ(actions[0][QStringLiteral("done")].toInt(), 2);
    // 2 files done, 3 + 11 bytes.
    EXPECT_EQ(actions[0][QStringLiteral("bytes")].toInt(), 3 + 11);
    const QString number = QString::number(actions[0][QStringLiteral("action")].toInt());
    const QJsonArray files = f.run(Args({QStringLiteral("history"), number, QStringLiteral("--json")})).json();
    ASSERT_EQ(files.size(), 2);
    const Result undo = f.run(Args({QStringLiteral("undo"), QStringLiteral("--yes")}));
    EXPECT_EQ(undo.status, 0) << undo.err.toStdString();
    // Undo removed top (2).txt, photos/2019/new.jpg and the folders made for it; the earlier
    // top.txt stays.
    EXPECT_EQ(QDir(archive).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("top.txt")});
    // A copy leaves its source where it was.
    EXPECT_EQ(cdk::test::ReadFile(f.downloads.file(QStringLiteral("top.txt"))), "top");
    EXPECT_TRUE(f.run(Args({QStringLiteral("history")})).out.contains(QLatin1String("\tundone ")));
    // Nothing is left to undo.
    EXPECT_EQ(f.run(Args({QStringLiteral("undo"), QStringLiteral("--yes")})).status, 1);
}

TEST(Cli, TrashKilledMidWayThenUndoRestoresEveryTrashedFileAndNothingElse)
{
    Fixture f;
    // The trash goes into a scratch home, for this process and its child.
    const ScratchTrash trash;
    constexpr int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray content = "file number " + QByteArray::number(i);
        f.disk.write(QStringLiteral("f%1.txt").arg(i), content);
        f.downloads.write(QStringLiteral("f%1.txt").arg(i), content);
    }
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("D"),
                    QStringLiteral("--crc-only")}))
            .status,
        0);

    QProcess trashing;
    // A thousand lines of listing would fill the pipe that nobody reads while the test waits.
    trashing.setStandardOutputFile(QProcess::nullDevice());
    trashing.start(QStringLiteral(CDK_CLI_BINARY), Args({QStringLiteral("--db"), f.dbDir, QStringLiteral("dupes"),
                                                         f.downloads.path(), QStringLiteral("--trash"),
                                                         QStringLiteral("--yes")}));
    ASSERT_TRUE(trashing.waitForStarted());
    // Killed once a hundred files have gone: the journal's rows run ahead of the files, so a count of
    // rows would not say that the trash is under way.
    const auto trashed = [&] { return kFiles - QDir(f.downloads.path()).entryList(QDir::Files).size(); };
    // Polls every 5 ms.
    WaitUntil([&] { return trashing.state() != QProcess::Running || trashed() >= 100; }, kWaitBound,
              std::chrono::milliseconds(5));
    ASSERT_EQ(trashing.state(), QProcess::Running) << trashing.readAllStandardError().toStdString();
    ::kill(pid_t(trashing.processId()), SIGKILL);
    ASSERT_TRUE(trashing.waitForFinished(60000));
    // The kill must have come midway: some files trashed, some not.
    const qsizetype left = QDir(f.downloads.path()).entryList(QDir::Files).size();
    ASSERT_GT(left, 0);
    ASSERT_LT(left, kFiles);

    // A file of the folder that the kill left alone is taken by nobody's undo.
    const Result undo = f.run(Args({QStringLiteral("undo"), QStringLiteral("--yes")}));
    EXPECT_EQ(undo.status, 0) << undo.err.toStdString();
    // Every file is back with its own content.
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(cdk::test::ReadFile(f.downloads.file(QStringLiteral("f%1.txt").arg(i))),
                  "file number " + QByteArray::number(i))
            << i;
    EXPECT_EQ(QDir(f.downloads.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), kFiles);
    // Nothing is left in the trash, neither files nor their info records.
    EXPECT_EQ(trash.trashed(), 0);
    EXPECT_TRUE(QDir(trash.trash + QStringLiteral("/info")).entryList(QDir::Files).isEmpty());
}

TEST(Cli, DupesFoldersPrintsAWholeFolderAsOneLineFirstAndItsFilesNotAgain)
{
    Fixture f;
    f.disk.write(QStringLiteral("one.jpg"), "photo one");
    f.disk.write(QStringLiteral("two.jpg"), "photo two!");
    ASSERT_EQ(
        f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"), QStringLiteral("Backup 3")})).status,
        0);
    // Photos/2019 holds only archived files, one in a subfolder; Photos/2020 mixes an archived
    // one.jpg with new.jpg, which is not archived.
    f.downloads.write(QStringLiteral("Photos/2019/one.jpg"), "photo one");
    f.downloads.write(QStringLiteral("Photos/2019/sub/two.jpg"), "photo two!");
    f.downloads.write(QStringLiteral("Photos/2020/one.jpg"), "photo one");
    f.downloads.write(QStringLiteral("Photos/2020/new.jpg"), "not archived");

    const Result folders = f.run(Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--folders")}));
    EXPECT_EQ(folders.status, 0) << folders.err.toStdString();
    const QStringList lines = folders.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << folders.out.toStdString();
    // Photos/2019 comes first as one line: 2 files, 9 + 10 = 19 bytes, on the one volume, and its
    // files are not listed again. Photos/2020 is not whole, so its archived file gets a line of
    // its own.
    EXPECT_EQ(lines[0], QStringLiteral("Photos/2019 — 2 files, all on Backup 3\t19 bytes\tidentical"));
    EXPECT_TRUE(lines[1].startsWith(f.downloads.file(QStringLiteral("Photos/2020/one.jpg")) + QLatin1Char('\t')));
    // Without --folders every file has its line.
    EXPECT_EQ(f.run(Args({QStringLiteral("dupes"), f.downloads.path()})).out.count(QLatin1Char('\n')), 3);
}

TEST(Cli, ThumbnailsOfAnAddFindASimilarPictureThatOnlyMinMatchSimilarActsOn)
{
    Fixture f;
    const cdk::test::ScratchUser user; // the trash goes to its home
    // A generated 800 by 600 picture, saved as JPEG at quality 90.
    const QImage photo = cdk::test::Scene(7, QSize(800, 600));
    f.disk.write(QStringLiteral("holiday.jpg"), cdk::test::Encoded(photo, "JPEG", 90));
    f.disk.write(QStringLiteral("notes.txt"), "no picture");
    const Result added = f.run(Args({QStringLiteral("add"), f.disk.path(), QStringLiteral("--name"),
                                     QStringLiteral("Disc"), QStringLiteral("--thumbnails"), QStringLiteral("--json")}));
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    // One picture got a thumbnail and one file was no picture.
    EXPECT_EQ(added.json().at(0).toObject().value(QStringLiteral("pictures")).toInt(), 1);
    EXPECT_EQ(added.json().at(0).toObject().value(QStringLiteral("not_pictures")).toInt(), 1);
    EXPECT_EQ(cdk::ThumbnailStore(f.dbDir, cdk::ThumbnailStore::OpenMode::ExistingOnly).count(), 1);

    // Half the size, recompressed at a low quality: no byte copy, the same picture.
    const QString small = f.downloads.write(
        QStringLiteral("small.jpg"),
        cdk::test::Encoded(photo.scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "JPEG", 40));
    const Result plain = f.run(Args({QStringLiteral("dupes"), f.downloads.path()}));
    EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
    // Without --similar, matching is by content, and the small JPEG's bytes match nothing.
    EXPECT_FALSE(plain.out.contains(small)) << plain.out.toStdString();

    const Result listed = f.run(Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--similar"),
                                      QStringLiteral("--json")}));
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    ASSERT_EQ(listed.json().size(), 1) << listed.out.toStdString();
    const QJsonObject row = listed.json().at(0).toObject();
    EXPECT_EQ(row.value(QStringLiteral("local")).toString(), small);
    EXPECT_EQ(row.value(QStringLiteral("twin")).toString(), f.disk.file(QStringLiteral("holiday.jpg")));
    const int similarity = row.value(QStringLiteral("similarity")).toInt();
    // similarity lies between 80 and 100.
    EXPECT_GE(similarity, 80);
    EXPECT_LE(similarity, 100);
    EXPECT_EQ(row.value(QStringLiteral("match")).toString(), QStringLiteral("similar (%1%)").arg(similarity));

    // A catalogue on read-only media (a disc) finds it alike: its thumbnails are read as they are.
    {
        TempDir disc;
        // A read-only bind mount of the catalogue folder; where mounting is not allowed, mounted()
        // is false and this part is left out.
        const cdk::test::ScopedMount mount = cdk::test::ScopedMount::readOnlyBind(f.dbDir, disc.path());
        if (mount.mounted()) {
            Fixture onDisc;
            // Points this fixture's --db at the mounted copy.
            onDisc.dbDir = disc.path();
            const Result fromDisc = onDisc.run(Args({QStringLiteral("dupes"), f.downloads.path(),
                                                     QStringLiteral("--similar"), QStringLiteral("--json")}));
            EXPECT_EQ(fromDisc.status, 0) << fromDisc.err.toStdString();
            // The rows read from the read-only copy are the same.
            EXPECT_EQ(fromDisc.json(), listed.json()) << fromDisc.out.toStdString();
        }
    }

    // Not a copy of the twin's bytes: the action passes it over unless told.
    const Result untouched = f.run(Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--similar"),
                                         QStringLiteral("--trash"), QStringLiteral("--yes")}));
    EXPECT_EQ(untouched.status, 0) << untouched.err.toStdString();
    EXPECT_TRUE(untouched.err.contains(QLatin1String("No duplicate meets the conditions"))) << untouched.err.toStdString();
    EXPECT_TRUE(QFile::exists(small));
    const Result trashed = f.run(Args({QStringLiteral("dupes"), f.downloads.path(), QStringLiteral("--similar"),
                                       QStringLiteral("--trash"), QStringLiteral("--yes"), QStringLiteral("--min-match"),
                                       QStringLiteral("similar")}));
    EXPECT_EQ(trashed.status, 0) << trashed.err.toStdString();
    EXPECT_FALSE(QFile::exists(small));

    // Its volume deleted, the picture's thumbnail goes with it.
    ASSERT_EQ(f.run(Args({QStringLiteral("delete-volume"), QStringLiteral("Disc"), QStringLiteral("--yes")})).status, 0);
    // Deleting the volume also removed its picture's thumbnail.
    EXPECT_EQ(cdk::ThumbnailStore(f.dbDir, cdk::ThumbnailStore::OpenMode::ExistingOnly).count(), 0);
}
