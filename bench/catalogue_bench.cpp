// The catalogue at a million files: search, CSV export and import, and deleting a volume.
//
//   catalogue_bench build DIR       makes DIR/catalogue.db: 1,000 volumes, 1,000,000 files; volumes 1
//                                   and 2 hold 100,000 files each
//   catalogue_bench run DIR OP      times one operation and writes the plain SQL that does the same
//                                   work to DIR/peer-OP.sql, for the sqlite3 shell to time on the same
//                                   file; prints "OP <tab> ms <tab> results <tab> goal ms <tab> sql file"
//
// OP is crc32, md5, prefix (each run kRepeat times, the mean is printed), wildcard, export, import
// or delete. bench/catalogue.sh runs them in order and prints both figures with their ratio. The
// sqlite3 shell runs as its users run it, with its own defaults (its page cache of 2 MiB among
// them); the import peer stores random checksums, as costly to index as the real ones it cannot
// parse.

#include "exchange/CsvExport.h"
#include "exchange/CsvImport.h"
#include "scan/Checksum.h"
#include "search/CatalogueSearch.h"
#include "store/Catalogue.h"
#include "store/Maintenance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>
#include <functional>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Discards the reports of failed files and skipped folders, so export and delete print nothing per
// file.
class Quiet final : public cdk::JobReporter
{
public:
    void fileFailed(const QString &, const QString &) override {}
    void folderSkipped(const QString &, const QString &) override {}
};

// Volumes 1 and 2 take 100,000 files each, and the other 998 volumes share the remaining 800,000.
constexpr int kVolumes = 1000;
constexpr int kFiles = 1000000;
constexpr int kBigVolumeFiles = 100000;
constexpr int kFilesPerFolder = 100;
// kRepeat is the number of times each quick search runs; the printed figure is their mean.
constexpr int kRepeat = 20;

// The kind of name is picked by rng() % 8, with n in 0..99999. For example, n = 12345 in case 0
// gives IMG_2345.JPG. Only case-0 names whose four digits begin with 12 can match the prefix
// search "img_12". Case 6 gives the same name every time, so names repeat.
QString RandomName(std::mt19937_64 &rng)
{
    const auto n = int(rng() % 100000);
    switch (rng() % 8) {
    case 0:
        return u"IMG_%1.JPG"_s.arg(n % 10000, 4, 10, QLatin1Char('0'));
    case 1:
        return u"DSC%1.jpg"_s.arg(n, 5, 10, QLatin1Char('0'));
    case 2:
        return u"report-%1.pdf"_s.arg(n);
    case 3:
        return u"%1 - Track %2.mp3"_s.arg(n % 400).arg(n % 20 + 1, 2, 10, QLatin1Char('0'));
    case 4:
        return u"Übersicht %1.xlsx"_s.arg(n);
    case 5:
        return u"O'Neil letter %1.doc"_s.arg(n % 1000);
    case 6:
        return u"readme.txt"_s;
    default:
        return u"libmodule%1.so.%2"_s.arg(n % 3000).arg(n % 7);
    }
}

// When bits is 0 the mask is 0, so the size is 0. When bits is 10 the size falls in 0..1023.
std::int64_t RandomSize(std::mt19937_64 &rng)
{
    // Mostly small files, a few of several gigabytes: sizes spread over 2^0 to 2^33.
    const int bits = int(rng() % 34);
    return std::int64_t(rng() & ((std::uint64_t(1) << bits) - 1));
}

