#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cdk {

class Catalogue;

// What an action did to the user's files.
enum class JournalKind { Trash, Move, Copy };

// "trash", "move", "copy".
QString JournalKindName(JournalKind kind);

// Where a file of an action stands.
enum class JournalState {
    Pending, // recorded before its step; a step that never said how it ended (the program was killed)
    Done,
    Failed,
    Left, // left alone on purpose: skipped at a clash, changed since the check, or the action stopped
};

// What an undo did with a file.
enum class JournalUndo {
    None,     // not undone (yet)
    Undone,   // back as it was before the action
    Skipped,  // nothing to undo: the file was never touched, or is back already
    Kept,     // left as it is now: its place is taken, or it is no longer what the action left
};

// Who a file is on this machine.
struct JournalIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known() const { return device != 0 || inode != 0; }
};

// One action: a trash, move or copy of a list of files, with the counts of its rows.
struct JournalAction
{
    std::int64_t number = 0;
    JournalKind kind = JournalKind::Trash;
    std::int64_t startedAt = 0; // seconds since the epoch
    QString folder;             // the checked folder the files came from
    QString target;             // the folder moved or copied to; empty for a trash
    std::int64_t undoneAt = 0;  // 0 while not undone
    std::int64_t files = 0;     // rows
    std::int64_t done = 0;      // rows whose step was done
    std::int64_t bytes = 0;     // of those
    std::int64_t failed = 0;
    std::int64_t pending = 0;   // rows whose step never said how it ended: the program was killed
};

// One file of an action, as its step left it.
struct JournalFile
{
    std::int64_t number = 0; // the row's own number: the order the files were acted on
    std::int64_t action = 0;
    QString source; // the file's path, its bytes exact (see NativeName.h)
    std::int64_t size = 0;
    std::optional<std::int32_t> crc32;
    QByteArray md5; // 16 bytes, or empty when not known
    JournalIdentity sourceIdentity;
    QString target; // the new path, or the trash's record (its info file); empty until the step began
    JournalIdentity targetIdentity; // what the target held once the step was done
    QByteArray copyMd5;             // of the copy the step wrote, as it read back
    std::int64_t twinVolume = 0;    // the volume of the twin it was matched to; 0 for none
    QString twinVolumeName;
    QString twinPath;
    QString match; // the strength of that match ("size+crc32", "md5", "identical")
    JournalState state = JournalState::Pending;
    QString error;
    JournalUndo undo = JournalUndo::None;
    QString undoNote;
};

// What is known of a file before its step, from the check that chose it.
struct JournalSource
{
    QString path;
    std::int64_t size = 0;
    std::optional<std::int32_t> crc32;
    QByteArray md5;
    std::int64_t twinVolume = 0;
    QString twinVolumeName;
    QString twinPath;
    QString match;
};

// The record, in the catalogue, of every trash, move and copy of the user's files: one row per
// action and one per file. A file's row is written, and committed, before the step that touches
// the file (rows of many files in one commit), and says afterwards how the step ended, so a kill at
// any moment leaves a journal that tells what may have been done. Only the newest actions are kept (DefaultJournalActions, or as
// set); older ones go with their rows as a new one starts, so the catalogue grows by no more than
// the rows kept.
class ActionJournal final
{
public:
    explicit ActionJournal(Catalogue &catalogue);

    // Records a new action and drops the actions beyond the newest `keep` (this one counted).
    std::int64_t startAction(JournalKind kind, const QString &folder, const QString &target, std::int64_t keep);
    // A file's row, before anything is done to it, with the name the step is to give it (or none
    // yet). Returns the row's number.
    std::int64_t addFile(std::int64_t action, const JournalSource &source, JournalIdentity identity,
                         const QString &target);
    // The step is about to give the file, who `identity` says, the name `target` (or none after all).
    void setTarget(std::int64_t file, JournalIdentity identity, const QString &target);
    // A row written for a file the action then never came to.
    void forgetFile(std::int64_t file);
    // The step is over.
    void finishFile(std::int64_t file, JournalState state, JournalIdentity target, const QByteArray &copyMd5,
                    const QString &error);
    // An undo's outcome for one file.
    void setUndo(std::int64_t file, JournalUndo undo, const QString &note);
    void markUndone(std::int64_t action, std::int64_t at);

    // The newest actions first, `limit` of them before the one numbered `before` (0: from the newest).
    std::vector<JournalAction> actions(std::int64_t before = 0, int limit = -1);
    std::optional<JournalAction> action(std::int64_t number);
    // The newest action that is not undone.
    std::optional<JournalAction> lastUndoable();
    // The action's files in the order they were acted on, `limit` of them after the row `after`.
    std::vector<JournalFile> files(std::int64_t action, std::int64_t after = 0, int limit = -1);

private:
    db::Connection &m_db;
    db::Statement m_addFile;
    db::Statement m_setTarget;
    db::Statement m_forgetFile;
    db::Statement m_finishFile;
};

// The SQL texts above that read or prune many rows, for the test that asks SQLite how it runs each.
std::vector<QByteArray> ActionJournalQueries();

// How many actions the journal keeps unless set otherwise.
inline constexpr std::int64_t DefaultJournalActions = 10000;

} // namespace cdk
