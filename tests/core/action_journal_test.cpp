/*
 * Checks that trash, move and copy jobs run with a JournalRecorder leave rows in the catalogue's
 * ActionJournal, and that UndoAction takes back what those rows say was done. Helpers write files
 * under names given as raw bytes, describe each file as a duplicate check would, run one recorded
 * job, and let an AtFiles observer step in before a given file to throw Killed, request a stop,
 * delete a file or take a name. Each test then reads the journal rows and the file system, undoes
 * the action and checks each file's UndoOutcome, and that nothing stray is left in the trash or
 * the archive.
 */
#include "core/NativeName.h"
#include "duplicates/FileActions.h"
#include "duplicates/JournalRecorder.h"
#include "duplicates/UndoAction.h"
#include "platform/Trash.h"
#include "scan/Checksum.h"
#include "store/ActionJournal.h"
#include "store/Catalogue.h"
#include "support/FileActionNames.h"
#include "support/FileSystem.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace cdk;
using cdk::test::FileActionName;
using cdk::test::RawEntries;
using cdk::test::ScopedEnv;
using cdk::test::TempDir;
using cdk::test::TestHome;
using cdk::test::TmpfsMount;

QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

// Reads by the file's byte name, so a name that is not valid UTF-8 is still reached.
QByteArray ReadRaw(const QString &path)
{
    return cdk::test::ReadRaw(ToNativeName(path));
}

// Like ReadRaw, goes by the byte name from ToNativeName.
bool Exists(const QString &path)
{
    return cdk::test::Exists(ToNativeName(path));
}

// A file under a name given as the system's bytes.
QString WriteRaw(const QByteArray &path, const QByteArray &content)
{
    // Splits at the last slash: the folder is the bytes before it, the name the bytes after; e.g.
    // "card/DCIM/deep.jpg" gives "card/DCIM" and "deep.jpg".
    const qsizetype slash = path.lastIndexOf('/');
    const QString written = cdk::test::WriteRaw(path.left(slash), path.mid(slash + 1), content);
    // An empty result means the write failed; the test is marked failed but the empty path is
    // still returned so the caller goes on.
    EXPECT_FALSE(written.isEmpty()) << path.toStdString();
    return written;
}

// What a check would have told of each file.
std::vector<JournalSource> Sources(const QStringList &files)
{
    // Every file gets the same twin (volume 1, "Backup 3", matched by "size+crc32") and a twin
    // path in /archive with the file's last path part; size and CRC are taken from the bytes on
    // disk now, before the job touches the file.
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
    // The recorder is made and attached before run(), so the journal has the files before the job
    // starts.
    platform::SystemTrash trash;
    FileActionJob job(action, files, target, trash);
    JournalRecorder recorder(catalogue, action, folder, target, Sources(files), keep);
    job.setRecorder(&recorder);
    JobProgress progress;
    const FileActionReport report = job.run(progress);
    // Every file must end Done; any other outcome fails the test with that file's error text.
    for (const FileResult &file : report.files)
        EXPECT_EQ(file.outcome, FileOutcome::Done) << file.source.toStdString() << ": " << file.error.toStdString();
    // The number the recorder gave this action in the journal, used to read its rows and to undo
    // it.
    return recorder.action();
}

// Stands for a kill: thrown out of the job between two files, it leaves the journal as a kill there
// would, with what was committed and nothing that the recorder still held.
struct Killed
{
};

// Does each thing once, as the job comes to the file at its index: after the journal was told of the
// files ahead, before that file's step.
class AtFiles final : public FileActionObserver
{
public:
    // One step per index: a second at() with an index already held is dropped, since map emplace
    // does not replace.
    void at(std::int64_t index, std::function<void(JobProgress &)> what) { m_steps.emplace(index, std::move(what)); }
    void progress(JobProgress &progress) override
    {
        // The step is looked up by the count the job reports in progress.files().
        const auto step = m_steps.find(progress.files());
        if (step == m_steps.end())
            return;
        // Taken out of the map and erased before it runs, so a step that throws Killed, or a count
        // reported twice, never runs it a second time.
        const std::function<void(JobProgress &)> what = std::move(step->second);
        m_steps.erase(step);
        what(progress);
    }

private:
    std::map<std::int64_t, std::function<void(JobProgress &)>> m_steps;
};

