/*
 * Keeps the catalogue's record of trash, move and copy actions in the Actions and ActionFiles
 * tables. startAction adds an action row and prunes old actions in one transaction. addFile then
 * writes each file's row as pending (State 0), setTarget names where the step is taking the file,
 * and finishFile records how it ended. setUndo and markUndone record an undo. Readers turn the
 * rows back into JournalAction and JournalFile values, decoding the stored path blobs with
 * FromNativeName. The per-file writes reuse statements prepared once in the constructor.
 */
#include "store/ActionJournal.h"

#include "core/NativeName.h"
#include "store/Catalogue.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace cdk {

namespace {

// Paths go in as blobs of the system's bytes, so a name that is not UTF-8 comes back exactly.
QByteArray PathBytes(const QString &path)
{
    return ToNativeName(path);
}

// Every row starts at State 0, pending. The twelve parameters are bound in this order by addFile.
const char *const kAddFile = R"sql(
INSERT INTO ActionFiles (Action, Source, FileSize, CRC32, MD5, Device, Inode, TwinVolume, TwinVolumeName,
                         TwinPath, Match, Target, State)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)
)sql";

// An older action's rows go with it; the newest `keep` stay.
const char *const kPruneFiles = R"sql(
DELETE FROM ActionFiles
WHERE Action <= (SELECT ActionNum FROM Actions ORDER BY ActionNum DESC LIMIT 1 OFFSET ?)
)sql";
// The subquery picks the action `kept` places below the newest. With actions 1 to 5 and kept 3 it
// yields 2, so 1 and 2 go. With fewer actions it yields NULL and nothing is deleted. kPruneFiles
// must run first, because once actions are deleted this subquery would pick a lower number.
const char *const kPruneActions = R"sql(
DELETE FROM Actions
WHERE ActionNum <= (SELECT ActionNum FROM Actions ORDER BY ActionNum DESC LIMIT 1 OFFSET ?)
)sql";

// ?1 is an exclusive upper bound, a nonzero ?2 keeps only actions not undone, a nonzero ?3 narrows
// to one action, and ?4 is the limit (-1 means no limit in SQLite). The LEFT JOIN lists an action
// with no file rows with a count of 0. coalesce turns the NULL of an empty sum into 0. Each `State
// = n` is 0 or 1, so its sum counts rows.
const char *const kActions = R"sql(
SELECT a.ActionNum, a.Kind, a.StartedAt, a.Folder, a.Target, coalesce(a.UndoneAt, 0),
       count(f.Num), coalesce(sum(f.State = 1), 0), coalesce(sum(CASE WHEN f.State = 1 THEN f.FileSize END), 0),
       coalesce(sum(f.State = 2), 0), coalesce(sum(f.State = 0), 0)
FROM Actions a LEFT JOIN ActionFiles f ON f.Action = a.ActionNum
WHERE a.ActionNum < ?1 AND (?2 = 0 OR a.UndoneAt IS NULL) AND (?3 = 0 OR a.ActionNum = ?3)
GROUP BY a.ActionNum
ORDER BY a.ActionNum DESC
LIMIT ?4
)sql";

// Pages by row number: the next page starts after the last Num seen. A NULL device or inode reads
// back as 0, which JournalIdentity::known() takes as unknown.
const char *const kFiles = R"sql(
SELECT Num, Action, Source, FileSize, CRC32, MD5, coalesce(Device, 0), coalesce(Inode, 0), Target,
       coalesce(TargetDevice, 0), coalesce(TargetInode, 0), CopyMD5, coalesce(TwinVolume, 0), TwinVolumeName,
       TwinPath, Match, State, Error, coalesce(Undo, 0), UndoNote
FROM ActionFiles
WHERE Action = ? AND Num > ?
ORDER BY Num
LIMIT ?
)sql";

// Any name other than "move" or "copy" is read as a trash.
JournalKind KindFromName(const QString &name)
{
    if (name == QLatin1String("move"))
        return JournalKind::Move;
    if (name == QLatin1String("copy"))
        return JournalKind::Copy;
    return JournalKind::Trash;
}

// Reads device and inode from two adjacent columns. They were stored as int64 casts of the uint64
// values, so casting back restores every bit, even above INT64_MAX.
JournalIdentity Identity(const db::Statement &row, int column)
{
    return JournalIdentity{std::uint64_t(row.int64(column)), std::uint64_t(row.int64(column + 1))};
}

} // namespace

