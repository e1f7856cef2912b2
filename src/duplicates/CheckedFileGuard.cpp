/*
 * Gives a file action access to a listed file only while it is still the file the check recorded;
 * otherwise it says what changed. `reach` runs its tests in a fixed order: the index into the
 * recorded files, the walk from the checked folder (`platform::HeldFile::reach`), the file's kind
 * and identity, its size and modification time, and then a change time settled by the content. For
 * a trash, it also requires that a twin outside the folder still stands as it was checked.
 * `changed` runs the same tests but keeps only the reason. The recorded files are looked up by the
 * action list's index, so that list and `m_files` must share one order.
 */
#include "duplicates/CheckedFileGuard.h"

#include "core/Error.h"
#include "scan/Checksum.h"

#include <QDir>

namespace cdk {

namespace {

// Wraps a path in double quotes, with the platform's separators, so that a twin path can be read
// inside a sentence.
QString Quoted(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

} // namespace

CheckedFileGuard::CheckedFileGuard(QString checkedFolder, std::vector<CheckedFile> files, Twins twins)
    : m_folder(std::move(checkedFolder)), m_files(std::move(files)), m_twins(twins)
{
}

std::optional<platform::HeldFile> CheckedFileGuard::reach(std::size_t index, const QString &path, QString *change)
{
    using Failure = platform::HeldFile::Failure;
    // Each refusal goes through this lambda: it writes the reason to `*change`, which must
    // therefore be non-null, and returns an empty held file.
    const auto changedBecause = [&](const QString &text) {
        *change = text;
        return std::nullopt;
    };
    // An index past the recorded files gives the same answer as a path outside the folder: nothing
    // was checked for it.
    if (index >= m_files.size())
        return changedBecause(QStringLiteral("%1 was not among the checked files").arg(path));
    const CheckedFile &checked = m_files[index];

    platform::HeldFile::Reached reached = platform::HeldFile::reach(m_folder, path);
    if (!reached.file) {
        switch (reached.failure) {
        case Failure::Outside:
            return changedBecause(QStringLiteral("%1 was not among the checked files").arg(path));
        case Failure::NotRealFolder:
            return changedBecause(
                QStringLiteral("%1 changed since the check: the folder %2 is no longer a real folder")
                    .arg(path, reached.failedAt));
        case Failure::Unreachable:
            return changedBecause(
                QStringLiteral("%1 cannot be reached any more: %2").arg(path, qt_error_string(reached.error)));
        case Failure::Missing:
            return changedBecause(QStringLiteral("%1 is gone since the check").arg(path));
        }
    }
    const platform::FileStamp &now = reached.file->reached();
    // The stamp describes the name itself, so a link must still be a link and any other file must
    // still be a regular file.
    const bool kindKept = checked.stamp.isLink ? now.isLink : now.isRegular;
    if (!kindKept || !now.sameFile(checked.stamp))
        return changedBecause(QStringLiteral("%1 changed since the check: it was replaced by another file").arg(path));
    // A link's size is not compared, but its modification time is.
    if ((!checked.stamp.isLink && now.size != checked.stamp.size) || now.modifiedNs != checked.stamp.modifiedNs)
        return changedBecause(QStringLiteral("%1 changed since the check: it was written to").arg(path));
    if (now.changedNs != checked.stamp.changedNs) {
        // Only the change time moved: a new name, new permissions, or a rewrite whose old time was
        // put back. The content decides.
        bool same = false;
        if (!checked.stamp.isLink) {
            try {
                // The CRC32 covers `now.size` bytes, read through the held folder. If the read
                // throws `IoError`, `same` stays false and the file counts as rewritten.
                same = FileCrc32(reached.file->pathThroughFolder(), now.size) == checked.crc32;
            } catch (const IoError &) {
            }
        }
        // The file is stamped again after the read; if anything moved while it was read, the CRC32
        // proves nothing.
        const std::optional<platform::FileStamp> after = reached.file->stamp();
        if (!same || !after || !after->unchangedSince(now))
            return changedBecause(QStringLiteral("%1 changed since the check: its content was rewritten").arg(path));
    }

    // A twin inside the checked folder may be one this very action removes; the copies there are
    // the business of the action's plan (PlanDuplicateAction), which keeps the last of them.
    const QString below = m_folder.endsWith(QLatin1Char('/')) ? m_folder : m_folder + QLatin1Char('/');
    // A twin inside the folder is skipped here. For example, with folder "/a" the prefix is "/a/",
    // so the twin "/ab/x" counts as outside and is tested.
    if (m_twins == Twins::MustStay && !checked.twinPath.isEmpty() && !checked.twinPath.startsWith(below)) {
        const std::optional<platform::FileStamp> twin = platform::StampOfTarget(checked.twinPath);
        if (!twin || !twin->isRegular)
            return changedBecause(QStringLiteral("%1 was left alone: its catalogued twin %2 is no longer on its volume")
                                      .arg(path, Quoted(checked.twinPath)));
        if (!twin->unchangedSince(checked.twin))
            return changedBecause(QStringLiteral("%1 was left alone: its catalogued twin %2 changed since the check")
                                      .arg(path, Quoted(checked.twinPath)));
    }
    return std::move(reached.file);
}

std::optional<QString> CheckedFileGuard::changed(std::size_t index, const QString &path)
{
    QString change;
    // Only whether a file was returned matters here; the held file is dropped at once.
    if (reach(index, path, &change))
        return std::nullopt;
    return change;
}

} // namespace cdk