// Each number gives its own bytes, e.g. Photo(7) is "photo number 7", so each restored file can be
// checked against what it held before.
QByteArray Photo(int number)
{
    return "photo number " + QByteArray::number(number);
}

// A card of numbered photos, an archive folder, a home of its own for the trash, and a catalogue.
struct PhotoCard
{
    // Members are built in declaration order, not list order; dir is declared first, so the home,
    // catalogue and folders are made inside it. The files are card/photo0.jpg up to
    // photo{count-1}.jpg.
    explicit PhotoCard(int count)
        : home(dir), catalogue(dir.mkdir(Q("db"))), card(dir.mkdir(Q("card"))), archive(dir.mkdir(Q("archive")))
    {
        for (int i = 0; i < count; ++i)
            files << dir.write(Q("card/photo%1.jpg").arg(i), Photo(i));
    }
    TempDir dir;
    const TestHome home;
    Catalogue catalogue;
    const QString card;
    const QString archive;
    QStringList files;
};

UndoResult Undo(Catalogue &catalogue, std::int64_t action)
{
    JobProgress progress;
    return UndoAction(catalogue, action, progress);
}

// Compares byte names so names not valid UTF-8 match; if the undo has no entry for the file, the
// test fails and Failed is returned so the caller's check fails too.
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
    // Made with mkdir on the bytes, so the folder can be removed later with rmdir while its file
    // is in the trash.
    ASSERT_EQ(::mkdir(card + "/DCIM", 0755), 0);
    const QString plain = WriteRaw(card + "/plain.txt", "plain");
    // 246 'n' plus ".jpg" makes a 250-byte name.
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
    // Byte counts of the contents written above, in order: "plain" 5, "a 250-byte name" 15,
    // "latin-1 name" 12, "in a folder that goes" 21, "trashed" 7, "put back by the desktop" 23.
    const std::int64_t sizes[] = {5, 15, 12, 21, 7, 23};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(ToNativeName(rows[i].source), ToNativeName(files[qsizetype(i)]));
        EXPECT_EQ(rows[i].state, JournalState::Done);
        EXPECT_EQ(rows[i].size, sizes[i]);
        // For a trash action the row's target is the record file ending in .trashinfo, not the
        // trashed file itself.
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
    // Sum of the six sizes, 83 bytes.
    EXPECT_EQ(listed->bytes, 5 + 15 + 12 + 21 + 7 + 23);

    // Meanwhile: the folder of one goes, another file takes one name, and the desktop's own trash
    // tool puts one back (the file moves back, its record goes).
    ASSERT_EQ(::rmdir(card + "/DCIM"), 0);
    WriteRaw(ToNativeName(taken), "another file, made since");
    // Row 5 is restoredMeanwhile; its record gives the trashed file, which is renamed back, and
    // then the record is unlinked, leaving the journal's row pointing at a record that is gone.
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
    // The name now belongs to another file, so that file is left alone and the trashed one stays
    // where it is.
    EXPECT_EQ(OutcomeOf(undone, taken), UndoOutcome::Taken);
    EXPECT_EQ(OutcomeOf(undone, restoredMeanwhile), UndoOutcome::AlreadyBack);
    // The one that could not come back is still in the trash, with its record; nothing else is.
    EXPECT_EQ(RawEntries(home.trash + Q("/files")).size(), 1u);
    EXPECT_EQ(RawEntries(home.trash + Q("/info")).size(), 1u);
    EXPECT_TRUE(Exists(rows[4].target));

    // On record as undone, and no longer the last undoable action.
    EXPECT_NE(journal.action(action)->undoneAt, 0);
    EXPECT_FALSE(journal.lastUndoable());
    // Row 4 (taken) is marked Kept, row 0 Undone.
    EXPECT_EQ(journal.files(action)[4].undo, JournalUndo::Kept);
    EXPECT_EQ(journal.files(action)[0].undo, JournalUndo::Undone);
}

