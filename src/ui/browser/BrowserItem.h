#pragma once

#include <QIcon>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace cdk::ui {

// What a tree node or a file-list row stands for; views and commands ask this, never the icon.
enum class ItemKind { Catalogue, Volume, Folder, File };

// Data roles of the tree and the file list.
enum BrowserRole {
    KindRole = Qt::UserRole + 1, // ItemKind as int
    NumberRole,                  // MediaNum, PathNum (0 for a folder without a row) or Num
    NameRole,                    // the name without any mark the display adds
    PathRole,                    // a folder's path; a volume's root folder path
    VolumeRole,                  // MediaNum of the volume the item belongs to
};

inline ItemKind KindOf(const QVariant &kind)
{
    return ItemKind(kind.toInt());
}

// `path` + separator + `name`, without doubling the separator of a root such as "/".
QString JoinPath(const QString &path, const QString &name);

QIcon CatalogueIcon();
QIcon VolumeIcon();
QIcon FolderIcon();
// The desktop's icon for a file of that name's type, told by its name only.
QIcon FileIcon(const QString &name);
// The desktop's name of that file's type, told by its name only.
QString FileTypeName(const QString &name);
QString FolderTypeName();

// A size as people read it: "1.4 MiB", "3 bytes".
QString SizeText(std::int64_t bytes);
// The same size to the byte, digits grouped: "1,468,006 bytes".
QString ExactSizeText(std::int64_t bytes);
// Both, from a KiB on: "1.4 MiB (1,468,006 bytes)"; below it the bytes alone: "3 bytes".
QString SizeAndBytesText(std::int64_t bytes);

} // namespace cdk::ui
