/*
 * Tests the job that copies, moves or trashes a list of files into one target folder. Each test
 * builds a FileActionJob, may give it a clash resolver or an observer, runs it through
 * test::RunUnwatched and then checks the per-file outcomes of the report against what is on disk.
 * FakeTrash stands in for the trash service, RecordingResolver answers clash questions with one
 * fixed choice and keeps each question, and Watcher keeps every progress report and can ask the
 * job to stop. The summary can be read from a job before it runs. The tests that need a second
 * file system mount a tmpfs, or use /dev/shm, and skip themselves when that is not possible.
 */
#include "duplicates/FileActions.h"

#include "core/NativeName.h"
#include "platform/HeldFile.h"
#include "platform/Trash.h"
#include "support/FileActionNames.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include "support/FileSystem.h"
#endif
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace cdk;
using cdk::test::FileActionName;
using cdk::test::TempDir;

// Turns a QString into a std::string, so that gtest compares paths and names as text and prints
// them readably when a check fails.
std::string S(const QString &text)
{
    return text.toStdString();
}

// Reads a literal as UTF-8, so that the many paths built in the tests stay short.
QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

// Everything in `folder`, hidden files too, so that a temporary file left behind shows.
std::vector<std::string> Entries(const QString &folder)
{
    std::vector<std::string> names;
    // System is in the filter as well as Hidden, so that entries such as a FIFO or a dangling
    // link, which a plain listing would miss, also show.
    const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &name : QDir(folder).entryList(filter))
        names.push_back(S(name));
    // Sorted so that a comparison with a written list does not depend on the order the file system
    // lists entries in; for example "x (2).txt" comes before "x.txt", because a space (0x20) sorts
    // before a dot (0x2E).
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that differ from block to block, so a block copied twice or left out shows.
QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4093) & 0xff);
    return bytes;
}

void SetModified(const QString &path, const QDateTime &date)
{
    // setFileTime works on an open file, so the file is opened for writing but nothing is written.
    // A failed ASSERT here ends only this helper, not the test that called it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(date, QFileDevice::FileModificationTime));
}

// Trash service that moves nothing on disk. It refuses only the path equal to refused, with the
// message "the trash is full", and records every other path in trashed in the order it was asked.
// The TrashSteps argument is ignored.
class FakeTrash final : public platform::TrashService
{
public:
    platform::TrashOutcome moveToTrash(const platform::HeldFile &file, const platform::TrashSteps &,
                                       QString *error) override
    {
        if (file.path() == refused) {
            *error = QStringLiteral("the trash is full");
            return platform::TrashOutcome::Failed;
        }
        trashed << file.path();
        return platform::TrashOutcome::Done;
    }

    QString refused;
    QStringList trashed;
};

// Clash resolver that gives the same choice to every question and keeps each (source, existing)
// pair it was asked, so a test can check both how many questions were asked and which ones.
class RecordingResolver final : public ClashResolver
{
public:
    explicit RecordingResolver(ClashChoice choice) : m_choice(choice) {}
    ClashChoice resolve(const QString &source, const QString &existing) override
    {
        asked.emplace_back(S(source), S(existing));
        return m_choice;
    }

    std::vector<std::pair<std::string, std::string>> asked;

private:
    ClashChoice m_choice;
};

// What one progress report said.
struct Seen
{
    std::int64_t files = 0;
    std::int64_t filesTotal = 0;
    std::int64_t bytes = 0;
    std::int64_t bytesTotal = 0;
    QString currentFile;
};

// Keeps every progress report and asks the job to stop when `stopWhen` says so.
class Watcher final : public FileActionObserver
{
public:
    // The watcher registers itself as the job's observer when it is built, so it has to be created
    // before the job runs and live until the run has ended. An empty stopWhen never asks for a
    // stop.
    Watcher(FileActionJob &job, std::function<bool(const Seen &)> stopWhen = {}) : m_stopWhen(std::move(stopWhen))
    {
        job.setObserver(this);
    }
    void progress(JobProgress &progress) override
    {
        // currentFile is filled from currentFolder(). The progress test expects these values,
        // taken run by run, to name the job's files in the order the job was given them.
        seen.push_back(Seen{progress.files(), progress.filesTotal(), progress.bytes(), progress.bytesTotal(),
                            progress.currentFolder()});
        // Only the report just recorded is judged, and the stop is asked for through the progress
        // object itself. The tests show the job then ends at the next point between files or
        // between blocks.
        if (m_stopWhen && m_stopWhen(seen.back()))
            progress.requestStop();
    }

    std::vector<Seen> seen;

private:
    std::function<bool(const Seen &)> m_stopWhen;
};

// Runs a job with no observer, using a FakeTrash that lives only for this call, so what it records
// cannot be checked afterwards; tests that check the trash build their own job. A null resolver
// means there is no resolver, and then a clash is skipped.
FileActionReport RunJob(FileAction action, const QStringList &files, const QString &target,
                        ClashResolver *resolver = nullptr)
{
    FakeTrash trash;
    FileActionJob job(action, files, target, trash);
    job.setClashResolver(resolver);
    return test::RunUnwatched(job);
}

// One outcome for each input file. The tests rely on report.files keeping the order of the input
// list, for example Done, Failed, Done for the list a, gone, c.
std::vector<FileOutcome> Outcomes(const FileActionReport &report)
{
    std::vector<FileOutcome> outcomes;
    for (const FileResult &file : report.files)
        outcomes.push_back(file.outcome);
    return outcomes;
}

