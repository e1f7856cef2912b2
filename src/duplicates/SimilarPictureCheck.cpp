/*
 * Looks among the files the missing-files query returns for pictures that resemble catalogued ones
 * by their stored signatures. It builds a search index from the thumbnail store's signatures, then
 * decodes each candidate that may be a picture and asks the index for similar files. The first
 * acceptable result becomes a DuplicateRow marked Similar. A stop is checked before each
 * candidate.
 */
#include "duplicates/SimilarPictureCheck.h"

#include "platform/Directory.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "store/MissingFiles.h"
#include "store/ThumbnailStore.h"

#include <QFileInfo>

#include <algorithm>

namespace cdk {

std::vector<DuplicateRow> FindSimilarPictures(Catalogue &catalogue, const QString &folder,
                                              const std::vector<std::int64_t> &volumesHoldingFolder,
                                              const PictureCodec &codec, bool grayDistortion, bool colorDistortion,
                                              JobProgress &progress, JobReporter &reporter)
{
    std::vector<DuplicateRow> rows;
    // Without the thumbnail file there are no signatures to look in, so the result is empty.
    if (!QFileInfo::exists(ThumbnailFilePath(catalogue.databaseDirectory())))
        return rows;
    std::unique_ptr<SimilarPictures> index;
    {
        // The store lives only in this block, so it is closed before the search begins.
        ThumbnailStore thumbnails(catalogue.databaseDirectory(), ThumbnailStore::OpenMode::Reading);
        index = codec.index(thumbnails.signatures(), grayDistortion, colorDistortion);
    }
    CatalogueBrowser browser(catalogue);
    // Byte copies are listed as such already; what is left to look at are the files no volume holds.
    MissingFilesQuery candidates(catalogue, MissingFilesQuery::Kind::Missing);
    MissingFile local;
    while (candidates.next(local) && !progress.stopRequested()) {
        const QString localPath = local.path();
        if (!codec.mayBePicture(localPath))
            continue;
        const PictureFacts picture = codec.read(localPath);
        // A decode failure is reported and, like any outcome other than Picture, skips the file.
        if (picture.outcome == PictureFacts::Outcome::Failed)
            reporter.fileFailed(QStringLiteral("Cannot decode picture: ") + localPath, picture.error);
        if (picture.outcome != PictureFacts::Outcome::Picture)
            continue;
        // Resolved once per local file; an empty result leaves only the plain path comparison.
        const QString realLocal = platform::RealPath(localPath);
        // Results are taken in find's order, and the first that passes the checks below ends the
        // search for this file.
        for (const SimilarFile &found : index->find(picture.hash, picture.colour)) {
            const std::optional<FileInfo> twin = browser.file(found.file);
            // A file the browser cannot give, or one with no path, is passed over for the next
            // result.
            if (!twin || twin->path.isEmpty())
                continue;
            const bool holdsFolder = std::find(volumesHoldingFolder.cbegin(), volumesHoldingFolder.cend(),
                                               twin->volume) != volumesHoldingFolder.cend();
            const QString twinPath = platform::JoinPath(twin->path, twin->name);
            // The catalogued picture may be this very file, on a volume that holds the folder.
            if (holdsFolder && (twinPath == localPath || (!realLocal.isEmpty() && platform::RealPath(twinPath) == realLocal)))
                continue;
            DuplicateRow row;
            row.twinName = twin->name;
            row.twinSize = twin->size;
            row.localName = local.name;
            row.localSize = local.size;
            row.localFolder = local.folder;
            row.volumeName = twin->volumeName;
            row.twinFolder = twin->path;
            // A missing CRC32 is stored as 0.
            row.localCrc32 = local.crc32.value_or(0);
            row.twinCrc32 = twin->crc32;
            row.match = MatchStrength::Similar;
            row.similarity = found.percent;
            // True only for a twin on a volume holding the folder whose path lies inside that
            // folder.
            row.withinFolder = holdsFolder && platform::LiesWithin(twinPath, folder);
            row.twinVolumeNumber = twin->volume;
            row.twinNum = found.file;
            row.local = CheckedFile{local.stamp, local.crc32.value_or(0), {}, {}};
            rows.push_back(std::move(row));
            break;
        }
    }
    return rows;
}

} // namespace cdk