QString JournalKindName(JournalKind kind)
{
    switch (kind) {
    case JournalKind::Trash:
        return QStringLiteral("trash");
    case JournalKind::Move:
        return QStringLiteral("move");
    case JournalKind::Copy:
        return QStringLiteral("copy");
    }
    // Reached only for a value outside the enum.
    return {};
}

// Only the statements run once per file are kept prepared. setUndo and markUndone prepare theirs
// on each call.
ActionJournal::ActionJournal(Catalogue &catalogue)
    : m_db(catalogue.connection()), m_addFile(m_db.prepare(kAddFile)),
      m_setTarget(m_db.prepare("UPDATE ActionFiles SET Device = ?, Inode = ?, Target = ? WHERE Num = ?")),
      m_forgetFile(m_db.prepare("DELETE FROM ActionFiles WHERE Num = ?")),
      m_finishFile(m_db.prepare(
          "UPDATE ActionFiles SET State = ?, TargetDevice = ?, TargetInode = ?, CopyMD5 = ?, Error = ? WHERE Num = ?"))
{
}

std::int64_t ActionJournal::startAction(JournalKind kind, const QString &folder, const QString &target,
                                        std::int64_t keep)
{
    // The new action and the pruning commit together, or neither does.
    db::Transaction transaction(m_db);
    db::Statement insert =
        m_db.prepare("INSERT INTO Actions (Kind, StartedAt, Folder, Target) VALUES (?, ?, ?, ?)");
    insert.bind(1, JournalKindName(kind))
        .bind(2, std::int64_t(QDateTime::currentSecsSinceEpoch()))
        .bindBlob(3, PathBytes(folder))
        .bindBlob(4, PathBytes(target))
        .run();
    const std::int64_t number = m_db.lastInsertRowId();
    // A keep below 1 would prune the new action itself: with keep 0 the OFFSET would pick the new
    // row.
    const std::int64_t kept = std::max<std::int64_t>(keep, 1);
    m_db.prepare(kPruneFiles).bind(1, kept).run();
    m_db.prepare(kPruneActions).bind(1, kept).run();
    transaction.commit();
    return number;
}

std::int64_t ActionJournal::addFile(std::int64_t action, const JournalSource &source, JournalIdentity identity,
                                    const QString &target)
{
    m_addFile.bind(1, action).bindBlob(2, PathBytes(source.path)).bind(3, source.size);
    // An unknown CRC32 or MD5 is stored as NULL, which is how files() tells it from a real value.
    if (source.crc32)
        m_addFile.bind(4, std::int64_t(*source.crc32));
    else
        m_addFile.bindNull(4);
    if (source.md5.isEmpty())
        m_addFile.bindNull(5);
    else
        m_addFile.bindBlob(5, source.md5);
    m_addFile.bind(6, std::int64_t(identity.device)).bind(7, std::int64_t(identity.inode));
    // The four twin columns are all set or all NULL. A twinVolume of 0 means no twin was matched.
    if (source.twinVolume != 0)
        m_addFile.bind(8, source.twinVolume).bind(9, source.twinVolumeName).bind(10, source.twinPath).bind(11, source.match);
    else
        m_addFile.bindNull(8).bindNull(9).bindNull(10).bindNull(11);
    // An empty target becomes NULL: the step has not named the file's new place yet.
    if (target.isEmpty())
        m_addFile.bindNull(12);
    else
        m_addFile.bindBlob(12, PathBytes(target));
    m_addFile.run();
    return m_db.lastInsertRowId();
}

void ActionJournal::setTarget(std::int64_t file, JournalIdentity identity, const QString &target)
{
    m_setTarget.bind(1, std::int64_t(identity.device)).bind(2, std::int64_t(identity.inode));
    if (target.isEmpty())
        m_setTarget.bindNull(3);
    else
        m_setTarget.bindBlob(3, PathBytes(target));
    m_setTarget.bind(4, file).run();
}

void ActionJournal::forgetFile(std::int64_t file)
{
    m_forgetFile.bind(1, file).run();
}

void ActionJournal::finishFile(std::int64_t file, JournalState state, JournalIdentity target,
                               const QByteArray &copyMd5, const QString &error)
{
    m_finishFile.bind(1, int(state));
    // An unknown identity (device and inode both 0) is stored as NULL. kFiles reads it back as 0.
    if (target.known())
        m_finishFile.bind(2, std::int64_t(target.device)).bind(3, std::int64_t(target.inode));
    else
        m_finishFile.bindNull(2).bindNull(3);
    if (copyMd5.isEmpty())
        m_finishFile.bindNull(4);
    else
        m_finishFile.bindBlob(4, copyMd5);
    if (error.isEmpty())
        m_finishFile.bindNull(5);
    else
        m_finishFile.bind(5, error);
    m_finishFile.bind(6, file).run();
}

