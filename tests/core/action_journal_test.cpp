#include "core/NativeName.h"
#include "duplicates/FileActions.h"
#include "duplicates/JournalRecorder.h"
#include "duplicates/UndoAction.h"
#include "platform/Trash.h"
#include "scan/Checksum.h"
#include "store/ActionJournal.h"
#include "store/Catalogue.h"
#include "support/FileSystem.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace cdk;
using cdk::test::RawEntries;
using cdk::test::ScopedEnv;
using cdk::test::TempDir;
using cdk::test::TestHome;
using cdk::test::TmpfsMount;

QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

QByteArray ReadRaw(const QString &path)
{
    return cdk::test::ReadRaw(ToNativeName(path));
}

bool Exists(const QString &path)
{
    return cdk::test::Exists(ToNativeName(path));
}

// A file under a name given as the system's bytes.
QString WriteRaw(const QByteArray &path, const QByteArray &content)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QString written = cdk::test::WriteRaw(path.left(slash), path.mid(slash + 1), content);
    EXPECT_FALSE(written.isEmpty()) << path.toStdString();
    return written;
}

// What a check would have told of each file.
std::vector<JournalSource> Sources(const QStringList &files)
{
    std::vector<JournalSource> sources;
    for (const QString &path : files) {
        JournalSource source;
        source.path = path;
        source.size = qint64(ReadRaw(path).size());
        source.crc32 = FileCrc32(path);
        source.twinVolume = 1;
        source.twinVolumeName = Q("Backup 3");
        source.twinPath = Q("/archive/") + path.section(QLatin1Char('/'), -1);
        source.match = Q("size+crc32");
        sources.push_back(source);
    }
    return sources;
}

// Runs one action on `files` with the journal recording it; returns the action's number.
std::int64_t Recorded(Catalogue &catalogue, FileAction action, const QString &folder, const QStringList &files,
                      const QString &target = {}, std::int64_t keep = DefaultJournalActions)
{
    platform::SystemTrash trash;
    FileActionJob job(action, files, target, trash);
    JournalRecorder recorder(catalogue, action, folder, target, Sources(files), keep);
    job.setRecorder(&recorder);
    JobProgress progress;
    const FileActionReport report = job.run(progress);
    for (const FileResult &file : report.files)
        EXPECT_EQ(file.outcome, FileOutcome::Done) << file.source.toStdString() << ": " << file.error.toStdString();
    return recorder.action();
}

UndoResult Undo(Catalogue &catalogue, std::int64_t action)
{
    JobProgress progress;
    return UndoAction(catalogue, action, progress);
}

UndoOutcome OutcomeOf(const UndoResult &result, const QString &source)
{
    for (const UndoneFile &file : result.files) {
        if (ToNativeName(file.file.source) == ToNativeName(source))
            return file.outcome;
    }
    ADD_FAILURE() << "no undo of " << source.toStdString();
    return UndoOutcome::Failed;
}

