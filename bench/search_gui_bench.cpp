// The search dialog on the catalogue of a million files that catalogue_bench builds: for a name
// beginning, a CRC32, an MD5 and a wildcard scan of every name, how long from the click on
// "Search" until the list first painted hits, and until the search ended; the wildcard scan beside
// `cdkorv-cli search` of the same mask; and the longest time the GUI thread went without serving
// a timer meanwhile.
//
//   search_gui_bench DIR CLI    DIR holds catalogue.db (catalogue_bench build DIR); CLI is cdkorv-cli
#include "scan/Checksum.h"
#include "store/Catalogue.h"
#include "ui/search/SearchDialog.h"
#include "ui/search/SearchResultModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Notes the first paint of the list while it holds rows.
class FirstPaint final : public QObject
{
public:
    // Watches the list's viewport, where item views receive their paint events, rather than the
    // view itself.
    FirstPaint(QAbstractItemView *list, QElapsedTimer &clock) : m_list(list), m_clock(clock)
    {
        list->viewport()->installEventFilter(this);
    }
    // Milliseconds from the start of the shared clock to the first paint seen while the model held
    // at least one row. It stays -1 until then, so only the first such paint is kept.
    double ms = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (ms < 0 && event->type() == QEvent::Paint && m_list->model()->rowCount() > 0)
            ms = double(m_clock.nsecsElapsed()) / 1e6;
        // Returning false lets every paint reach the viewport, so watching never changes what is
        // drawn.
        return false;
    }

private:
    QAbstractItemView *m_list;
    QElapsedTimer &m_clock;
};

struct Figures
{
    double firstPaintMs = 0;
    double wholeMs = 0;
    qint64 longestGapMs = 0;
    qint64 hits = 0;
};

// Runs one search as a user would. It fills the dialog's edit, clicks its Search button and spins
// the event loop until the search has ended and hits have been painted. The widgets are looked up
// by object name.
Figures SearchThroughDialog(cdk::Catalogue &catalogue, const QString &text)
{
    cdk::ui::SearchDialog dialog(catalogue);
    dialog.show();
    // Lets the dialog lay out and paint once before the clock starts, so its opening work is not
    // counted.
    QApplication::processEvents();
    dialog.findChild<QLineEdit *>(QStringLiteral("EditM"))->setText(text);
    auto *list = dialog.findChild<QTableView *>(QStringLiteral("ListViewM"));

    Figures figures;
    QElapsedTimer clock;
    FirstPaint paint(list, clock);
    QElapsedTimer sinceLast;
    // Ticks every 5 ms, and each tick records the time since the previous one. A long value means
    // the GUI thread was kept busy and could not serve the timer.
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        figures.longestGapMs = std::max(figures.longestGapMs, sinceLast.restart());
    });
    bool ended = false;
    QObject::connect(&dialog, &cdk::ui::SearchDialog::searchEnded, [&] {
        figures.wholeMs = double(clock.nsecsElapsed()) / 1e6;
        ended = true;
    });
    beat.start();
    sinceLast.start();
    clock.start();
    dialog.findChild<QPushButton *>(QStringLiteral("ButtonSearch"))->click();
    // The click runs its handler on this thread before returning, so time spent inside it counts
    // as a gap here, before the loop starts ticking again.
    figures.longestGapMs = std::max(figures.longestGapMs, sinceLast.restart());
    while (!ended || paint.ms < 0) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // A search that ends with no rows never gets a paint that counts, so without this break
        // the loop would never end. In that case firstPaintMs stays -1.
        if (ended && dialog.results()->rowCount() == 0)
            break;
    }
    figures.firstPaintMs = paint.ms;
    figures.hits = dialog.results()->rowCount();
    return figures;
}

double CliSearchMs(const QString &cli, const QString &directory, const QString &text)
{
    QProcess process;
    // Output is discarded so that writing to a terminal does not weigh on the time. The time still
    // includes process start-up.
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(cli, {QStringLiteral("--db"), directory, QStringLiteral("search"), text});
    // Waits with no time limit, and a failed start or a non-zero exit stops the whole bench.
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("cdkorv-cli search failed");
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: search_gui_bench DIR CDKORV-CLI\n");
        return 2;
    }
    const QString directory = QString::fromLocal8Bit(argv[1]);
    const QString cli = QString::fromLocal8Bit(argv[2]);
    cdk::Catalogue catalogue(directory);
    // Reads the checksums of the file numbered 500000, so the CRC32 and MD5 searches look for
    // values that are in the catalogue.
    cdk::db::Statement sample =
        catalogue.connection().prepare("SELECT CRC32, MD51, MD52, MD53, MD54 FROM ImageCo WHERE Num = 500000");
    if (!sample.step())
        qFatal("no catalogue: run catalogue_bench build first");
    // Pads the text to eight characters with leading zeros.
    const QString crc = cdk::Crc32ExportText(sample.int32(0)).rightJustified(8, QLatin1Char('0'));
    const QString md5 = cdk::Md5ToHex(sample.int32(1), sample.int32(2), sample.int32(3), sample.int32(4));
    sample.reset();

    std::printf("%-10s %8s %14s %10s %12s %8s %10s\n", "search", "hits", "first paint ms", "whole ms",
                "cli ms", "ratio", "gap ms");
    struct Case
    {
        const char *name;
        QString text;
        bool withPeer;
    };
    const Case cases[] = {{"prefix", QStringLiteral("img_12"), false},
                          {"crc32", crc, false},
                          {"md5", md5, false},
                          {"wildcard", QStringLiteral("*"), true}};
    // Each case builds a fresh dialog on the same open catalogue, and only the wildcard case also
    // times the command-line tool.
    for (const Case &c : cases) {
        const Figures ours = SearchThroughDialog(catalogue, c.text);
        if (c.withPeer) {
            const double peer = CliSearchMs(cli, directory, c.text);
            // The ratio is the dialog's whole time divided by the tool's time, so a value above 1
            // means the dialog was slower.
            std::printf("%-10s %8lld %14.1f %10.1f %12.1f %8.2f %10lld\n", c.name, static_cast<long long>(ours.hits),
                        ours.firstPaintMs, ours.wholeMs, peer, ours.wholeMs / peer,
                        static_cast<long long>(ours.longestGapMs));
        } else {
            std::printf("%-10s %8lld %14.1f %10.1f %12s %8s %10lld\n", c.name, static_cast<long long>(ours.hits),
                        ours.firstPaintMs, ours.wholeMs, "-", "-", static_cast<long long>(ours.longestGapMs));
        }
    }
    return 0;
}
