// The catalogue at scale: catalogues of 100,000 to 10,000,000 files that look like real backup disks,
// built once and kept, the local trees that bench/scale.sh adds and checks against them, and a runner
// that times one whole command.
//
//   scale_bench tree DIR FILES FOLDERS SEED
//       makes DIR with FILES small files (1-8 KiB of random bytes) in about FOLDERS folders, named
//       after this machine's own files and folders
//   scale_bench build DIR FILES TWINS
//       makes DIR/catalogue.db with FILES files in volumes of 200,000, each a tree under
//       /media/backupNN made from this machine's file names, folder names and sizes, varied per
//       volume; volume 1 also holds catalogued twins of most files of the folder TWINS. Kept while
//       DIR/stamp names this generator and the layout the program makes
//   scale_bench measure SECONDS OUT ERR PROGRAM [ARGS...]
//       runs PROGRAM with its output to the files OUT and ERR and prints its wall time in seconds,
//       its peak memory in KiB and the bytes it wrote to disk (what /usr/bin/time -f "%e %M %O"
//       gives, finer), then its exit status or "timeout" once it has run SECONDS

#include "scan/Checksum.h"
#include "store/Catalogue.h"
#include "store/SegmentFilters.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Raised whenever what `build` makes changes, so that kept catalogues are made again.
constexpr int kGeneratorVersion = 2;
constexpr std::int64_t kVolumeFiles = 200000;
// Enough names for variety; more only makes the harvest slower.
constexpr std::size_t kHarvestCap = 200000;
// One local file in eleven has no catalogued twin: 20,000 of 22,000.
constexpr int kNotTwinEvery = 11;

// This machine's files in walk order (a folder's files, then its subfolders'), with their folders
// relative to the root ("usr/share/doc/bash").
struct Harvest
{
    struct File
    {
        std::uint32_t folder;
        QByteArray name;
        std::int64_t size;
    };
    std::vector<QByteArray> folders;
    std::vector<QByteArray> folderNames; // last components, for nesting folders further
    std::vector<File> files;
};

// Names that would only stand in the way of the comparisons: not UTF-8, or holding control
// characters (a tab would split a result line) or backslashes (the CSV's folder separator).
bool UsableName(const QByteArray &name)
{
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\')
            return false;
    }
    return QString::fromUtf8(name).toUtf8() == name;
}

void HarvestFolder(const std::filesystem::path &folder, const QByteArray &relative, Harvest &harvest)
{
    std::error_code error;
    std::vector<std::pair<QByteArray, std::int64_t>> files;
    std::vector<QByteArray> subfolders;
    for (std::filesystem::directory_iterator it(
             folder, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const QByteArray name = QByteArray::fromStdString(it->path().filename().string());
        if (!UsableName(name))
            continue;
        const std::filesystem::file_status status = it->symlink_status(error);
        if (error)
            break;
        if (std::filesystem::is_directory(status)) {
            subfolders.push_back(name);
        } else if (std::filesystem::is_regular_file(status)) {
            const auto size = it->file_size(error);
            if (!error)
                files.emplace_back(name, std::int64_t(size));
            error.clear();
        }
    }
    std::sort(files.begin(), files.end());
    std::sort(subfolders.begin(), subfolders.end());
    const auto index = std::uint32_t(harvest.folders.size());
    harvest.folders.push_back(relative);
    harvest.folderNames.push_back(relative.mid(relative.lastIndexOf('/') + 1));
    for (auto &[name, size] : files) {
        if (harvest.files.size() == kHarvestCap)
            return;
        harvest.files.push_back({index, name, size});
    }
    for (const QByteArray &name : subfolders) {
        if (harvest.files.size() == kHarvestCap)
            return;
        HarvestFolder(folder / name.toStdString(), relative + '/' + name, harvest);
    }
}

Harvest HarvestMachine()
{
    Harvest harvest;
    for (const char *root : {"usr", "etc", "var/lib", "opt", "srv"}) {
        if (std::filesystem::is_directory(std::filesystem::path("/") / root))
            HarvestFolder(std::filesystem::path("/") / root, root, harvest);
    }
    if (harvest.files.size() < 1000) {
        std::fprintf(stderr, "found only %zu files to take names from\n", harvest.files.size());
        std::exit(1);
    }
    std::fprintf(stderr, "harvested %zu files in %zu folders\n", harvest.files.size(),
                 harvest.folders.size());
    return harvest;
}

const char *const kHosts[] = {"laptop", "desktop", "old-pc", "server", "nas", "work-laptop"};

int Between(std::mt19937_64 &rng, int low, int high)
{
    return low + int(rng() % std::uint64_t(high - low + 1));
}

// "name (2).ext", as a file manager names a copy.
QByteArray CopyName(const QByteArray &name, int copy = 2)
{
    const QByteArray mark = " (" + QByteArray::number(copy) + ')';
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) + mark + name.mid(dot) : name + mark;
}

