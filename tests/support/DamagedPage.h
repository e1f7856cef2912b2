#pragma once

#include "store/Database.h"

#include <QFile>
#include <QString>

#include <stdexcept>

namespace cdk::test {

// Changes one byte of the entry that holds `needle` in the first page of the index `index`, as a
// bad sector or a stray write would: the index no longer matches its table. Every connection to
// the file must be closed first, so that the file holds all its pages. Throws when the entry is
// not in that page.
inline void DamageIndexEntry(const QString &fileName, const char *index, const QByteArray &needle)
{
    std::int64_t root = 0, pageSize = 0;
    {
        auto connection = db::Connection::open(fileName, false);
        db::Statement page = connection.prepare("SELECT rootpage, (SELECT page_size FROM pragma_page_size)"
                                                " FROM sqlite_schema WHERE type = 'index' AND name = ?");
        if (!page.bind(1, QString::fromLatin1(index)).step())
            throw std::runtime_error("no such index");
        root = page.int64(0);
        pageSize = page.int64(1);
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite) || !file.seek((root - 1) * pageSize))
        throw std::runtime_error("cannot open the catalogue file");
    QByteArray page = file.read(pageSize);
    const qsizetype at = page.indexOf(needle);
    if (at < 0)
        throw std::runtime_error("the entry is not in the index's first page");
    page[at] = char(page[at] ^ 0x01);
    if (!file.seek((root - 1) * pageSize) || file.write(page) != page.size())
        throw std::runtime_error("cannot write the catalogue file");
}

} // namespace cdk::test
