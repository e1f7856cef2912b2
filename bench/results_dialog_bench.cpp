// Times the results dialog: checks FOLDER against the catalogue in DBDIR, opens the dialog on its
// rows until the list is painted and repaints it while scrolling to the end; then reads the same rows
// alone (the peer). Prints: seconds from the check's end to the painted list, rows, peer seconds,
// seconds of one repaint while scrolling, peak MB, seconds of that spent on the GUI thread.
#include "core/Settings.h"
#include "duplicates/DuplicateCheck.h"
#include "duplicates/DuplicateQuery.h"
#include "store/Catalogue.h"
#include "ui/duplicates/DuplicateResultsDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <optional>

#include <cstdio>
#include <sys/resource.h>
#include <vector>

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
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: results_dialog_bench DBDIR FOLDER\n");
        return 2;
    }
    const QString dbDir = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    cdk::JobProgress progress;
    Quiet quiet;
    const cdk::DuplicateCheckResult check =
        cdk::CheckFolderForDuplicates(cdk::DuplicateCheckRequest{dbDir, folder, {}}, progress, quiet);

    QElapsedTimer clock;
    // The worker's part: the rows of both lists read into their compact form.
    clock.start();
    std::optional<cdk::ui::CheckRows> loaded;
    {
        cdk::Catalogue catalogue(dbDir);
        loaded = cdk::ui::CheckRows::read(catalogue, folder);
    }
    const double read = clock.elapsed() / 1000.0;

    // The GUI thread's part: the dialog takes the rows and paints the list.
    cdk::Settings settings;
    settings.databasePath = dbDir;
    cdk::ui::DuplicateResultsDialog dialog(settings, folder, check);
    clock.restart();
    const int rows = dialog.loadRows(std::move(loaded));
    dialog.show();
    auto *list = dialog.findChild<QTableView *>(QStringLiteral("ListViewRes"));
    list->viewport()->repaint();
    QApplication::processEvents();
    const double shown = clock.elapsed() / 1000.0;

    clock.restart();
    for (int step = 0; step < 100; ++step) {
        list->scrollTo(list->model()->index(rows * step / 100, 0));
        list->viewport()->repaint();
    }
    list->scrollToBottom();
    list->viewport()->repaint();
    const double scroll = clock.elapsed() / 1000.0 / 101;

    // Memory first: the peer's rows below would raise the peak. The peer reads warm, after the dialog.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double peer = 0;
    {
        cdk::Catalogue catalogue(dbDir);
        clock.restart();
        cdk::DuplicateQuery query(catalogue);
        std::vector<cdk::DuplicateRow> found;
        cdk::DuplicateRow row;
        while (query.next(row))
            found.push_back(row);
        peer = clock.elapsed() / 1000.0;
    }
    std::printf("%.3f %d %.3f %.4f %.1f %.3f\n", read + shown, rows, peer, scroll, usage.ru_maxrss / 1024.0,
                shown);
    return 0;
}