TEST(ActionJournal, TrashThenUndoRestoresEveryFileToItsExactPathAndLeavesATakenNameAlone)
{
    TempDir dir;
    const TestHome home(dir);
    Catalogue catalogue(dir.mkdir(Q("db")));
    const QByteArray card = ToNativeName(dir.mkdir(Q("card")));
    ASSERT_EQ(::mkdir(card + "/DCIM", 0755), 0);
    const QString plain = WriteRaw(card + "/plain.txt", "plain");
    const QString longName = WriteRaw(card + "/" + QByteArray(246, 'n') + ".jpg", "a 250-byte name");
    const QString notUtf8 = WriteRaw(card + "/caf\xe9 \xff.txt", "latin-1 name");
    const QString deep = WriteRaw(card + "/DCIM/deep.jpg", "in a folder that goes");
    const QString taken = WriteRaw(card + "/taken.txt", "trashed");
    const QString restoredMeanwhile = WriteRaw(card + "/restored.txt", "put back by the desktop");
    const QStringList files{plain, longName, notUtf8, deep, taken, restoredMeanwhile};

    const std::int64_t action = Recorded(catalogue, FileAction::Trash, FromNativeName(card), files);
    for (const QString &file : files)
        EXPECT_FALSE(Exists(file)) << file.toStdString();

    ActionJournal journal(catalogue);
    const std::vector<JournalFile> rows = journal.files(action);
    ASSERT_EQ(rows.size(), files.size());
    const std::int64_t sizes[] = {5, 15, 12, 21, 7, 23};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(ToNativeName(rows[i].source), ToNativeName(files[qsizetype(i)]));
        EXPECT_EQ(rows[i].state, JournalState::Done);
        EXPECT_EQ(rows[i].size, sizes[i]);
        EXPECT_TRUE(rows[i].target.endsWith(Q(".trashinfo"))) << rows[i].target.toStdString();
        EXPECT_TRUE(Exists(rows[i].target)) << rows[i].target.toStdString();
        EXPECT_EQ(rows[i].twinVolumeName, Q("Backup 3"));
        EXPECT_EQ(rows[i].match, Q("size+crc32"));
        EXPECT_TRUE(rows[i].crc32.has_value());
    }
    const std::optional<JournalAction> listed = journal.action(action);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->kind, JournalKind::Trash);
    EXPECT_EQ(listed->done, 6);
    EXPECT_EQ(listed->bytes, 5 + 15 + 12 + 21 + 7 + 23);

    // Meanwhile: the folder of one goes, another file takes one name, and the desktop's own trash
    // tool puts one back (the file moves back, its record goes).
    ASSERT_EQ(::rmdir(card + "/DCIM"), 0);
    WriteRaw(ToNativeName(taken), "another file, made since");
    const std::optional<platform::TrashedFile> entry = platform::ReadTrashRecord(rows[5].target);
    ASSERT_TRUE(entry);
    ASSERT_EQ(::rename(ToNativeName(entry->file).constData(), ToNativeName(restoredMeanwhile).constData()), 0);
    ASSERT_EQ(::unlink(ToNativeName(entry->record).constData()), 0);

    const UndoResult undone = Undo(catalogue, action);
    EXPECT_EQ(ReadRaw(plain), "plain");
    EXPECT_EQ(ReadRaw(longName), "a 250-byte name");
    EXPECT_EQ(ReadRaw(notUtf8), "latin-1 name");
    EXPECT_EQ(ReadRaw(deep), "in a folder that goes");
    EXPECT_EQ(ReadRaw(taken), "another file, made since");
    EXPECT_EQ(ReadRaw(restoredMeanwhile), "put back by the desktop");
    for (const QString &file : {plain, longName, notUtf8, deep})
        EXPECT_EQ(OutcomeOf(undone, file), UndoOutcome::Undone) << file.toStdString();
    EXPECT_EQ(OutcomeOf(undone, taken), UndoOutcome::Taken);
    EXPECT_EQ(OutcomeOf(undone, restoredMeanwhile), UndoOutcome::AlreadyBack);
    // The one that could not come back is still in the trash, with its record; nothing else is.
    EXPECT_EQ(RawEntries(home.trash + Q("/files")).size(), 1u);
    EXPECT_EQ(RawEntries(home.trash + Q("/info")).size(), 1u);
    EXPECT_TRUE(Exists(rows[4].target));

    // On record as undone, and no longer the last undoable action.
    EXPECT_NE(journal.action(action)->undoneAt, 0);
    EXPECT_FALSE(journal.lastUndoable());
    EXPECT_EQ(journal.files(action)[4].undo, JournalUndo::Kept);
    EXPECT_EQ(journal.files(action)[0].undo, JournalUndo::Undone);
}