void ActionJournal::setUndo(std::int64_t file, JournalUndo undo, const QString &note)
{
    db::Statement update = m_db.prepare("UPDATE ActionFiles SET Undo = ?, UndoNote = ? WHERE Num = ?");
    update.bind(1, int(undo));
    if (note.isEmpty())
        update.bindNull(2);
    else
        update.bind(2, note);
    update.bind(3, file).run();
}

void ActionJournal::markUndone(std::int64_t action, std::int64_t at)
{
    m_db.prepare("UPDATE Actions SET UndoneAt = ? WHERE ActionNum = ?").bindAll(at, action).run();
}

namespace {

std::vector<JournalAction> ReadActions(db::Connection &db, std::int64_t before, bool undoableOnly,
                                       std::int64_t only, int limit)
{
    db::Statement query = db.prepare(kActions);
    // A `before` of 0 or less means no bound, so the list starts from the newest action.
    query.bind(1, before > 0 ? before : std::numeric_limits<std::int64_t>::max())
        .bind(2, int(undoableOnly))
        .bind(3, only)
        .bind(4, limit);
    std::vector<JournalAction> actions;
    while (query.step()) {
        JournalAction action;
        action.number = query.int64(0);
        action.kind = KindFromName(query.text(1));
        action.startedAt = query.int64(2);
        action.folder = FromNativeName(query.blob(3));
        action.target = FromNativeName(query.blob(4));
        action.undoneAt = query.int64(5);
        action.files = query.int64(6);
        action.done = query.int64(7);
        action.bytes = query.int64(8);
        action.failed = query.int64(9);
        action.pending = query.int64(10);
        actions.push_back(action);
    }
    return actions;
}

} // namespace

std::vector<JournalAction> ActionJournal::actions(std::int64_t before, int limit)
{
    return ReadActions(m_db, before, false, 0, limit);
}

// Limited to one row with ?3 set to `number`. A number of 0 turns that filter off, so it returns
// the newest action.
std::optional<JournalAction> ActionJournal::action(std::int64_t number)
{
    std::vector<JournalAction> found = ReadActions(m_db, 0, false, number, 1);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::optional<JournalAction> ActionJournal::lastUndoable()
{
    // The rows come newest first, so the single row kept is the newest action with no UndoneAt.
    std::vector<JournalAction> found = ReadActions(m_db, 0, true, 0, 1);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::vector<JournalFile> ActionJournal::files(std::int64_t action, std::int64_t after, int limit)
{
    db::Statement query = m_db.prepare(kFiles);
    // A limit of -1 returns every remaining row. An `after` of 0 starts at the action's first
    // file.
    query.bind(1, action).bind(2, after).bind(3, limit);
    std::vector<JournalFile> files;
    while (query.step()) {
        JournalFile file;
        file.number = query.int64(0);
        file.action = query.int64(1);
        file.source = FromNativeName(query.blob(2));
        file.size = query.int64(3);
        // A NULL CRC32 leaves crc32 empty, keeping "not known" apart from a stored 0.
        if (!query.isNull(4))
            file.crc32 = query.int32(4);
        file.md5 = query.blob(5);
        file.sourceIdentity = Identity(query, 6);
        file.target = FromNativeName(query.blob(8));
        file.targetIdentity = Identity(query, 9);
        file.copyMd5 = query.blob(11);
        file.twinVolume = query.int64(12);
        file.twinVolumeName = query.text(13);
        file.twinPath = query.text(14);
        file.match = query.text(15);
        // The stored numbers follow the enum's order: 0 pending, 1 done, 2 failed, 3 left.
        file.state = JournalState(query.int64(16));
        file.error = query.text(17);
        file.undo = JournalUndo(query.int64(18));
        file.undoNote = query.text(19);
        files.push_back(file);
    }
    return files;
}

std::vector<QByteArray> ActionJournalQueries()
{
    // Hands out the four multi-row texts defined above in this file. Each const char pointer
    // becomes a QByteArray.
    return {kPruneFiles, kPruneActions, kActions, kFiles};
}

} // namespace cdk