// `path`, or a folder below it named like one of this machine's when `taken` has it already.
QByteArray FreeFolder(QByteArray path, const QSet<QByteArray> &taken, const Harvest &harvest,
                      std::mt19937_64 &rng)
{
    while (taken.contains(path))
        path += '/' + harvest.folderNames[rng() % harvest.folderNames.size()];
    return path;
}

// Another version of a numbered name: its last number raised by `step` ("libfoo.so.6" to "libfoo.so.8").
QByteArray OtherVersion(const QByteArray &name, int step)
{
    qsizetype end = name.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(name[end - 1])))
        --end;
    qsizetype begin = end;
    while (begin > 0 && end - begin < 6 && std::isdigit(static_cast<unsigned char>(name[begin - 1])))
        --begin;
    if (begin == end)
        return name;
    const QByteArray number = QByteArray::number(name.mid(begin, end - begin).toLongLong() + step);
    return name.left(begin) + number.rightJustified(end - begin, '0') + name.mid(end);
}

void WriteRandomFile(const QString &file, std::int64_t size, std::mt19937_64 &rng)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(rng());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(bytes) != size) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
}

int MakeTree(const QString &directory, int files, int folders, int seed)
{
    const Harvest harvest = HarvestMachine();
    std::mt19937_64 rng(seed);
    const QDir root(directory);
    QSet<QByteArray> taken;
    int made = 0;
    // Folders spread evenly over the harvested files, each filled with the names that follow its
    // first file in walk order, so that neighbours are named as real neighbours are.
    const std::size_t step = harvest.files.size() / std::size_t(folders);
    for (int f = 0; f < folders; ++f) {
        const std::size_t first = std::size_t(f) * step;
        const QByteArray relative =
            FreeFolder(harvest.folders[harvest.files[first].folder], taken, harvest, rng);
        taken.insert(relative);
        const QString folder = root.filePath(QString::fromUtf8(relative));
        root.mkpath(folder);
        const int count = (files - made) / (folders - f);
        for (int k = 0; k < count; ++k) {
            const QByteArray &name = harvest.files[(first + std::size_t(k)) % harvest.files.size()].name;
            QString file = folder + u'/' + QString::fromUtf8(name);
            for (int copy = 2; QFile::exists(file); ++copy)
                file = folder + u'/' + QString::fromUtf8(CopyName(name, copy));
            WriteRandomFile(file, Between(rng, 1024, 8192), rng);
        }
        made += count;
    }
    std::fprintf(stderr, "made %d files in %d folders\n", made, folders);
    return 0;
}

struct Row
{
    QByteArray name;
    std::int64_t size;
    std::int32_t crc32;
    std::array<std::int32_t, 4> md5;
};

// The local files of the twins folder that get catalogued twins, with their real checksums.
struct Twins
{
    std::vector<std::pair<QByteArray, std::vector<Row>>> folders; // relative folder, its files
};

Twins ReadTwins(const QString &directory)
{
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(directory.toStdString())) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    Twins twins;
    const std::filesystem::path root(directory.toStdString());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i % kNotTwinEvery == kNotTwinEvery - 1)
            continue;
        const QByteArray folder =
            QByteArray::fromStdString(files[i].parent_path().lexically_relative(root).string());
        if (twins.folders.empty() || twins.folders.back().first != folder)
            twins.folders.emplace_back(folder, std::vector<Row>{});
        const QString file = QString::fromStdString(files[i].string());
        cdk::Md5Digest digest{};
        const std::int32_t crc = cdk::FileCrc32Md5(file, digest);
        twins.folders.back().second.push_back({QByteArray::fromStdString(files[i].filename().string()),
                                               std::int64_t(std::filesystem::file_size(files[i])), crc,
                                               cdk::Md5ToStored(digest)});
    }
    return twins;
}