TEST(ActionJournal, MoveToAnotherFileSystemThenUndoMovesEveryFileBack)
{
    TempDir dir;
    const QString archive = dir.mkdir(Q("archive"));
    const TmpfsMount mount(archive, "1m");
    // A move to the tmpfs crosses file systems, so the job cannot just rename.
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
    // Targets keep their path below card, e.g. card/2019/one.jpg goes to archive/2019/one.jpg, as
    // checked below.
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
        // Overwrites the first byte with 'C', keeping the size at 10 bytes, so the undo must look
        // at more than the size to see the change.
        const int fd = ::open(ToNativeName(archive + Q("/changed.txt")).constData(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, "C", 1, 0), 1);
        ::close(fd);
    }
    ASSERT_EQ(::unlink(ToNativeName(archive + Q("/replaced.txt")).constData()), 0);
    dir.write(Q("archive/replaced.txt"), "another file");

    const UndoResult undone = Undo(catalogue, action);
    EXPECT_EQ(OutcomeOf(undone, kept), UndoOutcome::Undone);
    EXPECT_EQ(OutcomeOf(undone, changed), UndoOutcome::Changed);
    // Both changed copies are left in place, with their Changed outcome.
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
        // keep is 3, so each new action past the third drops the oldest.
        actions.push_back(Recorded(catalogue, FileAction::Copy, card, {file}, archive, 3));
    }
    ActionJournal journal(catalogue);
    std::vector<std::int64_t> listed;
    for (const JournalAction &action : journal.actions())
        listed.push_back(action.number);
    // Listed newest first, only the three newest of the five.
    EXPECT_EQ(listed, (std::vector<std::int64_t>{actions[4], actions[3], actions[2]}));
    // The rows of the two dropped actions are gone from ActionFiles too: three rows, the oldest
    // belonging to actions[2].
    db::Statement rows = catalogue.connection().prepare("SELECT count(*), min(Action) FROM ActionFiles");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.int64(0), 3);
    EXPECT_EQ(rows.int64(1), actions[2]);

    // Paging: two at a time, from the newest.
    const std::vector<JournalAction> first = journal.actions(0, 2);
    ASSERT_EQ(first.size(), 2u);
    // Passing the last number of a page gives the actions older than it; with three kept, the
    // second page of two holds one.
    const std::vector<JournalAction> next = journal.actions(first.back().number, 2);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].number, actions[2]);
}

TEST(ActionJournal, AKillAfterManyFilesWentOnRecordLeavesAnUndoThatTakesBackExactlyWhatWasDone)
{
    for (const FileAction action : {FileAction::Trash, FileAction::Move, FileAction::Copy}) {
        SCOPED_TRACE(FileActionName(action));
        PhotoCard f(10);
        auto &[dir, home, catalogue, card, archive, files] = f;
        // The archive has one of the later files already, under its name and with its bytes: a file
        // that was never this action's.
        const QString there = dir.write(Q("archive/photo7.jpg"), Photo(7));

        platform::SystemTrash trash;
        // A trash job has no target; the recorder below is still given the archive.
        FileActionJob job(action, files, action == FileAction::Trash ? QString() : archive, trash);
        JournalRecorder recorder(catalogue, action, card, archive, Sources(files), DefaultJournalActions);
        job.setRecorder(&recorder);
        AtFiles script;
        // Runs as the job comes to file 4, after files 0 to 3 were done.
        script.at(4, [&](JobProgress &) {
            // The kill comes as the trash has made the next file's record and not yet written it.
            if (action == FileAction::Trash)
                WriteRaw(ToNativeName(ActionJournal(catalogue).files(recorder.action()).at(4).target), {});
            throw Killed{};
        });
        job.setObserver(&script);
        JobProgress progress;
        EXPECT_THROW(job.run(progress), Killed);
        // File 3 has gone unless the action is a copy, which leaves its source.
        EXPECT_FALSE(Exists(files[3]) && action != FileAction::Copy);
        EXPECT_TRUE(Exists(files[4]));

        // Every file was on record before the first went; none says how its step ended.
        ActionJournal journal(catalogue);
        const std::optional<JournalAction> listed = journal.action(recorder.action());
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->files, 10);
        // All ten rows are still pending: the kill came before any row was told how its step
        // ended.
        EXPECT_EQ(listed->pending, 10);

        const UndoResult undone = Undo(catalogue, recorder.action());
        for (int i = 0; i < 10; ++i) {
            // Only the four files whose step ran come back as Undone; the other six were never
            // touched and give NothingToUndo.
            EXPECT_EQ(OutcomeOf(undone, files[i]), i < 4 ? UndoOutcome::Undone : UndoOutcome::NothingToUndo) << i;
            EXPECT_EQ(ReadRaw(files[i]), Photo(i)) << i;
        }
        // archive/photo7.jpg was there before the job and is not this action's, so the undo leaves
        // it, and it is the only entry the archive keeps.
        EXPECT_EQ(ReadRaw(there), Photo(7));
        EXPECT_EQ(RawEntries(archive).size(), 1u);
        // The empty record written at the kill is gone from the trash after the undo as well.
        EXPECT_TRUE(RawEntries(home.trash + Q("/files")).empty());
        EXPECT_TRUE(RawEntries(home.trash + Q("/info")).empty());
    }
}

