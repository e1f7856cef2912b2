// The catalogue browser at a million files, in the real main window on the offscreen platform.
//
//   browser_gui_bench build DIR   makes the catalogue of a user whose XDG_CONFIG_HOME is DIR: 1,000
//                                 volumes, 1,000,000 files; volume 1 holds one folder of 100,000 files
//   browser_gui_bench run DIR     opens the program's window on it and times, each painted: expanding
//                                 the root and volume 1 and listing the big folder (by name, as it
//                                 lists at first); sorting it by size; showing it as large icons
//                                 until the thumbnails of the pictures on screen are shown (a sixth of
//                                 the big folder are pictures with stored thumbnails).
//                                 Prints "step <tab> ms" lines, then the peak memory in MB, and writes
//                                 the plain SQL of the same reads to DIR/peer-list.sql,
//                                 DIR/peer-sort.sql and DIR/peer-icons.sql for the sqlite3 shell to
//                                 time on the same files.
//
// bench/browser_gui.sh runs both and prints each figure beside the sqlite3 shell's and the ratio.

#include "app/Session.h"
#include "store/Catalogue.h"
#include "store/ThumbnailStore.h"
#include "ui/browser/BrowserCommands.h"
#include "ui/browser/CatalogueTreeModel.h"
#include "ui/browser/FileListView.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QListView>
#include <QTableView>
#include <QTreeView>

#include <cstdio>
#include <random>

using namespace Qt::StringLiterals;

namespace {

constexpr int kVolumes = 1000;
constexpr int kFiles = 1000000;
constexpr int kBigFolder = 100000;
constexpr int kFilesPerFolder = 100;

QString DatabaseDirectory(const QString &configHome)
{
    return QDir(configHome).filePath(u"CD-Korvanite"_s);
}

void Build(const QString &configHome)
{
    const QString directory = DatabaseDirectory(configHome);
    QDir().mkpath(directory);
    QFile::remove(cdk::CatalogueFilePath(directory));
    cdk::Catalogue catalogue(directory);
    auto &c = catalogue.connection();
    c.exec("PRAGMA cache_size = -262144");
    std::mt19937_64 rng(11);
    const char *const extensions[] = {"jpg", "txt", "pdf", "mp3", "doc", "so"};
    cdk::db::Transaction transaction(c);
    cdk::db::Statement addVolume = c.prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount, "
                                             "MediaDesc, MediaSerial) VALUES (0, ?, ?, '', 0)");
    cdk::db::Statement setRoot = c.prepare("UPDATE Media SET MediaPath = ? WHERE MediaNum = ?");
    cdk::db::Statement addFolder =
        c.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES (?, ?, ?)");
    cdk::db::Statement addFile = c.prepare("INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, "
                                           "MD53, MD54) VALUES (?, ?, ?, ?, 0, 0, 0, 0)");
    int left = kFiles - kBigFolder;
    for (int volume = 1; volume <= kVolumes; ++volume) {
        const int files = volume == 1 ? kBigFolder : left / (kVolumes - volume + 1);
        if (volume > 1)
            left -= files;
        const QString name = u"VOL%1"_s.arg(volume, 4, 10, QChar(u'0'));
        addVolume.bindAll(name, files).run();
        const std::int64_t mediaNum = c.lastInsertRowId();
        const QString root = u"/media/bench/"_s + name;
        addFolder.bindAll(root, mediaNum, 0).run();
        setRoot.bindAll(c.lastInsertRowId(), mediaNum).run();
        const int perFolder = volume == 1 ? kBigFolder : kFilesPerFolder;
        std::int64_t folder = 0;
        for (int file = 0; file < files; ++file) {
            if (file % perFolder == 0) {
                const QString path =
                    volume == 1 ? root + u"/big"_s : root + u"/dir%1"_s.arg(file / perFolder);
                addFolder.bindAll(path, mediaNum, std::min(perFolder, files - file)).run();
                folder = c.lastInsertRowId();
            }
            const auto n = rng();
            addFile
                .bindAll(u"file%1.%2"_s.arg(n % 1000000).arg(QLatin1String(extensions[n % 6])), folder,
                         std::int64_t(rng() & ((std::uint64_t(1) << (n % 34)) - 1)), std::int32_t(rng()))
                .run();
        }
    }
    transaction.commit();
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");

    // The pictures of the big folder have thumbnails, as adding it with thumbnails would have kept.
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    std::vector<cdk::StoredPicture> pictures;
    cdk::db::Statement jpgs = c.prepare("SELECT Num FROM ImageCo WHERE Path = (SELECT PathNum FROM Paths "
                                        "WHERE PathString = '/media/bench/VOL0001/big') AND Name LIKE '%.jpg'");
    while (jpgs.step())
        pictures.push_back(cdk::StoredPicture{jpgs.int64(0), 1, jpeg, std::uint64_t(jpgs.int64(0)), 0});
    QFile::remove(cdk::ThumbnailFilePath(directory));
    cdk::ThumbnailStore(directory).write(pictures);
}

double PeakMegabytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}