// Writes the rows of one volume through plain INSERTs, folder by folder, in file-number order.
class VolumeWriter final
{
public:
    VolumeWriter(cdk::db::Connection &c, int number, std::int64_t files)
        : m_c(c), m_name("backup" + QByteArray::number(number).rightJustified(2, '0')),
          m_root("/media/" + m_name),
          m_addFolder(c.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES (?, ?, ?)")),
          m_addFile(c.prepare("INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"))
    {
        // The volume's row names its root folder and the root's row names the volume: the root's
        // number is the one the next folder gets, checked once it is there.
        cdk::db::Statement next = c.prepare("SELECT coalesce(max(rowid), 0) + 1 FROM Paths");
        next.step();
        const std::int64_t rootNum = next.int64(0);
        next.reset();
        std::mt19937_64 rng(number);
        c.prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount, MediaDesc, MediaSerial)"
                  " VALUES (?, ?, ?, ?, ?)")
            .bindAll(rootNum, QString::fromUtf8(m_name), files,
                     u"Backup of the %1, %2"_s.arg(QLatin1StringView(kHosts[rng() % 6]))
                         .arg(Between(rng, 2006, 2024)),
                     std::int64_t(std::int32_t(rng())))
            .run();
        m_media = c.lastInsertRowId();
        if (folder(m_root, 0) != rootNum) {
            std::fprintf(stderr, "the root folder of volume %d did not get the number %lld\n", number,
                         static_cast<long long>(rootNum));
            std::exit(1);
        }
    }

    const QByteArray &root() const { return m_root; }

    // The volume's folder count and size, kept beside its file count as the program keeps them.
    void storeTotals()
    {
        m_c.prepare("UPDATE Media SET FoldersCount = ?, TotalSize = ? WHERE MediaNum = ?")
            .bindAll(std::int64_t(m_folders.size()), m_bytes, m_media)
            .run();
    }

    // Stores a folder at `path`, or below it when the volume has that folder already, with the
    // folders above it that the volume lacks.
    void addFolder(const QByteArray &wanted, const std::vector<Row> &rows, const Harvest &harvest,
                   std::mt19937_64 &rng)
    {
        const QByteArray path = FreeFolder(wanted, m_folders, harvest, rng);
        for (qsizetype slash = path.indexOf('/', m_root.size()); slash > 0;
             slash = path.indexOf('/', slash + 1)) {
            if (!m_folders.contains(path.left(slash)))
                folder(path.left(slash), 0);
        }
        const std::int64_t pathNum = folder(path, std::int64_t(rows.size()));
        for (const Row &row : rows) {
            m_addFile.bindUtf8(1, row.name).bind(2, pathNum).bind(3, row.size).bind(4, row.crc32);
            for (int i = 0; i < 4; ++i)
                m_addFile.bind(5 + i, row.md5[i]);
            m_addFile.run();
            m_bytes += row.size;
        }
    }

private:
    std::int64_t folder(const QByteArray &path, std::int64_t files)
    {
        m_folders.insert(path);
        m_addFolder.bindUtf8(1, path).bind(2, m_media).bind(3, files).run();
        return m_c.lastInsertRowId();
    }

    cdk::db::Connection &m_c;
    QByteArray m_name;
    QByteArray m_root;
    std::int64_t m_media = 0;
    std::int64_t m_bytes = 0;
    QSet<QByteArray> m_folders;
    cdk::db::Statement m_addFolder;
    cdk::db::Statement m_addFile;
};