TEST(FileActions, MovedAndCopiedFilesLandDirectlyInTheTargetFolderWithTheirDateAndPermissions)
{
    const QDateTime date(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    const auto permissions = QFile::ReadOwner | QFile::WriteOwner;
    for (FileAction action : {FileAction::Copy, FileAction::Move}) {
        SCOPED_TRACE(FileActionName(action));
        TempDir dir;
        // A patterned file, so that a block that is lost, repeated or put in the wrong place
        // changes what the copy holds.
        const QByteArray big = Pattern(600 * 1024);
        // The files come from different depths below scan, yet all three must land directly in the
        // target: deep/er/y.bin becomes target/y.bin.
        const QStringList files = {dir.write(Q("scan/x.txt"), "x"), dir.write(Q("scan/deep/er/y.bin"), big),
                                   dir.write(Q("scan/empty"))};
        SetModified(files[1], date);
        QFile::setPermissions(files[1], permissions);
        const QString target = dir.mkdir(Q("target"));

        const FileActionReport report = RunJob(action, files, target);

        EXPECT_TRUE(report.success());
        EXPECT_FALSE(report.stopped);
        EXPECT_EQ(Entries(target), (std::vector<std::string>{"empty", "x.txt", "y.bin"}));
        EXPECT_EQ(cdk::test::ReadFile(target + Q("/x.txt")), "x");
        EXPECT_EQ(cdk::test::ReadFile(target + Q("/y.bin")), big);
        EXPECT_EQ(cdk::test::ReadFile(target + Q("/empty")), "");
        ASSERT_EQ(report.files.size(), 3u);
        EXPECT_EQ(S(report.files[1].target), S(target + Q("/y.bin")));
        const QFileInfo landed(target + Q("/y.bin"));
        EXPECT_EQ(landed.lastModified(), date);
        // Only the nine owner, group and other bits are compared, because QFile::Permissions also
        // has the User flags, which depend on who runs the test.
        const auto ownerGroupOther = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                     QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        EXPECT_EQ(int(landed.permissions() & ownerGroupOther), int(permissions));
        // A copy leaves every source in place and a move removes every source.
        for (const QString &file : files)
            EXPECT_EQ(QFile::exists(file), action == FileAction::Copy) << S(file);
    }
}

TEST(FileActions, TheClashChoiceDecidesAboutTheFileAlreadyThere)
{
    struct Case
    {
        FileAction action;
        ClashChoice choice;
        FileOutcome outcome;
        const char *underTheName;  // what x.txt holds afterwards
        // nullptr means no numbered file may exist; the check of the target's entries then finds
        // only x.txt.
        const char *underANewName; // what "x (2).txt" holds afterwards, if it exists
        bool sourceStays;
    };
    const Case cases[] = {
        {FileAction::Copy, ClashChoice::Replace, FileOutcome::Done, "new", nullptr, true},
        {FileAction::Copy, ClashChoice::Skip, FileOutcome::Skipped, "old", nullptr, true},
        {FileAction::Copy, ClashChoice::KeepBoth, FileOutcome::Done, "old", "new", true},
        {FileAction::Move, ClashChoice::Replace, FileOutcome::Done, "new", nullptr, false},
        {FileAction::Move, ClashChoice::Skip, FileOutcome::Skipped, "old", nullptr, true},
        {FileAction::Move, ClashChoice::KeepBoth, FileOutcome::Done, "old", "new", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(FileActionName(c.action)) + " choice " + std::to_string(int(c.choice)));
        TempDir dir;
        const QString source = dir.write(Q("scan/x.txt"), "new");
        const QString target = dir.mkdir(Q("target"));
        const QString existing = dir.write(Q("target/x.txt"), "old");
        RecordingResolver resolver(c.choice);

        const FileActionReport report = RunJob(c.action, {source}, target, &resolver);

        EXPECT_EQ(Outcomes(report), std::vector<FileOutcome>{c.outcome});
        // Skipped is not success: the report succeeds only when the file was Done.
        EXPECT_EQ(report.success(), c.outcome == FileOutcome::Done);
        // Exactly one question is asked, with the source and the file already in the target.
        EXPECT_EQ(resolver.asked,
                  (std::vector<std::pair<std::string, std::string>>{{S(source), S(existing)}}));
        EXPECT_EQ(cdk::test::ReadFile(existing), c.underTheName);
        std::vector<std::string> expected = {"x.txt"};
        if (c.underANewName) {
            // Put first because Entries sorts, and "x (2).txt" sorts before "x.txt".
            expected.insert(expected.begin(), "x (2).txt");
            EXPECT_EQ(cdk::test::ReadFile(target + Q("/x (2).txt")), c.underANewName);
            EXPECT_EQ(S(report.files[0].target), S(target + Q("/x (2).txt")));
        }
        EXPECT_EQ(Entries(target), expected);
        EXPECT_EQ(QFile::exists(source), c.sourceStays);
    }
}

TEST(FileActions, WithoutAResolverAClashIsSkipped)
{
    TempDir dir;
    const QString source = dir.write(Q("scan/x.txt"), "new");
    const QString existing = dir.write(Q("target/x.txt"), "old");
    // No resolver is given, so the clash is skipped: the report is not a success, and both the old
    // file and the source keep their content.
    const FileActionReport report = RunJob(FileAction::Move, {source}, dir.file(Q("target")));
    EXPECT_EQ(Outcomes(report), std::vector<FileOutcome>{FileOutcome::Skipped});
    EXPECT_FALSE(report.success());
    EXPECT_EQ(cdk::test::ReadFile(existing), "old");
    EXPECT_EQ(cdk::test::ReadFile(source), "new");
}

TEST(FileActions, ReplacingALinkReplacesTheLinkAndNotTheFileItPointsTo)
{
    for (FileAction action : {FileAction::Copy, FileAction::Move}) {
        SCOPED_TRACE(FileActionName(action));
        TempDir dir;
        const QString elsewhere = dir.write(Q("elsewhere/x.txt"), "keep me");
        const QString source = dir.write(Q("scan/x.txt"), "new");
        const QString target = dir.mkdir(Q("target"));
        // The file already in the target is a symbolic link to a file outside it. Replacing it
        // must swap the link for a regular file with the new content and leave the file it pointed
        // to as it was.
        ASSERT_TRUE(QFile::link(elsewhere, target + Q("/x.txt")));
        FixedClashChoice replace(ClashChoice::Replace);

        EXPECT_TRUE(RunJob(action, {source}, target, &replace).success());
        EXPECT_EQ(cdk::test::ReadFile(elsewhere), "keep me");
        EXPECT_FALSE(QFileInfo(target + Q("/x.txt")).isSymLink());
        EXPECT_EQ(cdk::test::ReadFile(target + Q("/x.txt")), "new");
        EXPECT_EQ(Entries(target), std::vector<std::string>{"x.txt"});
    }
}

TEST(FileActions, ReplacingAFileWithItselfKeepsIt)
{
    for (FileAction action : {FileAction::Copy, FileAction::Move}) {
        SCOPED_TRACE(FileActionName(action));
        TempDir dir;
        const QString file = dir.write(Q("folder/x.txt"), "mine");
        FixedClashChoice replace(ClashChoice::Replace);
        // Source and target folder are the same, so Replace would meet the file itself. The file
        // must keep its content and no temporary file may be left beside it.
        EXPECT_TRUE(RunJob(action, {file}, dir.file(Q("folder")), &replace).success());
        EXPECT_EQ(cdk::test::ReadFile(file), "mine");
        EXPECT_EQ(Entries(dir.file(Q("folder"))), std::vector<std::string>{"x.txt"});
    }
}

// A file moved or copied into the folder it already lies in is no clash and no action: nothing is
// asked, nothing done, and it is reported as already there, also when the folder is named through a link.
TEST(FileActions, AFileMovedOrCopiedIntoItsOwnFolderIsAlreadyThere)
{
    for (FileAction action : {FileAction::Copy, FileAction::Move}) {
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string(FileActionName(action)) + (throughLink ? ", folder named through a link" : ""));
            TempDir dir;
            const QString file = dir.write(Q("folder/x.txt"), "mine");
            const QString other = dir.write(Q("elsewhere/y.txt"), "other");
            QString target = dir.file(Q("folder"));
            if (throughLink) {
                // The target is named through a link to the folder. The paths differ as text, so
                // the job has to see that both lead to the same folder.
                ASSERT_TRUE(QFile::link(target, dir.file(Q("link"))));
                target = dir.file(Q("link"));
            }
            FakeTrash trash;
            FileActionJob job(action, {file, other}, target, trash);
            // The summary, read before the run, already counts the file as being where it is to
            // go.
            EXPECT_EQ(job.summary().alreadyThere, 1);
            RecordingResolver resolver(ClashChoice::Replace);
            job.setClashResolver(&resolver);
            const FileActionReport report = test::RunUnwatched(job);

            EXPECT_TRUE(resolver.asked.empty());
            EXPECT_EQ(Outcomes(report), (std::vector<FileOutcome>{FileOutcome::AlreadyThere, FileOutcome::Done}));
            // An AlreadyThere outcome also carries a message, in the error field, even though it
            // is not a failure and the report still succeeds.
            EXPECT_TRUE(report.files[0].error.contains(Q("is already there"))) << S(report.files[0].error);
            EXPECT_TRUE(report.success());
            EXPECT_EQ(cdk::test::ReadFile(file), "mine");
            EXPECT_EQ(Entries(dir.file(Q("folder"))), (std::vector<std::string>{"x.txt", "y.txt"}));
        }
    }
}

