// Times the duplicate query alone: checks FOLDER against the catalogue in DBDIR (snapshot and
// verification), then reads every duplicate row. Prints the seconds of each and the rows found.
#include "duplicates/DuplicateCheck.h"
#include "duplicates/DuplicateQuery.h"
#include "store/Catalogue.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

class Quiet final : public cdk::JobReporter
{
public:
    void fileFailed(const QString &, const QString &) override {}
    void folderSkipped(const QString &, const QString &) override {}
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: duplicate_query_bench DBDIR FOLDER\n");
        return 2;
    }
    const QString dbDir = QString::fromLocal8Bit(argv[1]);
    cdk::JobProgress progress;
    Quiet quiet;
    QElapsedTimer clock;
    clock.start();
    cdk::CheckFolderForDuplicates(cdk::DuplicateCheckRequest{dbDir, QString::fromLocal8Bit(argv[2]), {}}, progress,
                                  quiet);
    const double snapshot = clock.elapsed() / 1000.0;

    cdk::Catalogue catalogue(dbDir);
    clock.restart();
    cdk::DuplicateQuery query(catalogue);
    cdk::DuplicateRow row;
    long rows = 0;
    while (query.next(row))
        ++rows;
    const double seconds = clock.elapsed() / 1000.0;
    catalogue.DeleteSnapshotFiles();
    std::printf("%.3f %ld %.3f\n", seconds, rows, snapshot);
    return 0;
}
