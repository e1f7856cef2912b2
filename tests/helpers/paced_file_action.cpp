// A file action in a process of its own, paced by its caller through standard input and output: once
// the copy of the file is under way it prints "copying" and waits for a line before it goes on, so
// the caller can swap the file or its folders meanwhile, or kill the process half-way.
//
// Usage: paced_file_action trash|move CHECKED_FOLDER FILE [TARGET_FOLDER]
// Prints "outcome NAME" and the job's error text for the file, then ends with 0; 2 for a usage error.
#include "duplicates/CheckedFileGuard.h"
#include "duplicates/FileActions.h"
#include "platform/HeldFile.h"
#include "platform/Trash.h"
#include "scan/Checksum.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

using namespace cdk;

class PauseWhileCopying final : public FileActionObserver
{
public:
    void progress(JobProgress &progress) override
    {
        if (m_paused || progress.files() != 0 || progress.bytes() == 0)
            return;
        m_paused = true;
        std::cout << "copying" << std::endl;
        std::string line;
        std::getline(std::cin, line);
    }

private:
    bool m_paused = false;
};

const char *OutcomeName(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::Done:
        return "done";
    case FileOutcome::Skipped:
        return "skipped";
    case FileOutcome::Changed:
        return "changed";
    case FileOutcome::Failed:
        return "failed";
    case FileOutcome::NotHandled:
        return "not-handled";
    case FileOutcome::AlreadyThere:
        return "already-there";
    }
    return "?";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || (std::strcmp(argv[1], "trash") != 0 && std::strcmp(argv[1], "move") != 0)) {
        std::cerr << "usage: paced_file_action trash|move CHECKED_FOLDER FILE [TARGET_FOLDER]\n";
        return 2;
    }
    const FileAction action = std::strcmp(argv[1], "trash") == 0 ? FileAction::Trash : FileAction::Move;
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString file = QString::fromLocal8Bit(argv[3]);
    const QString target = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();

    // Checked as a duplicate check would have left it.
    const std::optional<platform::FileStamp> stamp = platform::StampOfName(file);
    if (!stamp) {
        std::cerr << "no file " << argv[3] << '\n';
        return 2;
    }
    CheckedFileGuard guard(folder, {CheckedFile{*stamp, FileCrc32(file), {}, {}}});
    platform::SystemTrash trash;
    FileActionJob job(action, {file}, target, trash);
    job.setGuard(&guard);
    PauseWhileCopying pause;
    job.setObserver(&pause);
    JobProgress progress;
    const FileActionReport report = job.run(progress);
    std::cout << "outcome " << OutcomeName(report.files.at(0).outcome) << '\n'
              << report.files.at(0).error.toStdString() << std::endl;
    return 0;
}