TEST(FileActions, CancelAtAClashLeavesThatFileAndTheRestUnhandled)
{
    TempDir dir;
    const QStringList files = {dir.write(Q("scan/a.txt"), "a"), dir.write(Q("scan/b.txt"), "b"),
                               dir.write(Q("scan/c.txt"), "c")};
    const QString target = dir.mkdir(Q("target"));
    dir.write(Q("target/b.txt"), "old");
    // Cancel at the clash on b.txt stops the job. a.txt has already been moved, while b.txt and
    // c.txt stay unhandled in scan, and the old b.txt in the target is kept.
    FixedClashChoice cancel(ClashChoice::Cancel);

    const FileActionReport report = RunJob(FileAction::Move, files, target, &cancel);

    EXPECT_EQ(Outcomes(report), (std::vector<FileOutcome>{FileOutcome::Done, FileOutcome::NotHandled,
                                                          FileOutcome::NotHandled}));
    EXPECT_TRUE(report.stopped);
    EXPECT_FALSE(report.success());
    EXPECT_EQ(Entries(target), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(cdk::test::ReadFile(target + Q("/b.txt")), "old");
    EXPECT_TRUE(QFile::exists(files[1]));
    EXPECT_TRUE(QFile::exists(files[2]));
}

TEST(FileActions, KeepBothPicksTheFirstFreeNumberedName)
{
    struct Case
    {
        const char *name;
        std::vector<const char *> taken;
        const char *expected;
    };
    // Numbering starts at 2 and takes the first free number: with (2) and (3) taken, photo.jpg
    // becomes "photo (4).jpg". The number goes before the last dot ("a.tar.gz" becomes "a.tar
    // (2).gz"). A name with no dot, or with only a leading dot, gets it at the end ("README (2)",
    // ".hidden (2)").
    const Case cases[] = {
        {"photo.jpg", {"photo.jpg"}, "photo (2).jpg"},
        {"photo.jpg", {"photo.jpg", "photo (2).jpg", "photo (3).jpg"}, "photo (4).jpg"},
        {"README", {"README"}, "README (2)"},
        {".hidden", {".hidden"}, ".hidden (2)"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar (2).gz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString source = dir.write(Q("scan/") + Q(c.name), "new");
        const QString target = dir.mkdir(Q("target"));
        for (const char *name : c.taken)
            dir.write(Q("target/") + Q(name), "old");
        FixedClashChoice keepBoth(ClashChoice::KeepBoth);

        const FileActionReport report = RunJob(FileAction::Copy, {source}, target, &keepBoth);

        ASSERT_TRUE(report.success());
        EXPECT_EQ(S(report.files[0].target), S(target + Q("/") + Q(c.expected)));
        EXPECT_EQ(cdk::test::ReadFile(report.files[0].target), "new");
        // Nothing is overwritten: the target holds every name that was taken plus one new one.
        EXPECT_EQ(Entries(target).size(), c.taken.size() + 1);
    }
}

TEST(FileActions, TheSameNameFromTwoFoldersMeetsTheFirstInTheTarget)
{
    TempDir dir;
    const QStringList files = {dir.write(Q("scan/a/x.txt"), "1"), dir.write(Q("scan/b/x.txt"), "2")};
    const QString target = dir.mkdir(Q("target"));
    RecordingResolver keepBoth(ClashChoice::KeepBoth);

    EXPECT_TRUE(RunJob(FileAction::Move, files, target, &keepBoth).success());

    // The target is empty at the start, so the first x.txt is asked nothing. Only the second one
    // meets the first, which by then lies in the target.
    EXPECT_EQ(keepBoth.asked,
              (std::vector<std::pair<std::string, std::string>>{{S(files[1]), S(target + Q("/x.txt"))}}));
    EXPECT_EQ(cdk::test::ReadFile(target + Q("/x.txt")), "1");
    EXPECT_EQ(cdk::test::ReadFile(target + Q("/x (2).txt")), "2");
}

TEST(FileActions, AVanishedFileFailsAndTheOthersGoOn)
{
    for (FileAction action : {FileAction::Trash, FileAction::Copy, FileAction::Move}) {
        SCOPED_TRACE(FileActionName(action));
        TempDir dir;
        // This path is never created, so it is missing when the job starts.
        const QString gone = dir.file(Q("scan/gone.txt"));
        const QStringList files = {dir.write(Q("scan/a.txt"), "a"), gone, dir.write(Q("scan/c.txt"), "c")};

        const FileActionReport report = RunJob(action, files, dir.mkdir(Q("target")));

        // The missing file fails on its own and the job goes on to c.txt without being stopped;
        // this holds for the trash too, where FakeTrash alone would have reported Done. The error
        // names the missing path.
        EXPECT_EQ(Outcomes(report),
                  (std::vector<FileOutcome>{FileOutcome::Done, FileOutcome::Failed, FileOutcome::Done}));
        EXPECT_FALSE(report.success());
        EXPECT_FALSE(report.stopped);
        EXPECT_EQ(report.count(FileOutcome::Failed), 1);
        EXPECT_TRUE(report.files[1].error.contains(gone)) << S(report.files[1].error);
    }
}

TEST(FileActions, AnythingButARegularFileFailsWithoutHarm)
{
    for (FileAction action : {FileAction::Trash, FileAction::Copy, FileAction::Move}) {
        SCOPED_TRACE(FileActionName(action));
        TempDir dir;
        // Each of these is a path that is not a regular file: a folder and a link to nothing.
        QStringList odd = {dir.mkdir(Q("scan/folder")), dir.file(Q("scan/dangling"))};
        ASSERT_TRUE(QFile::link(dir.file(Q("nowhere")), odd[1]));
#ifdef Q_OS_UNIX
        // Opening a FIFO to copy it would wait for a writer for ever.
        odd << dir.file(Q("scan/fifo"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(odd.last()).constData(), 0600), 0);
#endif
        const QString regular = dir.write(Q("scan/regular.txt"), "r");
        const QString target = dir.mkdir(Q("target"));

        FakeTrash trash;
        FileActionJob job(action, odd + QStringList{regular}, target, trash);
        const FileActionReport report = test::RunUnwatched(job);

        for (qsizetype i = 0; i < odd.size(); ++i) {
            EXPECT_EQ(report.files[i].outcome, FileOutcome::Failed) << S(odd[i]);
            // The message has to name the path, followed by its closing quote and the words "is
            // not a regular file".
            EXPECT_TRUE(report.files[i].error.contains(odd[i] + Q("\" is not a regular file")))
                << S(report.files[i].error);
            // QFileInfo::exists follows links, and a dangling link reports false, so isSymLink is
            // what shows that the link is still there.
            EXPECT_TRUE(QFileInfo(odd[i]).exists() || QFileInfo(odd[i]).isSymLink()) << S(odd[i]);
        }
        EXPECT_EQ(report.files.back().outcome, FileOutcome::Done);
        // Only the regular file reaches the trash service; none of the odd entries is passed to
        // it.
        EXPECT_EQ(trash.trashed, action == FileAction::Trash ? QStringList{regular} : QStringList{});
    }
}

TEST(FileActions, ATargetThatIsNoFolderFailsEveryFileAndTouchesNothing)
{
    for (FileAction action : {FileAction::Copy, FileAction::Move}) {
        SCOPED_TRACE(FileActionName(action));
        TempDir dir;
        // The target is a regular file. Every source must fail with an error naming both paths,
        // and the file keeps its content.
        const QString notAFolder = dir.write(Q("target"), "precious");
        const QStringList files = {dir.write(Q("scan/a.txt"), "a"), dir.write(Q("scan/b.txt"), "b")};

        const FileActionReport report = RunJob(action, files, notAFolder);

        EXPECT_EQ(Outcomes(report), (std::vector<FileOutcome>{FileOutcome::Failed, FileOutcome::Failed}));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(report.files[i].error.contains(files[i])) << S(report.files[i].error);
            EXPECT_TRUE(report.files[i].error.contains(notAFolder)) << S(report.files[i].error);
            EXPECT_TRUE(QFile::exists(files[i]));
        }
        EXPECT_EQ(cdk::test::ReadFile(notAFolder), "precious");
    }
}

TEST(FileActions, AStopRequestEndsTheJobBetweenFilesAndBetweenBlocks)
{
    TempDir dir;
    const QString target = dir.mkdir(Q("target"));
    FakeTrash trash;
    {
        SCOPED_TRACE("between files");
        const QStringList files = {dir.write(Q("scan/a"), "a"), dir.write(Q("scan/b"), "b"),
                                   dir.write(Q("scan/c"), "c")};
        FileActionJob job(FileAction::Copy, files, target, trash);
        // files reaches 1 once a has been counted, so the stop comes before b and c are started.
        Watcher watcher(job, [](const Seen &p) { return p.files == 1; });
        const FileActionReport report = test::RunUnwatched(job);
        EXPECT_EQ(Outcomes(report), (std::vector<FileOutcome>{FileOutcome::Done, FileOutcome::NotHandled,
                                                              FileOutcome::NotHandled}));
        EXPECT_TRUE(report.stopped);
        EXPECT_EQ(Entries(target), std::vector<std::string>{"a"});
    }
    {
        SCOPED_TRACE("between blocks");
        const QByteArray content = Pattern(1024 * 1024);
        const QString big = dir.write(Q("scan/big"), content);
        // A move within one file system would be a rename, which has no blocks.
        FileActionJob copy(FileAction::Copy, {big}, dir.mkdir(Q("target2")), trash);
        // The stop comes as soon as any byte of big has been counted. The half copy has to
        // disappear from target2, and the source has to be left whole.
        Watcher watcher(copy, [](const Seen &p) { return p.bytes > 0; });
        const FileActionReport report = test::RunUnwatched(copy);
        EXPECT_EQ(Outcomes(report), std::vector<FileOutcome>{FileOutcome::NotHandled});
        EXPECT_TRUE(report.stopped);
        EXPECT_TRUE(Entries(dir.file(Q("target2"))).empty());
        EXPECT_EQ(cdk::test::ReadFile(big), content);
    }
}

TEST(FileActions, ProgressCountsFilesAndBytesUpToTheTotals)
{
    TempDir dir;
    const QStringList files = {dir.write(Q("scan/a"), Pattern(100 * 1024)),
                               dir.write(Q("scan/b"), Pattern(600 * 1024)), dir.file(Q("scan/gone"))};
    FakeTrash trash;
    FileActionJob job(FileAction::Copy, files, dir.mkdir(Q("target")), trash);
    Watcher watcher(job);
    test::RunUnwatched(job);

    ASSERT_FALSE(watcher.seen.empty());
    const qint64 total = 700 * 1024;
    QStringList current;
    bool sawPartOfB = false;
    for (std::size_t i = 0; i < watcher.seen.size(); ++i) {
        const Seen &p = watcher.seen[i];
        EXPECT_EQ(p.filesTotal, 3);
        EXPECT_EQ(p.bytesTotal, total);
        // The count of files and the count of bytes never go down from one report to the next.
        if (i > 0) {
            EXPECT_GE(p.files, watcher.seen[i - 1].files);
            EXPECT_GE(p.bytes, watcher.seen[i - 1].bytes);
        }
        // Runs of the same name are taken as one, so current lists the files in the order they
        // were worked on, gone included.
        if (current.isEmpty() || current.last() != p.currentFile)
            current << p.currentFile;
        // A value strictly between the end of a (100 KiB) and the total shows that progress was
        // reported partway through the copy of b.
        sawPartOfB = sawPartOfB || (p.bytes > 100 * 1024 && p.bytes < total);
    }
    EXPECT_EQ(current, files);
    EXPECT_TRUE(sawPartOfB);
    // The last report counts all 3 files, the failed gone among them, and every byte of the total.
    EXPECT_EQ(watcher.seen.back().files, 3);
    EXPECT_EQ(watcher.seen.back().bytes, total);
}

TEST(FileActions, TheSummaryTellsWhatTheJobWillDo)
{
    TempDir dir;
    const QStringList files = {dir.write(Q("scan/a"), "aaa"),  dir.write(Q("scan/b/x"), "xxxxx"),
                               dir.write(Q("scan/c/x"), "xx"), dir.file(Q("scan/gone")),
                               dir.mkdir(Q("scan/folder")),    dir.write(Q("scan/d"), "")};
    const QString target = dir.mkdir(Q("target"));
    dir.write(Q("target/a"), "old");
    FakeTrash trash;

    const FileActionSummary move = FileActionJob(FileAction::Move, files, target, trash).summary();
    EXPECT_EQ(move.files, 4);
    EXPECT_EQ(move.bytes, 10);
    EXPECT_EQ(move.unavailable, 2);
    // The 2 clashes are a, which meets target/a, and c/x, which meets the x that b/x will already
    // have put in the target.
    EXPECT_EQ(move.clashes, 2);

    // A trash has no target folder, so nothing can clash, while the same 4 files still count.
    const FileActionSummary trashing = FileActionJob(FileAction::Trash, files, {}, trash).summary();
    EXPECT_EQ(trashing.files, 4);
    EXPECT_EQ(trashing.clashes, 0);
}

TEST(FileActions, TheTrashGetsEveryFileAndItsRefusalsAreReported)
{
    TempDir dir;
    const QStringList files = {dir.write(Q("scan/a"), "a"), dir.write(Q("scan/b"), "b"),
                               dir.write(Q("scan/c"), "c")};
    FakeTrash trash;
    trash.refused = files[1];

    // The job is given as a temporary object, so RunUnwatched here takes a job that is not kept
    // afterwards.
    const FileActionReport report = test::RunUnwatched(FileActionJob(FileAction::Trash, files, {}, trash));

    // c is still offered after the refusal of b, so one refused file does not end the job.
    EXPECT_EQ(trash.trashed, (QStringList{files[0], files[2]}));
    EXPECT_EQ(Outcomes(report),
              (std::vector<FileOutcome>{FileOutcome::Done, FileOutcome::Failed, FileOutcome::Done}));
    // The report's error is "Cannot move", the quoted path and " to the trash: ", followed by the
    // text the trash service gave.
    EXPECT_EQ(S(report.files[1].error),
              S(QStringLiteral("Cannot move \"%1\" to the trash: the trash is full").arg(files[1])));
}

#ifdef Q_OS_UNIX

TEST(FileActions, TheSystemTrashKeepsTheFileWhereTheDesktopCanRestoreIt)
{
    TempDir dir;
    // HOME and XDG_DATA_HOME point into the temporary folder, so the file goes to a trash there
    // and not to that of the user running the test.
    const cdk::test::ScopedEnv home("HOME", QFile::encodeName(dir.mkdir(Q("home"))));
    const QString data = dir.mkdir(Q("home/.local/share"));
    const cdk::test::ScopedEnv dataHome("XDG_DATA_HOME", QFile::encodeName(data));
    const QString file = dir.write(Q("scan/unwanted.txt"), "bytes");
    platform::SystemTrash trash;

    const FileActionReport report = test::RunUnwatched(FileActionJob(FileAction::Trash, {file}, {}, trash));

    ASSERT_TRUE(report.success()) << S(report.files[0].error);
    EXPECT_FALSE(QFile::exists(file));
    // A temporary folder on another mount than the home sends the file to the trash at the top of
    // that mount instead: both are where the freedesktop trash keeps files, with a .trashinfo beside them.
    QString trashFolder = data + Q("/Trash");
    // The trash at the top of a mount is named .Trash- followed by the user's number, below the
    // root of the mount that holds the temporary folder.
    const QString topTrash =
        QStorageInfo(dir.path()).rootPath() + QStringLiteral("/.Trash-%1").arg(::getuid());
    if (!QFile::exists(trashFolder + Q("/files/unwanted.txt")))
        trashFolder = topTrash;
    EXPECT_EQ(cdk::test::ReadFile(trashFolder + Q("/files/unwanted.txt")), "bytes");
    EXPECT_TRUE(cdk::test::ReadFile(trashFolder + Q("/info/unwanted.txt.trashinfo")).contains("Path="));
    // The top trash lies outside the temporary folder, so the test removes what it put there
    // itself.
    if (trashFolder == topTrash) {
        QFile::remove(topTrash + Q("/files/unwanted.txt"));
        QFile::remove(topTrash + Q("/info/unwanted.txt.trashinfo"));
    }

    QString error;
    // This path was never written. The overload that takes a path reports the failure and fills in
    // an error.
    EXPECT_FALSE(trash.moveToTrash(dir.file(Q("scan/never.txt")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(FileActions, AnUnwritableTargetFolderFailsAndKeepsTheOriginals)
{
    if (::geteuid() == 0)
        GTEST_SKIP()
            << "root writes into read-only folders; the target-is-a-file test covers the failure path";
    TempDir dir;
    const QString source = dir.write(Q("scan/a.txt"), "a");
    const QString target = dir.mkdir(Q("target"));
    // Read and search only: the folder can be listed but nothing can be created in it.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
    for (FileAction action : {FileAction::Copy, FileAction::Move}) {
        SCOPED_TRACE(FileActionName(action));
        const FileActionReport report = RunJob(action, {source}, target);
        EXPECT_EQ(Outcomes(report), std::vector<FileOutcome>{FileOutcome::Failed});
        EXPECT_TRUE(report.files[0].error.contains(source)) << S(report.files[0].error);
        EXPECT_EQ(cdk::test::ReadFile(source), "a");
    }
    // Neither the copy nor the move left anything in the folder, not even a hidden temporary file.
    EXPECT_TRUE(Entries(target).empty());
    // Gives the owner back the write bit the test took away.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(FileActions, AMoveToAnotherFileSystemCopiesVerifiesAndThenRemovesTheOriginal)
{
    QTemporaryDir shm(Q("/dev/shm/cdkorv-test-XXXXXX"));
    TempDir dir;
    struct stat from = {}, to = {};
    // st_dev tells file systems apart. The test only makes sense when /dev/shm and the temporary
    // folder differ, because only then does a move have to copy.
    if (!shm.isValid() || ::stat(QFile::encodeName(shm.path()).constData(), &from) != 0 ||
        ::stat(QFile::encodeName(dir.path()).constData(), &to) != 0 || from.st_dev == to.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system other than the temporary folder's";
    const QByteArray photo = Pattern(700 * 1024);
    const QString photoPath = shm.filePath(Q("photo.jpg"));
    const QString notePath = shm.filePath(Q("note.txt"));
    for (const auto &[path, content] :
         {std::pair{photoPath, photo}, std::pair{notePath, QByteArray("note")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    const QDateTime date(QDate(2010, 6, 7), QTime(8, 9, 10), Qt::UTC);
    SetModified(photoPath, date);
    const QString target = dir.mkdir(Q("target"));
    // note.txt clashes and is replaced, so the move across file systems is checked both with and
    // without a file already in the target.
    dir.write(Q("target/note.txt"), "old");
    FixedClashChoice replace(ClashChoice::Replace);

    const FileActionReport report = RunJob(FileAction::Move, {photoPath, notePath}, target, &replace);

    EXPECT_TRUE(report.success());
    EXPECT_FALSE(QFile::exists(photoPath));
    EXPECT_FALSE(QFile::exists(notePath));
    EXPECT_EQ(cdk::test::ReadFile(target + Q("/photo.jpg")), photo);
    EXPECT_EQ(cdk::test::ReadFile(target + Q("/note.txt")), "note");
    // The copy across file systems keeps the modification time of the photo.
    EXPECT_EQ(QFileInfo(target + Q("/photo.jpg")).lastModified(), date);
    EXPECT_EQ(Entries(target), (std::vector<std::string>{"note.txt", "photo.jpg"}));
}

#endif

#ifdef Q_OS_LINUX

TEST(FileActions, AFullDiskLeavesTheOriginalsAndNoPartOfACopy)
{
    TempDir dir;
    const QString small = dir.mkdir(Q("small"));
    // A 64 KiB tmpfs: the 200 KiB file cannot fit there, while the 4 bytes of fits.txt can.
    const cdk::test::TmpfsMount disk(small, "64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    const QByteArray content = Pattern(200 * 1024);
    const QString big = dir.write(Q("scan/big.bin"), content);
    const QString fits = dir.write(Q("scan/fits.txt"), "fits");

    // Across file systems the move is a copy, which runs out of room half-way.
    const FileActionReport moved = RunJob(FileAction::Move, {big, fits}, small);
    EXPECT_EQ(Outcomes(moved), (std::vector<FileOutcome>{FileOutcome::Failed, FileOutcome::Done}));
    EXPECT_TRUE(moved.files[0].error.contains(big)) << S(moved.files[0].error);
    EXPECT_EQ(cdk::test::ReadFile(big), content);
    // No part of the failed copy of big.bin is left in the target, under its own name or any
    // other.
    EXPECT_EQ(Entries(small), std::vector<std::string>{"fits.txt"});

    // A replacing copy that fails leaves the file it was to replace as it was.
    dir.write(Q("small/big.bin"), "old");
    FixedClashChoice replace(ClashChoice::Replace);
    const FileActionReport copied = RunJob(FileAction::Copy, {big}, small, &replace);
    EXPECT_EQ(Outcomes(copied), std::vector<FileOutcome>{FileOutcome::Failed});
    EXPECT_EQ(cdk::test::ReadFile(small + Q("/big.bin")), "old");
    // The failed replacing copy left the old big.bin as it was and nothing beside it.
    EXPECT_EQ(Entries(small), (std::vector<std::string>{"big.bin", "fits.txt"}));
}

// The file systems a move or copy meets: the source's own, and another one where a rename cannot go.
struct Place
{
    const char *name;
    bool otherFileSystem;
};
const Place Places[] = {{"same file system", false}, {"other file system", true}};

// A target folder for `place`, on a tmpfs mounted for the test where it must be another file system.
class TargetFolder final
{
public:
    // m_path is declared before m_mount, and members are built in the order they are declared, so
    // the path already exists when the tmpfs is mounted over it.
    TargetFolder(const TempDir &dir, const Place &place)
        : m_path(dir.mkdir(Q("target"))),
          m_mount(place.otherFileSystem ? std::make_unique<cdk::test::TmpfsMount>(m_path, "32m") : nullptr)
    {
    }
    // Usable when no mount was needed or the mount succeeded.
    bool usable() const { return !m_mount || m_mount->mounted(); }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<cdk::test::TmpfsMount> m_mount;
};

TEST(FileActions, TwoFilesOfOneJobWithOneNameNeverReplaceEachOther)
{
    struct Case
    {
        FileAction action;
        std::optional<ClashChoice> choice; // none: no resolver
    };
    // With or without a resolver, even one that says Replace, and on either file system, files of
    // one job with one name get numbered names instead of replacing one another.
    const Case cases[] = {
        {FileAction::Move, std::nullopt},
        {FileAction::Move, ClashChoice::Replace},
        {FileAction::Copy, std::nullopt},
        {FileAction::Copy, ClashChoice::Replace},
    };
    for (const Place &place : Places) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(FileActionName(c.action)) + (c.choice ? " replace " : " no resolver ") +
                         place.name);
            TempDir dir;
            const TargetFolder target(dir, place);
            if (!target.usable())
                GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
            const QStringList files = {dir.write(Q("scan/a/x.txt"), "1"), dir.write(Q("scan/b/x.txt"), "2"),
                                       dir.write(Q("scan/c/x.txt"), "3")};
            std::optional<FixedClashChoice> resolver;
            if (c.choice)
                resolver.emplace(*c.choice);

            const FileActionReport report =
                RunJob(c.action, files, target.path(), resolver ? &*resolver : nullptr);

            EXPECT_TRUE(report.success());
            // The names follow the order of the input: a gets x.txt, b gets "x (2).txt" and c gets
            // "x (3).txt".
            EXPECT_EQ(Entries(target.path()), (std::vector<std::string>{"x (2).txt", "x (3).txt", "x.txt"}));
            EXPECT_EQ(cdk::test::ReadFile(target.path() + Q("/x.txt")), "1");
            EXPECT_EQ(cdk::test::ReadFile(target.path() + Q("/x (2).txt")), "2");
            EXPECT_EQ(cdk::test::ReadFile(target.path() + Q("/x (3).txt")), "3");
            for (const QString &file : files)
                EXPECT_EQ(QFile::exists(file), c.action == FileAction::Copy) << S(file);
        }
    }
}

TEST(FileActions, AStopDuringACopyToAnotherFileSystemLeavesNothingInTheTarget)
{
    for (FileAction action : {FileAction::Copy, FileAction::Move}) {
        SCOPED_TRACE(FileActionName(action));
        TempDir dir;
        const TargetFolder target(dir, Places[1]);
        if (!target.usable())
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
        // 8 MiB on a tmpfs target, so the copy of big.bin is reported in many steps before it
        // ends.
        const QByteArray content = Pattern(8 * 1024 * 1024);
        const QStringList files = {dir.write(Q("scan/small.txt"), "small"),
                                   dir.write(Q("scan/big.bin"), content),
                                   dir.write(Q("scan/after.txt"), "after")};
        FakeTrash trash;
        FileActionJob job(action, files, target.path(), trash);
        // While the big file is half copied, nothing of it may be seen in the target: a process killed
        // there leaves no part of a file behind.
        std::vector<std::string> seenMidCopy;
        Watcher watcher(job, [&](const Seen &p) {
            // 5 is the size of small.txt, so this holds once more than 1 MiB of big.bin has been
            // copied.
            const bool midCopy = p.currentFile == files[1] && p.bytes > 5 + 1024 * 1024;
            // The listing is taken inside the callback, while the copy is still half done. Entries
            // includes hidden files, so a partial file under any name would show.
            if (midCopy)
                seenMidCopy = Entries(target.path());
            return midCopy;
        });

        const FileActionReport report = test::RunUnwatched(job);

        EXPECT_EQ(seenMidCopy, std::vector<std::string>{"small.txt"});
        // After the stop, the big file and the file after it stay unhandled, and both keep their
        // content in scan.
        EXPECT_EQ(Outcomes(report), (std::vector<FileOutcome>{FileOutcome::Done, FileOutcome::NotHandled,
                                                              FileOutcome::NotHandled}));
        EXPECT_TRUE(report.stopped);
        EXPECT_EQ(Entries(target.path()), std::vector<std::string>{"small.txt"});
        EXPECT_EQ(cdk::test::ReadFile(files[1]), content);
        EXPECT_EQ(cdk::test::ReadFile(files[2]), "after");
    }
}

TEST(FileActions, ASymbolicLinkIsMovedAndCopiedAsALinkThatStillLeadsToItsFile)
{
    for (const Place &place : Places) {
        for (FileAction action : {FileAction::Move, FileAction::Copy}) {
            for (const bool relative : {true, false}) {
                SCOPED_TRACE(std::string(FileActionName(action)) + (relative ? " relative " : " absolute ") +
                             place.name);
                TempDir dir;
                const TargetFolder target(dir, place);
                if (!target.usable())
                    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
                const QString real = dir.write(Q("scan/real.txt"), "the one copy");
                const QString link = dir.file(Q("scan/link.txt"));
                // A relative link copied as it is would point to real.txt inside the target, which
                // does not exist, so the check of the canonical path below would fail.
                ASSERT_TRUE(QFile::link(relative ? Q("real.txt") : real, link));

                const FileActionReport report = RunJob(action, {link}, target.path());

                ASSERT_TRUE(report.success()) << S(report.files[0].error);
                const QString landed = target.path() + Q("/link.txt");
                EXPECT_TRUE(QFileInfo(landed).isSymLink());
                // The landed link has to lead to the same file as the original, whichever way the
                // link was written and whichever file system the target is on.
                EXPECT_EQ(S(QFileInfo(landed).canonicalFilePath()), S(QFileInfo(real).canonicalFilePath()));
                EXPECT_EQ(cdk::test::ReadFile(real), "the one copy");
                // A move takes the link away from scan, while a copy leaves it there.
                EXPECT_EQ(QFileInfo(link).isSymLink(), action == FileAction::Copy);
                EXPECT_EQ(Entries(target.path()), std::vector<std::string>{"link.txt"});
            }
        }
    }
}

TEST(FileActions, ReplacingAnotherNameOfTheSameFileLeavesOneWholeCopy)
{
    enum class Other {
        HardLink,      // target/x.txt is a hard link of the source
        LinkToSource,  // target/x.txt is a symbolic link to the source
        SourceLinksTo, // the source is a symbolic link to target/x.txt
    };
    struct Case
    {
        FileAction action;
        Other other;
        bool sourceStays;
    };
    const Case cases[] = {
        {FileAction::Move, Other::HardLink, false},      {FileAction::Copy, Other::HardLink, true},
        {FileAction::Move, Other::LinkToSource, false},  {FileAction::Copy, Other::LinkToSource, true},
        {FileAction::Move, Other::SourceLinksTo, false}, {FileAction::Copy, Other::SourceLinksTo, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(FileActionName(c.action)) + " case " + std::to_string(int(c.other)));
        TempDir dir;
        const QString target = dir.mkdir(Q("target"));
        const QString inTarget = target + Q("/x.txt");
        QString source = dir.file(Q("scan/x.txt"));
        if (c.other == Other::SourceLinksTo) {
            dir.write(Q("target/x.txt"), "data");
            dir.mkdir(Q("scan"));
            ASSERT_TRUE(QFile::link(inTarget, source));
        } else {
            dir.write(Q("scan/x.txt"), "data");
            const QByteArray from = QFile::encodeName(source), to = QFile::encodeName(inTarget);
            // The source and the file in the target are two names for the same data: a hard link,
            // or a symbolic link from the target to the source. When the source itself is the
            // link, the other branch sets that up.
            ASSERT_EQ(c.other == Other::HardLink ? ::link(from.constData(), to.constData())
                                                 : ::symlink(from.constData(), to.constData()),
                      0);
        }
        FixedClashChoice replace(ClashChoice::Replace);

        const FileActionReport report = RunJob(c.action, {source}, target, &replace);

        EXPECT_TRUE(report.success()) << S(report.files[0].error);
        // A copy keeps the source, whether it is a file or a link, and a move removes it.
        EXPECT_EQ(QFileInfo(source).isSymLink() || QFileInfo(source).isFile(), c.sourceStays);
        // Whichever name is replaced, the target ends with one regular file holding the data, not
        // a link and not an empty file.
        EXPECT_FALSE(QFileInfo(inTarget).isSymLink());
        EXPECT_EQ(cdk::test::ReadFile(inTarget), "data");
        EXPECT_EQ(Entries(target), std::vector<std::string>{"x.txt"});
    }
}

TEST(FileActions, ANameThatIsNotUtf8IsMovedAndCopiedWithItsBytes)
{
    // A name whose bytes are not UTF-8. It is handled as raw bytes throughout and never as text.
    const QByteArray name("caf\xE9 \xFF.txt");
    for (const Place &place : Places) {
        for (FileAction action : {FileAction::Move, FileAction::Copy}) {
            SCOPED_TRACE(std::string(FileActionName(action)) + " " + place.name);
            TempDir dir;
            const TargetFolder target(dir, place);
            if (!target.usable())
                GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
            const QStringList files = {dir.write(Q("scan/a/placeholder")),
                                       dir.write(Q("scan/b/placeholder"))};
            QStringList sources;
            for (const QString &file : files) {
                const QByteArray folder = QFile::encodeName(QFileInfo(file).path());
                const QByteArray path = folder + "/" + name;
                // The file is renamed with the native bytes, since the name cannot be given as
                // text. FromNativeName then turns the path into the form the job takes.
                ASSERT_EQ(::rename(QFile::encodeName(file).constData(), path.constData()), 0);
                sources << FromNativeName(path);
            }
            FakeTrash trash;
            FileActionJob job(action, sources, target.path(), trash);
            const FileActionSummary summary = job.summary();
            EXPECT_EQ(summary.files, 2);
            // Both sources have the same name, so the summary counts one clash.
            EXPECT_EQ(summary.clashes, 1);

            const FileActionReport report = test::RunUnwatched(job);

            EXPECT_TRUE(report.success()) << S(report.files[0].error);
            // RawEntries compares bytes. The numbered name keeps the name's own bytes around "
            // (2)".
            EXPECT_EQ(cdk::test::RawEntries(target.path()),
                      (std::vector<QByteArray>{QByteArray("caf\xE9 \xFF (2).txt"), name}));
            EXPECT_EQ(ToNativeName(report.files[1].target),
                      QFile::encodeName(target.path()) + "/caf\xE9 \xFF (2).txt");
            for (const QString &source : sources) {
                struct stat status;
                // lstat with the native bytes checks the sources themselves: they are still there
                // only after a copy.
                EXPECT_EQ(::lstat(ToNativeName(source).constData(), &status) == 0,
                          action == FileAction::Copy);
            }
        }
    }
}

#endif

} // namespace
