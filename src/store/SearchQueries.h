#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <vector>

namespace cdk {

// How a typed search string is taken.
enum class SearchKind {
    Wildcard,      // contains "*" or "?": every file name is matched against it as a mask
    Crc32,         // 8 hexadecimal digits
    Md5,           // 32 hexadecimal digits
    NameBeginning, // anything else: file names that begin with it
};

// Where a search goes on from: the last file it looked at.
struct SearchKey
{
    std::int64_t segment = 0; // the indexed kinds look in one segment at a time
    bool started = false;     // a file of this segment was looked at
    std::int64_t lastNum = -1;
    std::int64_t lastSize = 0;
    QByteArray lastName; // name beginning: the last name handed out, the prefix at a segment's start
};

// The files a search finds, after a key: each kind's query yields a file's number, name, size and
// folder, in an order its index gives, so that a search can run it again from the last row handed
// out instead of keeping it open. The indexed kinds look in one segment of the catalogue at a time.
class FileSearchQuery final
{
public:
    FileSearchQuery(db::Connection &connection, SearchKind kind);

    // What is searched for, bound once; only the key changes from one run to the next.
    void searchCrc32(std::int32_t stored);
    void searchMd5(const std::array<std::int32_t, 4> &stored);
    void searchNameBeginning(const QByteArray &prefix);
    // The filter must outlive the query's runs.
    void searchMask(db::RowFilter &filter);

    void startAfter(const SearchKey &key);
    bool step();
    void reset();

    std::int64_t num() const { return m_query.int64(0); }
    // Valid until the query steps or resets.
    QByteArrayView name() const { return m_query.bytes(1); }
    std::int64_t size() const { return m_query.int64(2); }
    std::int64_t pathNum() const { return m_query.int64(3); }

private:
    SearchKind m_kind;
    db::Statement m_query;
};

// A folder's path and its volume's name, as stored; both empty when the folder is gone, the volume's
// alone when the volume is.
class FolderLookup final
{
public:
    explicit FolderLookup(db::Connection &connection);
    // Valid until the next find().
    struct Found
    {
        QByteArray path;
        QByteArray volume;
    };
    Found find(std::int64_t pathNum);

private:
    db::Statement m_query;
};

// Every file of the catalogue.
std::int64_t CountFiles(db::Connection &connection);

// Every SQL text a search runs, for the test that asks SQLite how it runs each.
std::vector<QByteArray> SearchQueries();

} // namespace cdk
