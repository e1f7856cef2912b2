#include "search/CatalogueSearch.h"

#include "core/Error.h"
#include "duplicates/FileMask.h"
#include "scan/Checksum.h"
#include "store/Catalogue.h"

namespace cdk {

namespace {

bool IsHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Each query yields Num, Name, FileSize, Path in the same columns.
const char *const kByCrc32 = "SELECT Num, Name, FileSize, Path FROM ImageCo WHERE CRC32 = ?";
const char *const kByMd5 =
    "SELECT Num, Name, FileSize, Path FROM ImageCo WHERE MD51 = ? AND MD52 = ? AND MD53 = ? AND MD54 = ?";
// A prefix match on indName: NOCASE folds ASCII letters and otherwise compares bytes, so every name
// that begins with the prefix (ASCII case aside) lies at or above the prefix and below the prefix
// followed by the byte 0xFF, which no UTF-8 text holds. "%" and "_" are plain characters here.
const char *const kByNameBeginning =
    "SELECT Num, Name, FileSize, Path FROM ImageCo WHERE Name >= ?1 COLLATE NOCASE AND Name < ?2 COLLATE NOCASE";
const char *const kEveryFile = "SELECT Num, Name, FileSize, Path FROM ImageCo ORDER BY Num";
const char *const kFileCount = "SELECT count(*) FROM ImageCo";
const char *const kFolderLookup =
    "SELECT PathString, MediaName FROM Paths LEFT JOIN Media ON MediaNum = Media WHERE PathNum = ?";

db::Statement FileQuery(db::Connection &connection, SearchKind kind, const QString &text)
{
    switch (kind) {
    case SearchKind::Wildcard:
        return connection.prepare(kEveryFile);
    case SearchKind::Crc32: {
        std::int32_t crc = 0;
        HexToBytes(text, &crc, 4);
        db::Statement query = connection.prepare(kByCrc32);
        query.bind(1, std::int64_t(crc));
        return query;
    }
    case SearchKind::Md5: {
        Md5Digest digest{};
        HexToMd5(text, digest);
        const auto stored = Md5ToStored(digest);
        db::Statement query = connection.prepare(kByMd5);
        query.bindAll(stored[0], stored[1], stored[2], stored[3]);
        return query;
    }
    case SearchKind::NameBeginning:
        break;
    }
    const QByteArray low = text.toUtf8();
    db::Statement query = connection.prepare(kByNameBeginning);
    query.bindUtf8(1, low).bindUtf8(2, low + '\xff');
    return query;
}

std::unique_ptr<FileMask> MaskFor(SearchKind kind, const QString &text)
{
    if (text.isEmpty())
        throw Error(QStringLiteral("Nothing to search for: the search text is empty"));
    if (kind != SearchKind::Wildcard)
        return nullptr;
    return std::make_unique<FileMask>(text);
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

SearchCursor::SearchCursor(Catalogue &catalogue, const QString &text, bool stringIsFileName)
    : m_kind(ClassifySearch(text, stringIsFileName)),
      m_mask(MaskFor(m_kind, text)),
      m_files(FileQuery(catalogue.connection(), m_kind, text)),
      m_folderLookup(catalogue.connection().prepare(kFolderLookup))
{
    if (m_kind == SearchKind::Wildcard) {
        db::Statement count = catalogue.connection().prepare(kFileCount);
        count.step();
        m_total = count.int64(0);
    }
}

SearchCursor::~SearchCursor() = default;

const SearchCursor::Folder &SearchCursor::folder(std::int64_t pathNum)
{
    // Files come folder by folder, in the index order as in file-number order, so remembering the
    // last folder spares nearly every look-up.
    if (pathNum == m_lastFolder.pathNum)
        return m_lastFolder;
    m_lastFolder = Folder{pathNum, {}, {}};
    m_folderLookup.bind(1, pathNum);
    if (m_folderLookup.step()) {
        m_lastFolder.path = m_folderLookup.text(0);
        m_lastFolder.volume = m_folderLookup.text(1);
    }
    m_folderLookup.reset();
    return m_lastFolder;
}

bool SearchCursor::fetch(int max, std::vector<SearchHit> &hits, const std::atomic<bool> *stop,
                         std::int64_t maxExamined)
{
    for (int found = 0; found < max && maxExamined > 0 && !m_atEnd; --maxExamined) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        if (!m_files.step()) {
            m_atEnd = true;
            m_files.reset();
            if (m_kind != SearchKind::Wildcard)
                m_total = m_examined;
            break;
        }
        ++m_examined;
        QString name = m_files.text(1);
        if (m_mask && !m_mask->matches(name))
            continue;
        const Folder &where = folder(m_files.int64(3));
        hits.push_back(SearchHit{m_files.int64(0), std::move(name), where.path, m_files.int64(2), where.volume});
        ++found;
    }
    return !m_atEnd;
}

SearchOutcome RunSearch(Catalogue &catalogue, const QString &text, bool stringIsFileName,
                        const std::function<void(const SearchHit &)> &onHit,
                        const std::function<void(std::int64_t, std::int64_t)> &onProgress,
                        const std::atomic<bool> *stop)
{
    SearchCursor cursor(catalogue, text, stringIsFileName);
    SearchOutcome outcome;
    std::vector<SearchHit> hits;
    constexpr std::int64_t kProgressEvery = 16384;
    std::int64_t reported = 0;
    bool more = true;
    while (more && !(stop && stop->load(std::memory_order_relaxed))) {
        hits.clear();
        // One hit at a time: each is handed on as soon as it is found, and a stop set by the
        // receiver takes effect before the next record.
        more = cursor.fetch(1, hits, stop, kProgressEvery);
        for (const SearchHit &hit : hits)
            onHit(hit);
        outcome.hits += std::int64_t(hits.size());
        if (onProgress && more && cursor.examined() - reported >= kProgressEvery) {
            reported = cursor.examined();
            onProgress(reported, cursor.total());
        }
    }
    outcome.examined = cursor.examined();
    outcome.total = cursor.total();
    outcome.cancelled = more;
    if (onProgress)
        onProgress(outcome.examined, outcome.total);
    return outcome;
}

} // namespace cdk
