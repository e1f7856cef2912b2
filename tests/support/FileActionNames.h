#pragma once

#include "duplicates/FileActions.h"

namespace cdk::test {

// For the traces of tests that run one case for each action.
inline const char *FileActionName(FileAction action)
{
    switch (action) {
    case FileAction::Trash:
        return "trash";
    case FileAction::Move:
        return "move";
    case FileAction::Copy:
        return "copy";
    }
    return "?";
}

} // namespace cdk::test