// One volume: programs' and documents' trees copied off a machine, and camera folders, until
// `files` rows. The same names recur across volumes, some as other versions or as copies.
void BuildVolume(cdk::db::Connection &c, int number, std::int64_t files, const Harvest &harvest,
                 const Twins *twins)
{
    std::mt19937_64 rng(1000 + number);
    const bool withMd5 = number % 5 == 1;
    // A photo is a file of its own. A file of a machine's tree (`from`, its folder there) has the
    // checksums of its folder, name and size, so that the same file backed up on several volumes is a
    // copy there, as on real backup disks.
    const auto checksums = [&](Row &row, std::optional<std::uint32_t> from) {
        std::mt19937_64 content(from ? qHashBits(row.name.constData(), std::size_t(row.name.size()),
                                                 std::size_t(row.size) * 1000003u + *from)
                                     : rng());
        row.crc32 = std::int32_t(content());
        row.md5 = withMd5 ? std::array<std::int32_t, 4>{std::int32_t(content()), std::int32_t(content()),
                                                        std::int32_t(content()), std::int32_t(content())}
                          : std::array<std::int32_t, 4>{};
    };
    VolumeWriter volume(c, number, files);
    std::int64_t left = files;
    std::vector<Row> rows;
    if (twins) {
        for (const auto &[folder, twinRows] : twins->folders) {
            volume.addFolder(volume.root() + "/laptop-2019/home/ann/" + folder, twinRows, harvest, rng);
            left -= std::int64_t(twinRows.size());
        }
    }
    static const char *const kEvents[] = {"Holiday", "Birthday", "Garden", "Wedding", "Trip",   "Christmas",
                                          "Beach",   "Hiking",   "Party",  "Snow",    "Museum", "Harbour"};
    static const char *const kCameras[] = {"IMG_%04d.JPG", "DSC%05d.JPG", "DSCN%04d.JPG", "IMG_%04d.jpg"};
    const char *camera = kCameras[number % 4];
    int photo = Between(rng, 1, 9000);
    const int versionStep = 1 + number % 3;
    while (left > 0) {
        const bool photos = rng() % 4 == 0;
        std::int64_t segment =
            std::min<std::int64_t>(left, photos ? Between(rng, 1000, 8000) : Between(rng, 3000, 30000));
        left -= segment;
        const QByteArray machine =
            QByteArray(kHosts[rng() % 6]) + '-' + QByteArray::number(Between(rng, 2006, 2024));
        std::size_t next = rng() % harvest.files.size();
        int year = Between(rng, 2003, 2023);
        int day = Between(rng, 0, 330);
        while (segment > 0) {
            const int count = int(std::min<std::int64_t>(segment, Between(rng, 10, 30)));
            segment -= count;
            rows.clear();
            QByteArray path;
            if (photos) {
                day += Between(rng, 1, 20);
                if (day > 360) {
                    day -= 360;
                    ++year;
                }
                path = volume.root() + "/Photos/" + QByteArray::number(year) + '/' +
                       QString::asprintf("%d-%02d-%02d ", year, day / 30 + 1, day % 30 + 1).toUtf8() +
                       kEvents[rng() % 12];
                while (int(rows.size()) < count) {
                    Row row{QString::asprintf(camera, photo).toUtf8(), Between(rng, 1200000, 8000000), 0, {}};
                    photo = photo % 9999 + 1;
                    checksums(row, std::nullopt);
                    rows.push_back(row);
                }
            } else {
                path = volume.root() + '/' + machine + '/' + harvest.folders[harvest.files[next].folder];
                while (int(rows.size()) < count) {
                    const Harvest::File &file = harvest.files[next];
                    next = (next + 1) % harvest.files.size();
                    Row row{file.name, file.size, 0, {}};
                    if (rng() % 4 == 0) {
                        row.name = OtherVersion(row.name, versionStep);
                        if (row.name != file.name)
                            row.size = row.size * Between(rng, 90, 110) / 100;
                    }
                    checksums(row, file.folder);
                    rows.push_back(row);
                    if (rng() % 40 == 0 && int(rows.size()) < count) {
                        row.name = CopyName(row.name);
                        rows.push_back(row);
                    }
                }
            }
            volume.addFolder(path, rows, harvest, rng);
        }
    }
    volume.storeTotals();
}

// What DIR/stamp holds for a catalogue this generator makes with this program's layout: its version
// and its tables and indexes as SQL, so that an index defined anew is made anew too.
QByteArray Stamp(std::int64_t files)
{
    QTemporaryDir scratch;
    cdk::Catalogue empty(scratch.path());
    cdk::db::Statement layout = empty.connection().prepare(
        "SELECT (SELECT user_version FROM pragma_user_version), group_concat(sql, ';') FROM"
        " (SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY name)");
    layout.step();
    return QString::asprintf("generator %d, layout %lld (%08x), %lld files\n", kGeneratorVersion,
                             static_cast<long long>(layout.int64(0)), unsigned(qHash(layout.text(1))),
                             static_cast<long long>(files))
        .toUtf8();
}

double Seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

