/*
 * Builds a two-tab reports window from a single-copy report and a list of volumes whose files are
 * all held elsewhere, both read by ShowCopyReports through a catalogue opened on the same
 * directory before the window opens. The single-copy file list is served by SingleCopyModel, which
 * reads rows from the shared report a page at a time and keeps one page; the per-volume totals and
 * the contained volumes are copied into item models. Each tab has a line summing it up and a Save
 * list button that writes its first list through SaveListAs with the file asker held in m_askFile.
 */
#include "ui/store/CopyReportsDialog.h"

#include "store/Catalogue.h"
#include "ui/common/JobDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace cdk::ui {

namespace {

// Rows SingleCopyModel reads from the report in one request; only the last page read is kept, so
// moving across a page edge reads another.
constexpr int kPage = 512;

QString SizeText(std::int64_t bytes)
{
    // Formatted with the user's locale, so sizes show rounded with a unit rather than as bytes.
    return QLocale().formattedDataSize(bytes);
}

// Common setup for the three lists: read-only, whole rows selected, one line per row cut in the
// middle; the last column stretches unless the caller turns that off.
QTableView *ListView(QWidget *parent, const char *name, const QString &accessibleName, QAbstractItemModel *model)
{
    auto *view = new QTableView(parent);
    view->setObjectName(QLatin1String(name));
    view->setAccessibleName(accessibleName);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideMiddle);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

// The tooltip repeats the text so a cell cut by the column width can still be read whole.
QStandardItem *TextItem(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setToolTip(text);
    return item;
}

// The cell shows `text`, which for sizes is rounded, while ExactValueRole keeps the exact number
// and the tooltip shows it in full with the locale's grouping.
QStandardItem *NumberItem(std::int64_t number, const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setData(qint64(number), ExactValueRole);
    item->setToolTip(QObject::tr("%1").arg(QLocale().toString(qint64(number))));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// One row per volume in the report's order; file counts show as plain numbers, sizes as locale
// text.
QStandardItemModel *VolumeTotalsModel(const std::vector<VolumeCopies> &volumes, QObject *parent)
{
    auto *model = new QStandardItemModel(0, 5, parent);
    model->setHorizontalHeaderLabels({QObject::tr("Volume"), QObject::tr("Files"), QObject::tr("Size"),
                                      QObject::tr("Only here"), QObject::tr("Size only here")});
    for (const VolumeCopies &volume : volumes)
        model->appendRow({TextItem(volume.name), NumberItem(volume.files, QString::number(volume.files)),
                          NumberItem(volume.bytes, SizeText(volume.bytes)),
                          NumberItem(volume.singleFiles, QString::number(volume.singleFiles)),
                          NumberItem(volume.singleBytes, SizeText(volume.singleBytes))});
    return model;
}

// The fourth column names every volume that holds this one's files, in heldBy order and joined by
// commas; an empty heldBy leaves the cell empty.
QStandardItemModel *ContainedModel(const std::vector<ContainedVolume> &volumes, QObject *parent)
{
    auto *model = new QStandardItemModel(0, 4, parent);
    model->setHorizontalHeaderLabels(
        {QObject::tr("Volume"), QObject::tr("Files"), QObject::tr("Size"), QObject::tr("Its files are also on")});
    for (const ContainedVolume &volume : volumes) {
        QStringList holders;
        // Only the names are shown; the volume numbers are not used.
        for (const auto &[number, name] : volume.heldBy)
            holders << name;
        model->appendRow({TextItem(volume.name), NumberItem(volume.files, QString::number(volume.files)),
                          NumberItem(volume.bytes, SizeText(volume.bytes)),
                          TextItem(holders.join(QStringLiteral(", ")))});
    }
    return model;
}

// A page of the window: a line that sums it up, its lists, and "Save list..." for the first of them.
QWidget *ReportPage(QWidget *parent, const QString &summary, const QList<QWidget *> &parts, const char *saveName,
                    const std::function<void()> &save)
{
    auto *page = new QWidget(parent);
    auto *line = new QLabel(summary, page);
    line->setObjectName(QStringLiteral("LabelSummary"));
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    auto *button = new QPushButton(QObject::tr("&Save list..."), page);
    // The object name comes from the caller so each page's button can be told apart.
    button->setObjectName(QLatin1String(saveName));
    // Not auto-default, so Enter pressed while the button has focus does not save.
    button->setAutoDefault(false);
    // Connected with the page as context, so the save call goes when the page does.
    QObject::connect(button, &QPushButton::clicked, page, save);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(line);
    // Each list gets a stretch of 1 to share the height; the button below keeps its own size at
    // the left.
    for (QWidget *part : parts)
        layout->addWidget(part, 1);
    layout->addWidget(button, 0, Qt::AlignLeft);
    return page;
}

} // namespace

SingleCopyModel::SingleCopyModel(std::shared_ptr<const SingleCopyReport> report, QObject *parent)
    : QAbstractTableModel(parent), m_report(std::move(report))
{
}

// A flat table: one row per file of the report and no children.
int SingleCopyModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_report->count());
}

int SingleCopyModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Index 1030 gives start 1030 / 512 * 512 = 1024; unless that page is cached, rows from 1024
// onward are read and m_page[6] is returned. The cache changes inside a const method, and the
// reference holds only until a row on another page is asked for.
const SingleCopyFile &SingleCopyModel::row(int index) const
{
    const std::int64_t start = index / kPage * std::int64_t(kPage);
    if (start != m_pageStart) {
        m_page = m_report->rows(start, kPage);
        m_pageStart = start;
    }
    return m_page[std::size_t(index - start)];
}

QVariant SingleCopyModel::data(const QModelIndex &index, int role) const
{
    // row() indexes its page without a check, so rows past the report's count are refused first.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SingleCopyFile &file = row(index.row());
    switch (index.column()) {
    case Size:
        // The exact byte count, beside the rounded text the display role gives.
        if (role == ExactValueRole)
            return qint64(file.size);
        if (role == Qt::DisplayRole)
            return SizeText(file.size);
        if (role == Qt::ToolTipRole)
            return tr("%1 bytes").arg(QLocale().toString(qint64(file.size)));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Volume:
        return role == Qt::DisplayRole || role == Qt::ToolTipRole ? file.volumeName : QVariant();
    case Path:
        return role == Qt::DisplayRole || role == Qt::ToolTipRole ? file.path : QVariant();
    case Note:
        // Only unread files get a note; every other row leaves the column blank.
        if (role != Qt::DisplayRole || !file.unread)
            return {};
        return tr("unread: no checksum to compare");
    default:
        return {};
    }
}

QVariant SingleCopyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Size:
        return tr("Size");
    case Volume:
        return tr("Volume");
    case Path:
        return tr("Path");
    case Note:
        return tr("Note");
    default:
        return {};
    }
}

