#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace cdk::db {
class Connection;
}

namespace cdk::ui {

// The name proposed for a new volume rooted at `path`: its label or folder name, and for a root
// that has neither (an unlabelled "/") the computer's name, so a proposal is never empty.
QString ProposedVolumeName(const QString &path);

// The number of a volume already called exactly `name` (letter case counts), if any. Volumes are
// told apart by number, so this only serves to keep a new name from being mistaken for an old one.
std::optional<std::int64_t> VolumeNumberNamed(db::Connection &db, const QString &name);

// Whether the folder dialog takes `name` for a new volume: longer than two characters and not
// held by any volume yet.
bool VolumeNameAccepted(db::Connection &db, const QString &name);

} // namespace cdk::ui