int Build(const QString &directory, std::int64_t files, const QString &twinsDirectory)
{
    const QString stampFile = QDir(directory).filePath(u"stamp"_s);
    const QByteArray stamp = Stamp(files);
    {
        QFile kept(stampFile);
        if (kept.open(QIODevice::ReadOnly) && kept.readAll() == stamp) {
            std::printf("kept %s", stamp.constData());
            return 0;
        }
    }
    QDir().mkpath(directory);
    for (const char *suffix : {"stamp", "catalogue.db", "catalogue.db-wal", "catalogue.db-shm"})
        QFile::remove(QDir(directory).filePath(QString::fromLatin1(suffix)));

    QElapsedTimer total;
    total.start();
    const Harvest harvest = HarvestMachine();
    const Twins twins = ReadTwins(twinsDirectory);
    // Through the program's own class, so the catalogue has its current layout and migrations.
    cdk::Catalogue catalogue(directory);
    auto &c = catalogue.connection();
    c.exec("PRAGMA cache_size = -1048576; PRAGMA threads = 2;");

    // Rows go in faster without indexes, which are then made in one sorted pass each: whatever
    // indexes this layout has, as its own SQL made them.
    std::vector<QByteArray> indexes;
    {
        cdk::db::Statement list = c.prepare(
            "SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name IN ('ImageCo', 'Paths')"
            " AND sql IS NOT NULL");
        std::vector<QByteArray> names;
        while (list.step()) {
            names.push_back(list.text(0).toUtf8());
            indexes.push_back(list.text(1).toUtf8());
        }
        list.reset();
        for (const QByteArray &name : names)
            c.exec("DROP INDEX \"" + name + '"');
    }

    QElapsedTimer phase;
    phase.start();
    const int volumes = int((files + kVolumeFiles - 1) / kVolumeFiles);
    for (int number = 1; number <= volumes; ++number) {
        cdk::db::Transaction transaction(c);
        BuildVolume(c, number, std::min(kVolumeFiles, files - (number - 1) * kVolumeFiles), harvest,
                    number == 1 ? &twins : nullptr);
        transaction.commit();
        if (number % 10 == 0)
            std::fprintf(stderr, "%d of %d volumes in %.0f s\n", number, volumes, Seconds(phase));
    }
    const double rows = Seconds(phase);
    phase.restart();
    for (const QByteArray &sql : indexes)
        c.exec(sql.constData());
    // The filters of the full segments, which the program's own writers make as they fill them.
    {
        cdk::db::Transaction transaction(c);
        cdk::SealFullSegments(c);
        transaction.commit();
    }
    const double indexing = Seconds(phase);
    phase.restart();
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const double checkpoint = Seconds(phase);

    QFile out(stampFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(stamp) != stamp.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(stampFile));
        return 1;
    }
    std::printf("built %lld files in %d volumes in %.0f s (rows %.0f s, indexes %.0f s, checkpoint %.0f s)\n",
                static_cast<long long>(files), volumes, Seconds(total), rows, indexing, checkpoint);
    return 0;
}

int Measure(double limit, const char *out, const char *err, char **command)
{
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, so a time-out ends a whole pipeline.
        setpgid(0, 0);
        const int outFd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0 || errFd < 0 || dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0)
            _exit(126);
        execvp(command[0], command);
        _exit(127);
    }
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    setpgid(pid, pid);
    const int pidFd = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd ready{pidFd, POLLIN, 0};
    const bool timedOut = pidFd >= 0 && poll(&ready, 1, int(limit * 1000)) == 0;
    if (timedOut)
        kill(-pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    // ru_oublock counts 512-byte blocks, as the kernel's write_bytes of the process and its children.
    std::printf("%.6f %ld %lld ", seconds, usage.ru_maxrss, static_cast<long long>(usage.ru_oublock) * 512);
    if (timedOut)
        std::printf("timeout\n");
    else
        std::printf("%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "tree" && argc == 6)
        return MakeTree(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                        std::atoi(argv[5]));
    if (command == "build" && argc == 5)
        return Build(QString::fromLocal8Bit(argv[2]), std::atoll(argv[3]), QString::fromLocal8Bit(argv[4]));
    if (command == "measure" && argc >= 6)
        return Measure(std::atof(argv[2]), argv[3], argv[4], argv + 5);
    std::fprintf(stderr,
                 "usage: scale_bench tree DIR FILES FOLDERS SEED | scale_bench build DIR FILES TWINS |"
                 " scale_bench measure SECONDS OUT ERR PROGRAM [ARGS...]\n");
    return 2;
}
