#include "search/CatalogueSearch.h"

#include "core/Error.h"
#include "core/FileMask.h"
#include "core/NativeName.h"
#include "scan/Checksum.h"
#include "store/Catalogue.h"

namespace cdk {

namespace {

bool IsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Each query yields Num, Name, FileSize, Path in the same columns, in an order its index gives, and
// starts after a key: the last row handed out. The cursor runs it again from there for every fetch
// instead of keeping it open, so no read transaction outlives a fetch. The indexed queries look in
// one segment of the catalogue (?9) at a time, and the cursor takes the segments in turn.
// By CRC32: ?1 the stored CRC32; key ?2 size, ?3 Num (the order of indCrcSize). A file that could
// not be read has no checksum to find.
const char *const kByCrc32 =
    "SELECT Num, Name, FileSize, Path FROM ImageCo WHERE (Num >> 18) = ?9 AND Unread = 0 AND CRC32 = ?1"
    " AND (FileSize, Num) > (?2, ?3) ORDER BY FileSize, Num";
// By MD5: ?1..?4 the stored quarters; key ?5 Num (indMd5 keeps each MD51 value in Num order, and
// holds only the files that have an MD5, as the repeated condition tells SQLite).
const char *const kByMd5 =
    "SELECT Num, Name, FileSize, Path FROM ImageCo"
    " WHERE (Num >> 18) = ?9 AND (MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0)"
    " AND MD51 = ?1 AND MD52 = ?2 AND MD53 = ?3 AND MD54 = ?4 AND Num > ?5 ORDER BY Num";
// A prefix match on indName: NOCASE folds ASCII letters and otherwise compares bytes, so every name
// that begins with the prefix (ASCII case aside) lies at or above the prefix and below the prefix
// followed by the byte 0xFF, which no UTF-8 text holds. "%" and "_" are plain characters here.
// ?1 the prefix, or the last name handed out; ?2 the end of the range; key ?3 Num among equal names.
const char *const kByNameBeginning =
    "SELECT Num, Name, FileSize, Path FROM ImageCo"
    " WHERE (Num >> 18) = ?9 AND Name >= ?1 COLLATE NOCASE AND Name < ?2 COLLATE NOCASE"
    " AND (Name > ?1 COLLATE NOCASE OR Num > ?3) ORDER BY Name COLLATE NOCASE, Num";
// Every file whose name the pattern takes, in number order: key ?1 Num; ?2 the scan's WildcardFilter.
const char *const kWildcard =
    "SELECT Num, Name, FileSize, Path FROM ImageCo WHERE Num > ?1 AND keep_row(?2, Name) ORDER BY Num";
const char *const kFileCount = "SELECT count(*) FROM ImageCo";
const char *const kFolderLookup =
    "SELECT PathString, MediaName FROM Paths LEFT JOIN Media ON MediaNum = Media WHERE PathNum = ?";

// Whether the search goes through an index segment by segment, or else in file-number order (a
// wildcard scan).
bool BySegment(SearchKind kind)
{
    return kind != SearchKind::Wildcard;
}

const char *FileQuery(SearchKind kind)
{
    switch (kind) {
    case SearchKind::Wildcard:
        return kWildcard;
    case SearchKind::Crc32:
        return kByCrc32;
    case SearchKind::Md5:
        return kByMd5;
    case SearchKind::NameBeginning:
        break;
    }
    return kByNameBeginning;
}

} // namespace

// The test a wildcard scan runs inside SQLite, so that the names that do not match never leave it.
// It lets through each file whose name matches, and also the file at which the fetch must pause, its
// budget of files spent or a stop asked: a scan that finds nothing still returns to its caller in
// time. It counts the files it looks at, for progress.
class WildcardFilter final : public db::RowFilter
{
public:
    explicit WildcardFilter(const QString &mask) : m_mask(mask) {}

