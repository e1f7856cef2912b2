#pragma once

#include "duplicates/DuplicateQuery.h"
#include "scan/PictureCodec.h"

#include <QString>

#include <vector>

namespace cdk {

class Catalogue;
class JobProgress;
class JobReporter;

// The pictures of the last check's folder that no catalogued volume holds byte for byte, but that
// look like a picture whose signature is stored beside the catalogue: each is decoded as the
// catalogued ones were, and its hash looked up in the stored ones. One row per local picture, its twin
// the most alike (then the lowest file number); a picture is never its own twin (the catalogued file
// that really is the local one). `volumesHoldingFolder` are the numbers of the volumes whose root
// holds `folder`. A picture that cannot be decoded is reported; a stop ends the search with the rows
// found so far. The snapshot must be attached. Throws DbError.
std::vector<DuplicateRow> FindSimilarPictures(Catalogue &catalogue, const QString &folder,
                                              const std::vector<std::int64_t> &volumesHoldingFolder,
                                              const PictureCodec &codec, bool grayDistortion, bool colorDistortion,
                                              JobProgress &progress, JobReporter &reporter);

} // namespace cdk