void WritePeer(const QString &file, const QString &sql)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write((u".timer on\n.output /dev/null\n"_s + sql).toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(file));
}

int Run(const QString &configHome)
{
    qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
    qputenv("HOME", configHome.toUtf8());
    cdk::Session session(QDir(configHome).filePath(u"cdkorv"_s));
    if (!session.startError().isEmpty() || !session.catalogue())
        qFatal("no catalogue: %s", qPrintable(session.startError()));
    cdk::ui::MainWindow window(session);
    window.resize(1000, 800);
    window.show();
    QApplication::processEvents();
    cdk::ui::BrowserCommands *browser = window.browser();
    QTreeView *tree = browser->tree();
    cdk::ui::CatalogueTreeModel *model = browser->treeModel();
    QTableView *list = browser->fileList()->detailsView();
    const auto paint = [&] {
        tree->viewport()->repaint();
        list->viewport()->repaint();
        list->horizontalHeader()->viewport()->repaint();
    };

    QElapsedTimer clock;
    clock.start();
    tree->expand(model->rootIndex());
    const QModelIndex volume = model->index(0, 0, model->rootIndex());
    tree->expand(volume);
    const QModelIndex big = model->findChild(volume, cdk::ui::ItemKind::Folder, 0, u"big"_s);
    tree->setCurrentIndex(big);
    browser->listNode(big);
    paint();
    const double listMs = double(clock.nsecsElapsed()) / 1e6;

    clock.restart();
    browser->fileList()->model()->sortByColumn(cdk::ui::FileListModel::SizeColumn);
    paint();
    const double sortMs = double(clock.nsecsElapsed()) / 1e6;
    const std::int64_t folder = big.data(cdk::ui::NumberRole).toLongLong();
    const int rows = browser->fileList()->model()->rowCount();

    // Large icons: painted, then painted again as thumbnails come, until every picture on screen shows
    // its thumbnail.
    cdk::ui::FileListView *files = browser->fileList();
    QListView *icons = files->iconView();
    const auto thumbnailsOnScreen = [&](QStringList *numbers) {
        int missing = 0;
        const QRect screen = icons->viewport()->rect();
        for (int row = 0; row < files->model()->rowCount(); ++row) {
            const QModelIndex index = files->model()->index(row, 0);
            if (!screen.intersects(icons->visualRect(index)))
                continue;
            if (!index.data(cdk::ui::NameRole).toString().endsWith(u".jpg"_s))
                continue;
            if (numbers)
                *numbers << QString::number(index.data(cdk::ui::NumberRole).toLongLong());
            else if (!index.data(Qt::DecorationRole).value<QIcon>().name().isEmpty())
                ++missing;
        }
        return missing;
    };
    clock.restart();
    files->setStyle(cdk::ui::FileListView::Style::LargeIcons);
    icons->viewport()->repaint();
    while (thumbnailsOnScreen(nullptr) > 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        icons->viewport()->repaint();
    }
    const double iconsMs = double(clock.nsecsElapsed()) / 1e6;
    QStringList shown;
    thumbnailsOnScreen(&shown);

    std::printf("list\t%.1f\t%d\n", listMs, rows);
    std::printf("sort\t%.1f\t%d\n", sortMs, rows);
    std::printf("icons\t%.1f\t%lld\n", iconsMs, static_cast<long long>(shown.size()));
    std::printf("peak\t%.1f\n", PeakMegabytes());
    // The peer reads what the list shows: the volumes, the volume's folders, the big folder's
    // first page by name (the shell has no natural order: its own order without regard to case,
    // the same sort of one folder's rows); then its first page by size.
    WritePeer(QDir(configHome).filePath(u"peer-list.sql"_s),
              u"SELECT MediaNum, MediaName FROM Media ORDER BY MediaNum LIMIT 256;\n"
              "SELECT PathNum, PathString FROM Paths WHERE Media = 1 ORDER BY PathNum;\n"
              "SELECT Num, Name, FileSize FROM ImageCo WHERE Path = %1 ORDER BY Name COLLATE NOCASE, Num LIMIT %2;\n"_s
                  .arg(folder)
                  .arg(rows));
    WritePeer(QDir(configHome).filePath(u"peer-sort.sql"_s),
              u"SELECT Num, Name, FileSize FROM ImageCo WHERE Path = %1 ORDER BY FileSize, Num LIMIT %2;\n"_s
                  .arg(folder)
                  .arg(rows));
    // The thumbnails of the pictures on screen, as the shell reads them; decoding is not counted.
    WritePeer(QDir(configHome).filePath(u"peer-icons.sql"_s),
              u"SELECT FileNum, Jpeg FROM Thumbs WHERE FileNum IN (%1);\n"_s.arg(shown.join(u',')));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && argv[1] == std::string_view("build")) {
        QCoreApplication app(argc, argv);
        Build(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc == 3 && argv[1] == std::string_view("run")) {
        QApplication app(argc, argv);
        return Run(QString::fromLocal8Bit(argv[2]));
    }
    std::fprintf(stderr, "usage: browser_gui_bench build DIR | browser_gui_bench run DIR\n");
    return 2;
}
