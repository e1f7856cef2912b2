/*
 * Reads a volume's files by number from Paths joined to ImageCo, either every number or the number
 * and full path of each file numbered above a given one. Each call prepares its statement, steps
 * it to the end and sorts the rows here, since neither query has an ORDER BY.
 */
#include "store/NumberedFiles.h"

#include "platform/Directory.h"

#include <algorithm>

namespace cdk {

namespace {

const char *const kNumbers = "SELECT i.Num FROM Paths p JOIN ImageCo i ON i.Path = p.PathNum WHERE p.Media = ?1";
const char *const kAfter = "SELECT i.Num, p.PathString, i.Name FROM Paths p JOIN ImageCo i ON i.Path = p.PathNum"
                           " WHERE p.Media = ?1 AND i.Num > ?2";

} // namespace

std::vector<std::int64_t> VolumeFileNumbers(db::Connection &connection, std::int64_t mediaNum)
{
    std::vector<std::int64_t> numbers;
    db::Statement rows = connection.prepare(kNumbers);
    rows.bind(1, mediaNum);
    while (rows.step())
        numbers.push_back(rows.int64(0));
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::vector<NumberedFile> VolumeFilesAfter(db::Connection &connection, std::int64_t mediaNum, std::int64_t after)
{
    std::vector<NumberedFile> files;
    db::Statement rows = connection.prepare(kAfter);
    rows.bindAll(mediaNum, after);
    while (rows.step())
        files.push_back(NumberedFile{rows.int64(0), platform::JoinPath(rows.text(1), rows.text(2))});
    std::sort(files.begin(), files.end(),
              [](const NumberedFile &a, const NumberedFile &b) { return a.num < b.num; });
    return files;
}

std::vector<QByteArray> NumberedFilesQueries()
{
    return {kNumbers, kAfter};
}

} // namespace cdk
