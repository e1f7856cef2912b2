#pragma once

#include "core/Job.h"

#include "store/Catalogue.h"
#include "store/Database.h"
#include "store/SearchQueries.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace cdk {

class WildcardFilter;

// Classifies `text` in this order: wildcard pattern, CRC32, MD5, name beginning. With
// `stringIsFileName` (the user's "String is file name") hexadecimal text is a name beginning too.
// The search dialog calls it with false to learn whether to offer that choice at all.
SearchKind ClassifySearch(QStringView text, bool stringIsFileName = false);

// Why a search for `text` can find no file, whatever the catalogue holds, or nothing when it can.
QString SearchFindsNothing(QStringView text, bool stringIsFileName = false);

// One file found, with its folder and volume looked up. Path and volume are empty when the
// folder row is missing; the volume alone is empty when the volume row is missing. The texts come
// as text (SearchHit), or as the bytes the catalogue stores (StoredHit, see core/NativeName.h)
// for output that hands them on as they are.
template <typename Text> struct FoundFile
{
    std::int64_t fileNum = 0;
    Text name;
    Text path;
    std::int64_t size = 0;
    Text volume;
};
using SearchHit = FoundFile<QString>;
using StoredHit = FoundFile<QByteArray>;

// A running search that hands out its hits a few at a time, so that a list model can fetch rows
// on demand and a million hits never sit in memory at once. Name beginnings, CRC32 and MD5 go
// through the catalogue's indexes; a wildcard pattern is matched against every file in file
// number order, inside SQLite, so that only the hits leave it. Letter case is ignored for ASCII
// letters only, in name beginnings as in masks.
//
// Between two fetches the cursor holds no statement open: each fetch runs its query again after
// the last file it looked at (by number, or by the index's own order), so a list model may keep
// it for hours without holding a snapshot of the database. Files added meanwhile after that point
// are found; no file is handed out twice. Use it on the connection's thread and let it go before
// the catalogue.
class SearchCursor final
{
public:
    // Throws Error for an empty text, the mask error for a malformed wildcard pattern, and
    // DbError when the catalogue cannot be read.
    SearchCursor(Catalogue &catalogue, const QString &text, bool stringIsFileName = false);
    ~SearchCursor();
    SearchCursor(const SearchCursor &) = delete;
    SearchCursor &operator=(const SearchCursor &) = delete;

    SearchKind kind() const { return m_kind; }

    // Appends up to `max` further hits to `hits`. Returns false once the search has reached its
    // end (the hits of this call are still appended). The call also returns, true, after looking
    // at `maxExamined` files, so that a wildcard scan that finds little never blocks its caller for
    // long, and between two files as soon as `stop` is set, keeping what it found. Each call reads
    // one state of the catalogue, and only while it runs.
    bool fetch(int max, std::vector<SearchHit> &hits, const std::atomic<bool> *stop = nullptr,
               std::int64_t maxExamined = std::numeric_limits<std::int64_t>::max());
    bool fetch(int max, std::vector<StoredHit> &hits, const std::atomic<bool> *stop = nullptr,
               std::int64_t maxExamined = std::numeric_limits<std::int64_t>::max());
    bool atEnd() const { return m_atEnd; }

    // Files looked at so far, and how many the search may look at in all. For the indexed kinds
    // both count the hits, and the total is known only at the end (0 before). For a wildcard scan
    // the total is the number of files in the catalogue, counted when first asked, so that a search
    // whose progress no one shows never reads a million rows only to count them. At the end the
    // total of every kind is the files looked at.
    std::int64_t examined() const { return m_examined; }
    std::int64_t total() const;

private:
    struct Folder
    {
        std::int64_t pathNum = -1;
        QByteArray storedPath;
        QByteArray storedVolume;
        QString path;
        QString volume;
    };
    // Takes one hit: its number, stored name (valid during the call), size and folder.
    using HitSink = std::function<void(std::int64_t, QByteArrayView, std::int64_t, const Folder &)>;

    const Folder &folder(std::int64_t pathNum);
    bool fetchHits(int max, const HitSink &take, const std::atomic<bool> *stop, std::int64_t maxExamined);
    // Runs the query from the key until it runs dry (true) or the fetch has what it may take.
    bool fetchFromSegment(int max, int &found, const HitSink &take, const std::atomic<bool> *stop,
                          std::int64_t &maxExamined);
    // Moves an indexed search on to the next segment of the catalogue; false after the last.
    bool nextSegment();

    db::Connection &m_connection;
    SearchKind m_kind;
    std::unique_ptr<WildcardFilter> m_filter; // a wildcard pattern's, bound into m_files
    bool m_bySegment; // through an index, segment by segment, or else in file-number order
    FileSearchQuery m_files;
    std::optional<LastSegmentQuery> m_lastSegment; // for a search by segment
    FolderLookup m_folderLookup;
    Folder m_lastFolder;
    SearchKey m_key;     // the last file looked at: where the next fetch starts
    QByteArray m_prefix; // name beginning: the text searched for

    std::int64_t m_examined = 0;
    mutable std::int64_t m_total = -1; // counted by total()
    bool m_atEnd = false;
};

// `stopped`: a stop request ended the search, and the hits found before were reported.
struct SearchOutcome : JobResult
{
    std::int64_t hits = 0;
    std::int64_t examined = 0;
    std::int64_t total = 0;
    QString nothingToFind; // SearchFindsNothing() of the text
};

// The whole search as a job, for the command-line tool and for a dialog that runs the wildcard scan
// on a worker: `onHit` gets each hit as it is found; `progress` (optional) is told the files examined
// and the total every few thousand files and once at the end, and its stop request ends the search
// between two records with the hits so far reported.
SearchOutcome RunSearch(Catalogue &catalogue, const QString &text, bool stringIsFileName,
                        const std::function<void(const SearchHit &)> &onHit, JobProgress *progress = nullptr);
SearchOutcome RunSearch(Catalogue &catalogue, const QString &text, bool stringIsFileName,
                        const std::function<void(const StoredHit &)> &onHit, JobProgress *progress = nullptr);

} // namespace cdk