// m_askFile starts as AskSaveFile and is what both Save buttons hand to SaveListAs.
CopyReportsDialog::CopyReportsDialog(std::shared_ptr<const SingleCopyReport> singleCopy,
                                     std::vector<ContainedVolume> contained, QWidget *parent)
    : QDialog(parent), m_askFile(&AskSaveFile)
{
    setObjectName(QStringLiteral("FormReports"));
    setWindowTitle(tr("Reports"));
    // The single-copy bytes of every volume, summed for the first tab's summary line.
    std::int64_t singleBytes = 0;
    for (const VolumeCopies &volume : singleCopy->volumes())
        singleBytes += volume.singleBytes;

    auto *files = new SingleCopyModel(singleCopy, this);
    QTableView *fileList = ListView(this, "ListSingleCopy", tr("Files on no other volume"), files);
    // ListView stretches the last column; here the path stretches instead and the note keeps its
    // width.
    fileList->horizontalHeader()->setStretchLastSection(false);
    fileList->horizontalHeader()->setSectionResizeMode(SingleCopyModel::Path, QHeaderView::Stretch);
    // Wide enough for the sample text plus 16 pixels of margin.
    fileList->setColumnWidth(SingleCopyModel::Size, fileList->fontMetrics().horizontalAdvance(QStringLiteral("0000.0 MiB")) + 16);
    auto *totalsCaption = new QLabel(tr("Totals per volume:"), this);
    QTableView *totals =
        ListView(this, "ListVolumeTotals", tr("Totals per volume"), VolumeTotalsModel(singleCopy->volumes(), this));
    // Sized to their contents first, so that only the name column changes width once it stretches.
    totals->resizeColumnsToContents();
    // The names take what room is left; the figures keep to their width beside them.
    totals->horizontalHeader()->setStretchLastSection(false);
    totals->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    totalsCaption->setBuddy(totals);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("SplitterSingleCopy"));
    auto *lower = new QWidget(split);
    auto *lowerLayout = new QVBoxLayout(lower);
    // No margins, so the caption and totals line up with the file list above them.
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(totalsCaption);
    lowerLayout->addWidget(totals);
    split->addWidget(fileList);
    split->addWidget(lower);
    // The file list gets three parts of the height to the totals' one.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    auto *containedModel = ContainedModel(contained, this);
    QTableView *containedList = ListView(this, "ListContained", tr("Volumes whose every file is on another volume"),
                                         containedModel);
    containedList->resizeColumnsToContents();

    auto *pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControlReports"));
    pages->addTab(ReportPage(pages,
                             tr("%1 files (%2) are on no other volume.").arg(files->rowCount()).arg(SizeText(singleBytes)),
                             {split}, "ButtonSaveSingleCopy",
                             [this, files] { SaveListAs(this, *files, tr("single-copy.csv"), m_askFile); }),
                  tr("&Single copy"));
    pages->addTab(ReportPage(pages,
                             contained.empty() ? tr("No volume has all its files on other volumes.")
                                               : tr("%1 volumes have all their files on other volumes; of two that hold"
                                                    " the same files, only one can go.")
                                                     .arg(contained.size()),
                             {containedList}, "ButtonSaveContained",
                             [this, containedModel] {
                                 // m_askFile is read when the button is clicked, not when the page
                                 // is built.
                                 SaveListAs(this, *containedModel, tr("contained-volumes.csv"), m_askFile);
                             }),
                  tr("&Contained volumes"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("ButtonClose"));
    // Close rejects the dialog, and as a window deleted on close it is then freed.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addWidget(buttons);
    resize(820, 560);
}

// Returns null when the job does not end as Done; otherwise opens the window without blocking and
// returns it.
CopyReportsDialog *ShowCopyReports(QWidget *owner, Settings &settings, Catalogue &catalogue)
{
    const QString directory = catalogue.databaseDirectory();
    std::shared_ptr<const SingleCopyReport> singleCopy;
    std::vector<ContainedVolume> contained;
    ProgressJob job;
    job.heading = QObject::tr("Reading the catalogue, please wait...");
    job.subject = QDir::toNativeSeparators(directory);
    job.countCaption.clear(); // the reports count nothing on the way
    job.failureCaption = QObject::tr("Reports");
    job.failureText = [](const QString &failure) {
        return QObject::tr("The reports could not be made:\n%1").arg(failure);
    };
    // The job writes the locals above by reference; they are moved into the dialog only after
    // RunJob reports Done.
    job.run = [&](JobProgress &, JobReporter &) {
        // The report reads through a catalogue of its own opened on the same directory, not
        // through the caller's.
        Catalogue worker(directory);
        singleCopy = std::make_shared<const SingleCopyReport>(worker);
        contained = ContainedVolumes(worker);
        return JobResult();
    };
    if (RunJob(owner, settings, std::move(job)).outcome() != JobOutcome::Done)
        return nullptr;
    auto *dialog = new CopyReportsDialog(std::move(singleCopy), std::move(contained), owner);
    // Deleted when closed, so the returned pointer is valid only while the window is open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

} // namespace cdk::ui