// The seed is fixed, so every build produces the same catalogue. All rows go in one transaction. A
// negative cache_size is counted in KiB, so this value gives 256 MiB.
void Build(const QString &directory)
{
    QDir().mkpath(directory);
    QFile::remove(cdk::CatalogueFilePath(directory));
    cdk::Catalogue catalogue(directory);
    auto &c = catalogue.connection();
    c.exec("PRAGMA cache_size = -262144");
    std::mt19937_64 rng(42);
    QElapsedTimer timer;
    timer.start();
    cdk::db::Transaction transaction(c);
    cdk::db::Statement addVolume = c.prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount, "
                                             "MediaDesc, MediaSerial) VALUES (0, ?, ?, ?, ?)");
    cdk::db::Statement setTop = c.prepare("UPDATE Media SET MediaPath = ? WHERE MediaNum = ?");
    cdk::db::Statement addFolder =
        c.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES (?, ?, ?)");
    cdk::db::Statement addFile = c.prepare("INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, "
                                           "MD53, MD54) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // Each later volume takes what is left divided by the volumes still to come. Volume 3 gets
    // 800000 / 998 = 801. Volume 1000 divides by 1, so it takes the whole remainder and the total
    // is exactly 800,000.
    int filesLeft = kFiles - 2 * kBigVolumeFiles;
    for (int volume = 1; volume <= kVolumes; ++volume) {
        const int files = volume <= 2 ? kBigVolumeFiles : filesLeft / (kVolumes - volume + 1);
        if (volume > 2)
            filesLeft -= files;
        const QString name = u"VOL%1"_s.arg(volume, 4, 10, QLatin1Char('0'));
        addVolume.bindAll(name, files, u"Default volume description"_s, std::int64_t(rng() & 0xFFFFFFFF))
            .run();
        const std::int64_t mediaNum = c.lastInsertRowId();
        const QString root = u"/media/bench/"_s + name;
        std::int64_t folder = 0;
        for (int file = 0; file < files; ++file) {
            // A new folder starts every 100 files. Folder 0 is the volume root; folder 23, for
            // example, is root/dir2/sub3. The last folder holds only the files that remain: 801
            // files leave 1.
            if (file % kFilesPerFolder == 0) {
                const int number = file / kFilesPerFolder;
                const QString path =
                    number == 0 ? root : root + u"/dir%1/sub%2"_s.arg(number / 10).arg(number % 10);
                addFolder.bindAll(path, mediaNum, std::min(kFilesPerFolder, files - file)).run();
                folder = c.lastInsertRowId();
                // The Media row was inserted with MediaPath 0, so it is pointed at its root folder
                // only once that folder's PathNum exists.
                if (number == 0)
                    setTop.bindAll(folder, mediaNum).run();
            }
            // The CRC32 and the four MD5 words are random 32-bit values stored as signed int32.
            addFile.bindAll(RandomName(rng), folder, RandomSize(rng), std::int32_t(rng()),
                            std::int32_t(rng()), std::int32_t(rng()), std::int32_t(rng()),
                            std::int32_t(rng()));
            addFile.run();
        }
    }
    transaction.commit();
    // The checkpoint folds the WAL into the database file and truncates the WAL, so later opens
    // have no log to replay.
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    std::fprintf(stderr, "built %d files in %d volumes in %.1f s\n", kFiles, kVolumes,
                 timer.elapsed() / 1000.0);
}

// The header turns the shell's timer on and sends its rows to /dev/null, so only timings are
// printed. If the file cannot be written, the program exits with code 1.
void WritePeer(const QString &file, const QString &sql)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write((u".timer on\n.output /dev/null\n"_s + sql).toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
}

// The columns a search hit shows, as plain SQL.
QString HitQuery(const QString &condition)
{
    // The LEFT JOINs keep a hit even when its folder or volume row is absent.
    return u"SELECT i.Num, i.Name, i.FileSize, p.PathString, m.MediaName FROM ImageCo i "
           "LEFT JOIN Paths p ON p.PathNum = i.Path LEFT JOIN Media m ON m.MediaNum = p.Media WHERE "_s +
           condition + u";\n"_s;
}

