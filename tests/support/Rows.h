#pragma once

#include "store/Database.h"

#include <QStringList>

namespace cdk::test {

// All rows of a query as one text per row, columns joined with "|"; `parameters` are bound in order.
template <typename... Parameters>
QStringList Rows(db::Connection &db, const char *sql, const Parameters &...parameters)
{
    db::Statement query = db.prepare(sql);
    query.bindAll(parameters...);
    QStringList rows;
    while (query.step()) {
        QStringList values;
        for (int c = 0; c < query.columnCount(); ++c)
            values << query.text(c);
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// Each volume's stored folder count, file count and total size, "name|folders|files|bytes" in
// number order, and the same worked out from its rows: a writer of a volume's rows keeps the two equal.
inline QStringList StoredVolumeTotals(db::Connection &db)
{
    return Rows(db, "SELECT MediaName, FoldersCount, FilesCount, TotalSize FROM Media ORDER BY MediaNum");
}

inline QStringList VolumeTotalsOfRows(db::Connection &db)
{
    return Rows(db, "SELECT m.MediaName, (SELECT count(*) FROM Paths WHERE Media = m.MediaNum),"
                    " (SELECT count(*) FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path WHERE p.Media = m.MediaNum),"
                    " (SELECT coalesce(sum(i.FileSize), 0) FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path"
                    " WHERE p.Media = m.MediaNum) FROM Media m ORDER BY m.MediaNum");
}

} // namespace cdk::test
