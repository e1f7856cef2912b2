#pragma once

#include "store/Catalogue.h"

#include <QFileInfo>

namespace cdk::test {

// What a full checkpoint by another connection achieved: busy is false and the log is empty
// only when no connection holds a read transaction on the catalogue.
struct CheckpointResult
{
    bool busy = true;
    qint64 walBytes = -1;
};

inline CheckpointResult CheckpointFromAnotherConnection(const QString &databaseDirectory)
{
    auto other = db::Connection::open(CatalogueFilePath(databaseDirectory));
    db::Statement checkpoint = other.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    checkpoint.step();
    CheckpointResult result;
    result.busy = checkpoint.int64(0) != 0;
    checkpoint.reset();
    result.walBytes = QFileInfo(CatalogueFilePath(databaseDirectory) + QStringLiteral("-wal")).size();
    return result;
}

} // namespace cdk::test