// The checksums of file 500000 become the search keys, so the CRC32 and MD5 searches find at least
// that file. If the row is missing, build has not been run.
int Run(const QString &directory, const QString &op)
{
    cdk::Catalogue catalogue(directory);
    auto &c = catalogue.connection();
    cdk::db::Statement sample =
        c.prepare("SELECT CRC32, MD51, MD52, MD53, MD54 FROM ImageCo WHERE Num = 500000");
    if (!sample.step()) {
        std::fprintf(stderr, "no catalogue in %s: run build first\n", qPrintable(directory));
        return 1;
    }
    const std::int32_t crc = sample.int32(0);
    const std::int32_t md5[4] = {sample.int32(1), sample.int32(2), sample.int32(3), sample.int32(4)};
    sample.reset();

    const QString peerFile = QDir(directory).filePath(u"peer-"_s + op + u".sql"_s);
    const QString oursCsv = QDir(directory).filePath(u"VOL0001.csv"_s);
    const QString peerCsv = QDir(directory).filePath(u"peer.csv"_s);
    // Long operations run once against a 2000 ms goal; the quick searches below change this to 20
    // runs and 50 ms.
    int repeat = 1;
    double goal = 2000;
    std::int64_t results = 0;
    std::function<void()> work;
    QString peer;
    // Each closure copies its search text and keeps only the number of hits; the hits themselves
    // are dropped.
    const auto search = [&](const QString &text) {
        return [&, text] {
            results = cdk::RunSearch(catalogue, text, false, [](const cdk::SearchHit &) {}).hits;
        };
    };

    if (op == u"crc32"_s || op == u"md5"_s || op == u"prefix"_s) {
        repeat = kRepeat;
        goal = 50;
        QString condition;
        if (op == u"crc32"_s) {
            // The CRC text is left-padded with zeros to eight characters.
            work = search(cdk::Crc32ExportText(crc).rightJustified(8, u'0'));
            condition = u"i.Unread = 0 AND i.CRC32 = %1"_s.arg(crc);
        } else if (op == u"md5"_s) {
            work = search(cdk::Md5ToHex(md5[0], md5[1], md5[2], md5[3]));
            // A row whose four MD5 words are all zero is left out, as if it had no MD5.
            condition = u"(i.MD51 <> 0 OR i.MD52 <> 0 OR i.MD53 <> 0 OR i.MD54 <> 0) AND i.MD51 = %1 AND "
                        u"i.MD52 = %2 AND "
                        "i.MD53 = %3 AND i.MD54 = %4"_s.arg(md5[0])
                            .arg(md5[1])
                            .arg(md5[2])
                            .arg(md5[3]);
        } else {
            work = search(u"img_12"_s);
            condition = u"i.Name >= 'img_12' COLLATE NOCASE AND i.Name < 'img_13' COLLATE NOCASE"_s;
        }
        // The catalogue's indexes for these keys lead with the segment: the same look-up, as plain SQL.
        QStringList segments{u"0"_s};
        // A row's segment is Num >> 18, that is Num / 262144, so Num 500000 is in segment 1. The
        // IN list covers segment 0 through LastSegment, and at least through segment 1.
        for (std::int64_t segment = 1; segment <= std::max<std::int64_t>(cdk::LastSegment(c), 1); ++segment)
            segments << QString::number(segment);
        condition = u"(i.Num >> 18) IN (%1) AND "_s.arg(segments.join(u", "_s)) + condition;
        // The query is written once for each timed run of ours, and the shell times each statement
        // on its own.
        for (int i = 0; i < repeat; ++i)
            peer += HitQuery(condition);
    } else if (op == u"wildcard"_s) {
        work = search(u"*.jpg"_s);
        peer = HitQuery(u"i.Name LIKE '%.jpg'"_s);
    } else if (op == u"export"_s) {
        // Ours exports volume 1 to VOL0001.csv. The peer exports volume 2, which is the same size.
        // The mask with 4294967295 makes the signed words unsigned before they are printed in hex.
        // Folder paths are made relative to the volume root and use backslashes, and each line
        // ends with char(13).
        work = [&] {
            cdk::JobProgress progress;
            Quiet quiet;
            results = cdk::ExportVolume(catalogue, 1, oursCsv, progress, quiet).lines;
        };
        peer =
            u".once %1\nSELECT i.Name || ',' || i.FileSize || ',' || printf('%X', i.CRC32 & 4294967295) || "
            u"',' || "
            "replace(substr(p.PathString, length(r.PathString) + 1), '/', '\\') || ',' || "
            "printf('%08X%08X%08X%08X', i.MD51 & 4294967295, i.MD52 & 4294967295, i.MD53 & 4294967295, "
            "i.MD54 & 4294967295) || char(13) FROM Media m JOIN Paths r ON r.PathNum = m.MediaPath "
            "JOIN Paths p ON p.Media = m.MediaNum JOIN ImageCo i ON i.Path = p.PathNum WHERE m.MediaNum = 2 "
            "ORDER BY p.PathNum, i.Num;\n"_s.arg(peerCsv);
    } else if (op == u"import"_s) {
        // This reads the VOL0001.csv that the export operation wrote, so export must run first.
        // The peer loads the same file into a temporary table and adds one new volume. It inserts
        // each distinct folder once, then maps every line to its folder's PathNum.
        work = [&] { results = cdk::ImportCsv(catalogue, oursCsv, {}).filesStored; };
        peer =
            u"BEGIN;\nCREATE TEMP TABLE lines (Name, FileSize, CRC32, Folder, MD5);\n.import --csv %1 lines\n"
            "INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'peer', 0);\n"
            "CREATE TEMP TABLE folders (Folder TEXT PRIMARY KEY, PathNum INTEGER);\n"
            "INSERT INTO Paths (PathString, Media, FilesCount) SELECT DISTINCT Folder, (SELECT max(MediaNum) "
            "FROM Media), "
            "0 FROM lines;\n"
            "INSERT INTO folders SELECT PathString, PathNum FROM Paths WHERE Media = (SELECT max(MediaNum) "
            "FROM Media);\n"
            "INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54) SELECT l.Name, "
            "f.PathNum, "
            "l.FileSize, random() >> 32, random() >> 32, random() >> 32, random() >> 32, random() >> 32 "
            "FROM lines l JOIN folders f ON f.Folder = l.Folder;\nCOMMIT;\n"_s.arg(oursCsv);
    } else if (op == u"delete"_s) {
        // Ours deletes volume 1 and the peer deletes volume 2, which holds the same 100,000 files.
        work = [&] {
            cdk::JobProgress progress;
            Quiet quiet;
            results = cdk::DeleteVolume(catalogue, 1, progress, quiet).files;
        };
        peer = u"BEGIN;\nDELETE FROM ImageCo WHERE Path IN (SELECT PathNum FROM Paths WHERE Media = 2);\n"
               "DELETE FROM Paths WHERE Media = 2;\nDELETE FROM Media WHERE MediaNum = 2;\nCOMMIT;\n"_s;
    } else {
        std::fprintf(stderr, "unknown operation %s\n", qPrintable(op));
        return 2;
    }
    // The peer file is written before the clock starts, so writing it is not timed.
    WritePeer(peerFile, peer);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < repeat; ++i)
        work();
    // The figure is the mean of the runs: 20 runs totalling 400 ms print 20.00.
    const double ms = double(timer.nsecsElapsed()) / 1e6 / repeat;
    std::printf("%s\t%.2f\t%lld\t%.0f\t%s\n", qPrintable(op), ms, static_cast<long long>(results), goal,
                qPrintable(peerFile));
    return 0;
}

} // namespace

// build needs DIR and run needs DIR and OP; any further arguments are ignored. Anything else
// prints the usage and returns 2.
int main(int argc, char **argv)
{
    if (argc >= 3 && argv[1] == std::string_view("build")) {
        Build(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc >= 4 && argv[1] == std::string_view("run"))
        return Run(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    std::fprintf(stderr, "usage: catalogue_bench build DIR | catalogue_bench run DIR OP\n");
    return 2;
}
