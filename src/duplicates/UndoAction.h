#pragma once

#include "core/Job.h"
#include "store/ActionJournal.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace cdk {

class Catalogue;

enum class UndoOutcome {
    Undone,        // back where it was, as it was
    NothingToUndo, // the action never touched it (it failed, was left alone, or the program was killed first)
    AlreadyBack,   // put back meanwhile by someone else (the desktop's own trash tool, say): left as it is
    Taken,         // its old path is taken again: nothing was changed
    Gone,          // no longer where the action put it (the trash was emptied, the copy removed)
    Changed,       // what the action left is another file now, or a copy no longer holds what was copied: kept
    Failed,
};

struct UndoneFile
{
    JournalFile file;
    UndoOutcome outcome = UndoOutcome::NothingToUndo;
    QString note; // names the file and what was found, where it was not undone
};

// `stopped`: a stop request ended it; the rest stay as the action left them.
struct UndoResult : JobResult
{
    JournalAction action;
    std::vector<UndoneFile> files; // in the order they were undone: the newest step first
    int count(UndoOutcome outcome) const;
};

// Takes back one action of the journal, file by file, the last step first: trashed files come back
// from the trash to their exact path and bytes (through the trash's record), moved files move back,
// and copies are removed, only while each is still byte for byte what was copied. Nothing is ever
// replaced: a path that is taken again is reported and left alone, and the rest goes on. A file whose
// step never said how it ended (the program was killed) is looked for where it may be. Each file's
// outcome goes into the journal as it is known, and the action is marked undone once every file was
// looked at; a stopped undo can be run again and goes on with the files not undone yet.
//
// A job: publishes its progress, honours a stop request between files. Throws DbError when the
// journal cannot be read or written.
UndoResult UndoAction(Catalogue &catalogue, std::int64_t action, JobProgress &progress);

} // namespace cdk
