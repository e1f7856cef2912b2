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

// Whether the search goes through an index segment by segment, or else in file-number order (a
// wildcard scan).
bool BySegment(SearchKind kind)
{
    return kind != SearchKind::Wildcard;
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
      m_files(m_connection, m_kind), m_folderLookup(m_connection)
{
    if (m_bySegment)
        m_lastSegment.emplace(m_connection);
    // What is searched for stays bound; only the key changes from one fetch to the next.
    switch (m_kind) {
    case SearchKind::Wildcard:
        m_files.searchMask(*m_filter);
        break;
    case SearchKind::Crc32: {
        std::int32_t crc = 0;
        HexToBytes(text, &crc, 4);
        m_files.searchCrc32(crc);
        break;
    }
    case SearchKind::Md5: {
        Md5Digest digest{};
        HexToMd5(text, digest);
        m_files.searchMd5(Md5ToStored(digest));
        break;
    }
    case SearchKind::NameBeginning:
        m_prefix = text.toUtf8();
        m_key.lastName = m_prefix;
        m_files.searchNameBeginning(m_prefix);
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
        m_total = CountFiles(m_connection);
    }
    return m_total;
}

const SearchCursor::Folder &SearchCursor::folder(std::int64_t pathNum)
{
    // Files come folder by folder, in the index order as in file-number order, so remembering the
    // last folder spares nearly every look-up.
    if (pathNum == m_lastFolder.pathNum)
        return m_lastFolder;
    FolderLookup::Found found = m_folderLookup.find(pathNum);
    m_lastFolder = Folder{pathNum, std::move(found.path), std::move(found.volume), {}, {}};
    m_lastFolder.path = FromNativeName(m_lastFolder.storedPath);
    m_lastFolder.volume = FromNativeName(m_lastFolder.storedVolume);
    return m_lastFolder;
}

bool SearchCursor::nextSegment()
{
    if (!m_bySegment)
        return false;
    // Asked anew each time: files added since the search began may have opened a segment.
    if (m_key.segment >= (*m_lastSegment)())
        return false;
    m_key = SearchKey{m_key.segment + 1, false, -1, 0, m_prefix};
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
    m_files.startAfter(m_key);
    // However the loop ends, the statement is reset: a statement left mid-way would hold its
    // read transaction, and with it the write-ahead log, until the next fetch.
    struct Reset
    {
        FileSearchQuery &query;
        ~Reset() { query.reset(); }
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
        m_key.started = true;
        m_key.lastNum = m_files.num();
        m_key.lastSize = m_files.size();
        const QByteArrayView name = m_files.name();
        if (m_kind == SearchKind::NameBeginning)
            m_key.lastName = name.toByteArray();
        if (m_filter && !m_filter->matched())
            continue;
        take(m_key.lastNum, name, m_key.lastSize, folder(m_files.pathNum()));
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
    outcome.stopped = more;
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
