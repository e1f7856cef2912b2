// Export, import and volume delete through the desktop program's commands on the catalogue of a
// million files that catalogue_bench builds, beside the same core call made directly on the same
// data; and the longest time the GUI thread went without serving a timer meanwhile (the commands
// run their work on a worker, so it must stay short).
//
//   catalogue_gui_bench DIR     DIR holds catalogue.db (catalogue_bench build DIR); volumes 1 and 2
//                               hold 100,000 files each
#include "core/Settings.h"
#include "exchange/CsvExport.h"
#include "exchange/CsvImport.h"
#include "store/Catalogue.h"
#include "store/Maintenance.h"
#include "ui/exchange/ExchangeCommands.h"
#include "ui/store/MaintenanceCommands.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Answers the modal dialogs the commands open, as a user would: the file dialogs with `file`, the
// question with Yes.
void AnswerDialogs(const QString &file)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *chooser = qobject_cast<QFileDialog *>(modal)) {
        chooser->selectFile(file);
        static_cast<QDialog *>(chooser)->accept();
    } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
    }
}

class Quiet final : public cdk::JobReporter
{
public:
    void fileFailed(const QString &, const QString &) override {}
    void folderSkipped(const QString &, const QString &) override {}
};

struct Figures
{
    double ms = 0;
    qint64 longestGapMs = 0;
};

Figures ThroughGui(const QString &file, const std::function<void()> &command)
{
    Figures figures;
    QElapsedTimer sinceLast;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        figures.longestGapMs = std::max(figures.longestGapMs, sinceLast.restart());
        AnswerDialogs(file);
    });
    beat.start();
    sinceLast.start();
    QElapsedTimer clock;
    clock.start();
    command();
    figures.ms = double(clock.nsecsElapsed()) / 1e6;
    return figures;
}

double Direct(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

void Print(const char *name, const Figures &ours, double peer)
{
    std::printf("%-8s %10.1f %10.1f %8.2f %10lld\n", name, ours.ms, peer, ours.ms / peer,
                static_cast<long long>(ours.longestGapMs));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: catalogue_gui_bench DIR\n");
        return 2;
    }
    const QString directory = QString::fromLocal8Bit(argv[1]);
    cdk::Catalogue catalogue(directory);
    QWidget window;
    const auto source = [&catalogue] { return &catalogue; };
    cdk::Settings settings;
    settings.autoCloseScan = true; // the progress window closes at the end, as a user who chose so sees it
    cdk::ui::ExchangeCommands exchange(&window, settings, source);
    cdk::ui::MaintenanceCommands maintenance(&window, settings, source);
    const QString ours = QDir(directory).filePath(QStringLiteral("gui.csv"));
    const QString peer = QDir(directory).filePath(QStringLiteral("core.csv"));

    std::printf("%-8s %10s %10s %8s %10s\n", "command", "ours ms", "core ms", "ratio", "gap ms");
    const Figures exported = ThroughGui(ours, [&] { exchange.exportVolume(1); });
    Print("export", exported, Direct([&] {
              cdk::JobProgress progress;
              Quiet quiet;
              cdk::ExportVolume(catalogue, 1, peer, progress, quiet);
          }));
    const Figures imported = ThroughGui(ours, [&] { exchange.importVolume(); });
    Print("import", imported, Direct([&] { cdk::ImportCsv(catalogue, peer, {}); }));
    const Figures deleted = ThroughGui({}, [&] { maintenance.deleteVolume(1, QStringLiteral("VOL0001")); });
    Print("delete", deleted, Direct([&] {
              cdk::JobProgress progress;
              Quiet quiet;
              cdk::DeleteVolume(catalogue, 2, progress, quiet);
          }));
    return 0;
}
