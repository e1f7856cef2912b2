/*
 * Finds the outermost folders below a checked folder whose files all have a duplicate. Each file
 * of the check adds to a Tally for its own folder and for every folder above it, up to the checked
 * one. A folder is whole when its duplicates equal its files. It gets a row only when no whole
 * folder above it holds it.
 */
#include "duplicates/WholeFolders.h"

#include "store/CheckedFolders.h"

#include <QHash>
#include <QMap>

#include <algorithm>

namespace cdk {

namespace {

// Counts for one folder, its sub-folders included; weakest starts at the strongest match and can
// only go down.
struct Tally
{
    std::int64_t files = 0;
    std::int64_t duplicates = 0;
    std::int64_t bytes = 0;
    int weakest = int(MatchStrength::Identical);
    QHash<QString, std::int64_t> volumes; // files whose twin each volume holds
};

// One level up: "/a/b" gives "/a", while "/a" or a path without a slash gives "/".
QString Parent(const QString &folder)
{
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

// Strictly below: "/a/b" is below "/a" but "/ab" is not, and a folder is never below itself; a
// folder ending in "/", such as "/", needs no slash after it.
bool Below(const QString &path, const QString &folder)
{
    return path.size() > folder.size() && path.startsWith(folder) &&
           (folder.endsWith(QLatin1Char('/')) || path.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

QString WholeFolder::text(const QString &checkedFolder) const
{
    // The path after the checked folder and its slash, or the full path when it is not below it.
    const QString shown = Below(path, checkedFolder)
                              ? path.mid(checkedFolder.size() + (checkedFolder.endsWith(QLatin1Char('/')) ? 0 : 1))
                              : path;
    const QString where = volumes.size() == 1
                              ? QStringLiteral("all on %1").arg(volumes.front())
                              : QStringLiteral("on %1 and %2 more volumes").arg(volumes.front()).arg(volumes.size() - 1);
    return QStringLiteral("%1 — %2 files, %3").arg(shown).arg(files).arg(where);
}

bool WholeFolder::holds(const QString &file) const
{
    return Below(file, path);
}

std::vector<WholeFolder> WholeDuplicateFolders(Catalogue &catalogue, const QString &checkedFolder)
{
    // Every file counts in its folder and in each folder above it, up to the checked one.
    QMap<QString, Tally> tallies;
    CheckedFolderFiles files(catalogue);
    CheckedFolderFile file;
    while (files.next(file)) {
        // With checked folder "/home", a file in "/home/p/2019" counts in "/home/p/2019" and
        // "/home/p", then stops, since "/home" is not below itself.
        for (QString folder = file.folder; Below(folder, checkedFolder); folder = Parent(folder)) {
            Tally &tally = tallies[folder];
            ++tally.files;
            tally.bytes += file.size;
            // A negative match is a file without a twin: it still counts in files and bytes, so
            // its folders can never be whole.
            if (file.match >= 0) {
                ++tally.duplicates;
                tally.weakest = std::min(tally.weakest, file.match);
                ++tally.volumes[file.volumeName];
            }
        }
    }
    const auto isWhole = [&tallies](const QString &folder) {
        const auto found = tallies.constFind(folder);
        return found != tallies.cend() && found->duplicates == found->files;
    };
    std::vector<WholeFolder> whole;
    // QMap runs in key order, so the rows come in path order.
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
        const Tally &tally = it.value();
        if (tally.duplicates != tally.files)
            continue;
        // A whole folder above holds it in its row already.
        bool held = false;
        for (QString above = Parent(it.key()); !held && Below(above, checkedFolder); above = Parent(above))
            held = isWhole(above);
        if (held)
            continue;
        WholeFolder folder{it.key(), tally.files, tally.bytes, MatchStrength(tally.weakest), {}};
        std::vector<std::pair<std::int64_t, QString>> volumes;
        for (auto volume = tally.volumes.cbegin(); volume != tally.volumes.cend(); ++volume)
            volumes.emplace_back(-volume.value(), volume.key());
        std::sort(volumes.begin(), volumes.end());
        for (const auto &volume : volumes)
            folder.volumes << volume.second;
        whole.push_back(folder);
    }
    return whole;
}

} // namespace cdk