    void allow(std::int64_t budget, const std::atomic<bool> *stop)
    {
        m_budget = budget;
        m_stop = stop;
        m_looked = 0;
    }
    bool keep(QByteArrayView name) noexcept override
    {
        ++m_looked;
        m_matched = m_mask.matchesStored(name);
        return m_matched || m_looked >= m_budget || (m_stop && m_stop->load(std::memory_order_relaxed));
    }
    // Files looked at since allow(), and whether the last one matched.
    std::int64_t looked() const { return m_looked; }
    bool matched() const { return m_matched; }

private:
    FileMask m_mask;
    std::int64_t m_budget = 0;
    const std::atomic<bool> *m_stop = nullptr;
    std::int64_t m_looked = 0;
    bool m_matched = false;
};

namespace {

std::unique_ptr<WildcardFilter> FilterFor(SearchKind kind, const QString &text)
{
    if (text.isEmpty())
        throw Error(QStringLiteral("Nothing to search for: the search text is empty"));
    if (kind != SearchKind::Wildcard)
        return nullptr;
    return std::make_unique<WildcardFilter>(text);
}

} // namespace

std::vector<QByteArray> SearchQueries()
{
    return {kByCrc32, kByMd5, kByNameBeginning, kWildcard, kFolderLookup};
}

SearchKind ClassifySearch(QStringView text, bool stringIsFileName)
{
    if (text.contains(u'*') || text.contains(u'?'))
        return SearchKind::Wildcard;
    if ((text.size() != 8 && text.size() != 32) || stringIsFileName)
        return SearchKind::NameBeginning;
    for (const QChar c : text) {
        if (!IsHexDigit(c))
            return SearchKind::NameBeginning;
    }
    return text.size() == 8 ? SearchKind::Crc32 : SearchKind::Md5;
}

QString SearchFindsNothing(QStringView text, bool stringIsFileName)
{
    // The files catalogued without an MD5 hold zeros in its place: listing them as the owners of
    // a digest would name files whose content no one knows.
    if (ClassifySearch(text, stringIsFileName) == SearchKind::Md5 && text.count(u'0') == text.size())
        return QStringLiteral("32 zeros are no MD5 digest: they stand for files catalogued without MD5,"
                              " so no file is listed");
    return {};
}

SearchCursor::SearchCursor(Catalogue &catalogue, const QString &text, bool stringIsFileName)
    : m_connection(catalogue.connection()), m_kind(ClassifySearch(text, stringIsFileName)),
      m_filter(FilterFor(m_kind, text)), m_bySegment(BySegment(m_kind)),
      m_files(m_connection.prepare(FileQuery(m_kind))), m_folderLookup(m_connection.prepare(kFolderLookup))
{
    if (m_bySegment)
        m_lastSegment.emplace(m_connection);
    // What is searched for stays bound; only the key changes from one fetch to the next.
    switch (m_kind) {
    case SearchKind::Wildcard:
        m_files.bind(2, *m_filter);
        break;
    case SearchKind::Crc32: {
        std::int32_t crc = 0;
        HexToBytes(text, &crc, 4);
        m_files.bind(1, std::int64_t(crc));
        break;
    }
    case SearchKind::Md5: {
        Md5Digest digest{};
        HexToMd5(text, digest);
        const auto stored = Md5ToStored(digest);
        m_files.bindAll(stored[0], stored[1], stored[2], stored[3]);
        break;
    }
    case SearchKind::NameBeginning:
        m_prefix = text.toUtf8();
        m_lastName = m_prefix;
        m_files.bindUtf8(2, m_prefix + '\xff');
        break;
    }
    m_atEnd = !SearchFindsNothing(text, stringIsFileName).isEmpty();
}

SearchCursor::~SearchCursor() = default;

std::int64_t SearchCursor::total() const
{
    if (m_atEnd)
        return m_examined;
    if (m_kind != SearchKind::Wildcard)
        return 0;
    if (m_total < 0) {
        db::SinglePass pass(m_connection);
        db::Statement count = m_connection.prepare(kFileCount);
        count.step();
        m_total = count.int64(0);
    }
    return m_total;
}

const SearchCursor::Folder &SearchCursor::folder(std::int64_t pathNum)
{
    // Files come folder by folder, in the index order as in file-number order, so remembering the
    // last folder spares nearly every look-up.
    if (pathNum == m_lastFolder.pathNum)
        return m_lastFolder;
    m_lastFolder = Folder{pathNum, {}, {}, {}, {}};
    m_folderLookup.bind(1, pathNum);
    if (m_folderLookup.step()) {
        m_lastFolder.storedPath = m_folderLookup.bytes(0).toByteArray();
        m_lastFolder.storedVolume = m_folderLookup.bytes(1).toByteArray();
        m_lastFolder.path = FromNativeName(m_lastFolder.storedPath);
        m_lastFolder.volume = FromNativeName(m_lastFolder.storedVolume);
    }
    m_folderLookup.reset();
    return m_lastFolder;
}

void SearchCursor::bindKey()
{
    switch (m_kind) {
    case SearchKind::Wildcard:
        m_files.bind(1, m_lastNum);
        return;
    case SearchKind::Crc32:
        m_files.bind(2, m_started ? m_lastSize : std::numeric_limits<std::int64_t>::min()).bind(3, m_lastNum);
        break;
    case SearchKind::Md5:
        m_files.bind(5, m_lastNum);
        break;
    case SearchKind::NameBeginning:
        m_files.bindUtf8(1, m_lastName).bind(3, m_lastNum);
        break;
    }
    if (m_bySegment)
        m_files.bind(9, m_segment);
}

bool SearchCursor::nextSegment()
{
    if (!m_bySegment)
        return false;
    // Asked anew each time: files added since the search began may have opened a segment.
    if (m_segment >= (*m_lastSegment)())
        return false;
    ++m_segment;
    m_started = false;
    m_lastNum = -1;
    m_lastName = m_prefix;
    return true;
}

bool SearchCursor::fetch(int max, std::vector<SearchHit> &hits, const std::atomic<bool> *stop,
                         std::int64_t maxExamined)
{
    return fetchHits(
        max,
        [&hits](std::int64_t num, QByteArrayView name, std::int64_t size, const Folder &where) {
            hits.push_back(SearchHit{num, FromNativeName(name), where.path, size, where.volume});
        },
        stop, maxExamined);
}

bool SearchCursor::fetch(int max, std::vector<StoredHit> &hits, const std::atomic<bool> *stop,
                         std::int64_t maxExamined)
{
    return fetchHits(
        max,
        [&hits](std::int64_t num, QByteArrayView name, std::int64_t size, const Folder &where) {
            hits.push_back(StoredHit{num, name.toByteArray(), where.storedPath, size, where.storedVolume});
        },
        stop, maxExamined);
}

bool SearchCursor::fetchHits(int max, const HitSink &take, const std::atomic<bool> *stop,
                             std::int64_t maxExamined)
{
    // One read for the whole fetch, which runs a query per segment and looks folders up between.
    db::ReadTransaction read(m_connection);
    // A scan in file-number order reads every page of the table once.
    std::optional<db::SinglePass> pass;
    if (!m_bySegment)
        pass.emplace(m_connection);
    int found = 0;
    while (!m_atEnd && found < max && maxExamined > 0) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        if (!fetchFromSegment(max, found, take, stop, maxExamined))
            continue;
        if (!nextSegment())
            m_atEnd = true;
    }
    return !m_atEnd;
}