TEST(ActionJournal, MoveToAnotherFileSystemThenUndoMovesEveryFileBack)
{
    TempDir dir;
    const QString archive = dir.mkdir(Q("archive"));
    const TmpfsMount mount(archive, "1m");
    if (!mount.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    Catalogue catalogue(dir.mkdir(Q("db")));
    const QString card = dir.mkdir(Q("card"));
    const QByteArray raw = ToNativeName(card);
    ASSERT_EQ(::mkdir(raw + "/2019", 0755), 0);
    const QString one = WriteRaw(raw + "/2019/one.jpg", "first photo");
    const QString two = WriteRaw(raw + "/caf\xe9.jpg", "second photo");

    platform::SystemTrash trash;
    FileActionJob job(FileAction::Move, {one, two}, archive, trash);
    job.keepFoldersBelow(card);
    JournalRecorder recorder(catalogue, FileAction::Move, card, archive, Sources({one, two}), 100);
    job.setRecorder(&recorder);
    JobProgress progress;
    const FileActionReport report = job.run(progress);
    ASSERT_EQ(report.files.size(), 2u);
    EXPECT_EQ(report.files[0].target, archive + Q("/2019/one.jpg"));
    EXPECT_EQ(ReadRaw(archive + Q("/2019/one.jpg")), "first photo");
    EXPECT_FALSE(Exists(one));
    EXPECT_FALSE(Exists(two));

    const UndoResult undone = Undo(catalogue, recorder.action());
    EXPECT_EQ(undone.count(UndoOutcome::Undone), 2);
    EXPECT_EQ(ReadRaw(one), "first photo");
    EXPECT_EQ(ReadRaw(two), "second photo");
    // What the move made in the archive goes with the files; the archive itself stays.
    EXPECT_TRUE(RawEntries(archive).empty());
    EXPECT_TRUE(Exists(archive));
}

TEST(ActionJournal, UndoOfACopyRemovesOnlyCopiesThatStillHoldWhatWasCopied)
{
    TempDir dir;
    Catalogue catalogue(dir.mkdir(Q("db")));
    const QString card = dir.mkdir(Q("card"));
    const QString archive = dir.mkdir(Q("archive"));
    const QString kept = dir.write(Q("card/kept.txt"), "copied");
    const QString changed = dir.write(Q("card/changed.txt"), "copied too");
    const QString replaced = dir.write(Q("card/replaced.txt"), "copied three");
    const std::int64_t action =
        Recorded(catalogue, FileAction::Copy, card, {kept, changed, replaced}, archive);

    // One copy is edited in place (same size), one replaced by another file (which may well get the
    // copy's inode number again).
    {
        const int fd = ::open(ToNativeName(archive + Q("/changed.txt")).constData(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, "C", 1, 0), 1);
        ::close(fd);
    }
    ASSERT_EQ(::unlink(ToNativeName(archive + Q("/replaced.txt")).constData()), 0);
    dir.write(Q("archive/replaced.txt"), "another file");

    const UndoResult undone = Undo(catalogue, action);
    EXPECT_EQ(OutcomeOf(undone, kept), UndoOutcome::Undone);
    EXPECT_EQ(OutcomeOf(undone, changed), UndoOutcome::Changed);
    EXPECT_EQ(OutcomeOf(undone, replaced), UndoOutcome::Changed);
    EXPECT_FALSE(Exists(archive + Q("/kept.txt")));
    EXPECT_EQ(ReadRaw(archive + Q("/changed.txt")), "Copied too");
    EXPECT_EQ(ReadRaw(archive + Q("/replaced.txt")), "another file");
    // The originals are never touched by the undo of a copy.
    EXPECT_EQ(ReadRaw(kept), "copied");
    EXPECT_EQ(ReadRaw(changed), "copied too");
}

TEST(ActionJournal, KeepsTheNewestActionsAndDropsTheRowsOfOlderOnes)
{
    TempDir dir;
    Catalogue catalogue(dir.mkdir(Q("db")));
    const QString card = dir.mkdir(Q("card"));
    const QString archive = dir.mkdir(Q("archive"));
    std::vector<std::int64_t> actions;
    for (int i = 0; i < 5; ++i) {
        const QString file = dir.write(Q("card/file%1.txt").arg(i), QByteArray::number(i));
        actions.push_back(Recorded(catalogue, FileAction::Copy, card, {file}, archive, 3));
    }
    ActionJournal journal(catalogue);
    std::vector<std::int64_t> listed;
    for (const JournalAction &action : journal.actions())
        listed.push_back(action.number);
    EXPECT_EQ(listed, (std::vector<std::int64_t>{actions[4], actions[3], actions[2]}));
    db::Statement rows = catalogue.connection().prepare("SELECT count(*), min(Action) FROM ActionFiles");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.int64(0), 3);
    EXPECT_EQ(rows.int64(1), actions[2]);

    // Paging: two at a time, from the newest.
    const std::vector<JournalAction> first = journal.actions(0, 2);
    ASSERT_EQ(first.size(), 2u);
    const std::vector<JournalAction> next = journal.actions(first.back().number, 2);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].number, actions[2]);
}

} // namespace