TEST(ActionJournal, ANameTakenAfterTheFileWentOnRecordIsSetRightBeforeTheFileGoes)
{
    for (const FileAction action : {FileAction::Trash, FileAction::Move, FileAction::Copy}) {
        SCOPED_TRACE(FileActionName(action));
        PhotoCard f(6);
        auto &[dir, home, catalogue, card, archive, files] = f;

        platform::SystemTrash trash;
        FileActionJob job(action, files, action == FileAction::Trash ? QString() : archive, trash);
        // KeepBoth makes the job pick another name when the target is taken.
        FixedClashChoice keepBoth(ClashChoice::KeepBoth);
        job.setClashResolver(&keepBoth);
        JournalRecorder recorder(catalogue, action, card, archive, Sources(files), DefaultJournalActions);
        job.setRecorder(&recorder);
        ActionJournal journal(catalogue);
        // Between the record and the step, another program takes the name the third file was to
        // get, with a file just like it (for the trash: a record of that very path, and its file).
        QString taken;
        AtFiles script;
        // At file 2, reads the target recorded for it and makes a file under that name before the
        // job reaches the file.
        script.at(2, [&](JobProgress &) {
            taken = journal.files(recorder.action()).at(2).target;
            ASSERT_FALSE(taken.isEmpty());
            if (action == FileAction::Trash) {
                // For the trash, a record whose Path is this very file's path, percent-encoded,
                // plus the trashed file it points to, so it looks just like what the action would
                // have made.
                WriteRaw(ToNativeName(taken), "[Trash Info]\nPath=" + ToNativeName(files[2]).toPercentEncoding("/") +
                                                  "\nDeletionDate=2026-01-02T03:04:05\n");
                WriteRaw(ToNativeName(platform::TrashedFileOfRecord(taken)), Photo(2));
            } else {
                WriteRaw(ToNativeName(taken), Photo(2));
            }
        });
        // Stops the job before file 3, so only files 0, 1 and 2 were done.
        script.at(3, [](JobProgress &) { throw Killed{}; });
        job.setObserver(&script);
        JobProgress progress;
        EXPECT_THROW(job.run(progress), Killed);

        const std::vector<JournalFile> rows = journal.files(recorder.action());
        ASSERT_EQ(rows.size(), files.size());
        // The row for file 2 was given a new target before the file went, and the file is there.
        EXPECT_NE(rows[2].target, taken);
        EXPECT_TRUE(Exists(rows[2].target)) << rows[2].target.toStdString();

        const UndoResult undone = Undo(catalogue, recorder.action());
        for (int i = 0; i < 6; ++i) {
            // Files 0 to 2 come back from their new targets; the rest were never touched.
            EXPECT_EQ(OutcomeOf(undone, files[i]), i < 3 ? UndoOutcome::Undone : UndoOutcome::NothingToUndo) << i;
            EXPECT_EQ(ReadRaw(files[i]), Photo(i)) << i;
        }
        // The other program's file is as it left it, and is all that is left.
        if (action == FileAction::Trash) {
            EXPECT_EQ(ReadRaw(platform::TrashedFileOfRecord(taken)), Photo(2));
            EXPECT_TRUE(Exists(taken));
            // One record in the trash's info folder: the other program's, not one of this
            // action's.
            EXPECT_EQ(RawEntries(home.trash + Q("/info")).size(), 1u);
        } else {
            EXPECT_EQ(ReadRaw(taken), Photo(2));
            EXPECT_EQ(RawEntries(archive).size(), 1u);
        }
    }
}