bool SearchCursor::fetchFromSegment(int max, int &found, const HitSink &take, const std::atomic<bool> *stop,
                                    std::int64_t &maxExamined)
{
    bindKey();
    // However the loop ends, the statement is reset: a statement left mid-way would hold its
    // read transaction, and with it the write-ahead log, until the next fetch.
    struct Reset
    {
        db::Statement &statement;
        ~Reset() { statement.reset(); }
    } reset{m_files};
    while (found < max && maxExamined > 0) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        // A wildcard scan looks at many files in one step; an indexed query at the one it returns.
        if (m_filter)
            m_filter->allow(maxExamined, stop);
        const bool row = m_files.step();
        const std::int64_t looked = m_filter ? m_filter->looked() : std::int64_t(row);
        m_examined += looked;
        maxExamined -= looked;
        if (!row)
            return true;
        m_started = true;
        m_lastNum = m_files.int64(0);
        m_lastSize = m_files.int64(2);
        const QByteArrayView name = m_files.bytes(1);
        if (m_kind == SearchKind::NameBeginning)
            m_lastName = name.toByteArray();
        if (m_filter && !m_filter->matched())
            continue;
        take(m_lastNum, name, m_lastSize, folder(m_files.int64(3)));
        ++found;
    }
    return false;
}

namespace {

template <typename Hit>
SearchOutcome RunSearchFor(Catalogue &catalogue, const QString &text, bool stringIsFileName,
                           const std::function<void(const Hit &)> &onHit, JobProgress *progress)
{
    SearchCursor cursor(catalogue, text, stringIsFileName);
    // The whole search reads each page once, the indexed ones too (a segment's index pages are
    // not the next segment's): held across the fetches, so that they do not each set it up anew.
    const db::SinglePass pass(catalogue.connection());
    SearchOutcome outcome;
    outcome.nothingToFind = SearchFindsNothing(text, stringIsFileName);
    std::vector<Hit> hits;
    constexpr std::int64_t kProgressEvery = 16384;
    // Hits come in batches: every fetch runs its query anew, which would cost more than the hit
    // itself one at a time. A stop set by the receiver still ends the search at that hit.
    constexpr int kBatch = 256;
    const std::atomic<bool> *stop = progress ? &progress->stopFlag() : nullptr;
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    const auto publish = [&cursor, progress] {
        if (progress) {
            progress->setTotals(cursor.total(), 0);
            progress->setFiles(cursor.examined());
        }
    };
    std::int64_t reported = 0;
    bool more = true;
    while (more && !stopped()) {
        hits.clear();
        more = cursor.fetch(kBatch, hits, stop, kProgressEvery);
        for (const Hit &hit : hits) {
            if (stopped()) {
                more = true;
                break;
            }
            onHit(hit);
            ++outcome.hits;
        }
        if (more && cursor.examined() - reported >= kProgressEvery) {
            reported = cursor.examined();
            publish();
        }
    }
    outcome.examined = cursor.examined();
    outcome.total = cursor.total();
    outcome.cancelled = more;
    publish();
    return outcome;
}

} // namespace

SearchOutcome RunSearch(Catalogue &catalogue, const QString &text, bool stringIsFileName,
                        const std::function<void(const SearchHit &)> &onHit, JobProgress *progress)
{
    return RunSearchFor(catalogue, text, stringIsFileName, onHit, progress);
}

SearchOutcome RunSearch(Catalogue &catalogue, const QString &text, bool stringIsFileName,
                        const std::function<void(const StoredHit &)> &onHit, JobProgress *progress)
{
    return RunSearchFor(catalogue, text, stringIsFileName, onHit, progress);
}

} // namespace cdk
