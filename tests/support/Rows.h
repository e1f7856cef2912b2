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

} // namespace cdk::test