TEST(ActionJournal, AFailureOrAStopHalfWayThroughTheFilesOnRecordLeavesRowsThatSayWhatHappened)
{
    enum class AtFive { FileGone, Stop };
    for (const AtFive event : {AtFive::FileGone, AtFive::Stop}) {
        SCOPED_TRACE(event == AtFive::Stop ? "stop" : "file gone");
        PhotoCard f(10);
        auto &[dir, home, catalogue, card, archive, files] = f;

        platform::SystemTrash trash;
        FileActionJob job(FileAction::Trash, files, {}, trash);
        JournalRecorder recorder(catalogue, FileAction::Trash, card, {}, Sources(files), DefaultJournalActions);
        job.setRecorder(&recorder);
        AtFiles script;
        // At file 5, either a stop is requested or the file is deleted before its step.
        script.at(5, [&](JobProgress &progress) {
            if (event == AtFive::Stop)
                progress.requestStop();
            else
                ASSERT_EQ(::unlink(ToNativeName(files[5]).constData()), 0);
        });
        job.setObserver(&script);
        JobProgress progress;
        const FileActionReport report = job.run(progress);
        EXPECT_EQ(report.stopped, event == AtFive::Stop);

        ActionJournal journal(catalogue);
        const std::vector<JournalFile> rows = journal.files(recorder.action());
        const std::optional<JournalAction> listed = journal.action(recorder.action());
        ASSERT_TRUE(listed);
        // No row is left pending: each one ends Done or Failed, or is dropped.
        EXPECT_EQ(listed->pending, 0);
        if (event == AtFive::Stop) {
            // The files the job never came to are not in the history at all.
            ASSERT_EQ(rows.size(), 5u);
            EXPECT_EQ(listed->done, 5);
        } else {
            ASSERT_EQ(rows.size(), 10u);
            // File 5 was gone when the job came to it, so its row is Failed with no target and an
            // error; the job goes on to the files after it.
            EXPECT_EQ(listed->done, 9);
            EXPECT_EQ(listed->failed, 1);
            EXPECT_EQ(rows[5].state, JournalState::Failed);
            EXPECT_TRUE(rows[5].target.isEmpty()) << rows[5].target.toStdString();
            EXPECT_FALSE(rows[5].error.isEmpty());
            EXPECT_EQ(rows[6].state, JournalState::Done);
        }
        // Every Done row's target must exist, so the undo has something to take back.
        for (const JournalFile &row : rows) {
            if (row.state == JournalState::Done) {
                EXPECT_TRUE(Exists(row.target)) << row.target.toStdString();
            }
        }

        const UndoResult undone = Undo(catalogue, recorder.action());
        // Five files come back after a stop, nine after the failure.
        EXPECT_EQ(undone.count(UndoOutcome::Undone), event == AtFive::Stop ? 5 : 9);
        for (int i = 0; i < 10; ++i) {
            // File 5 was deleted in the failure case and cannot be read back.
            if (i != 5 || event == AtFive::Stop) {
                EXPECT_EQ(ReadRaw(files[i]), Photo(i)) << i;
            }
        }
        // Every record in the trash was taken back by the undo.
        EXPECT_TRUE(RawEntries(home.trash + Q("/info")).empty());
    }
}

} // namespace
