#include "ui/search/SearchDialog.h"

#include "app/ExceptionLog.h"
#include "core/Error.h"
#include "core/JobThread.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "ui/search/SearchResultModel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace cdk::ui {

namespace {

const QString kSearch = QStringLiteral("&Search");
const QString kCancel = QStringLiteral("Cancel");
const QString kPleaseWait = QStringLiteral("&Please wait...");

bool IsWildcard(const QString &text)
{
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

} // namespace

SearchDialog::SearchDialog(Catalogue &catalogue, QWidget *parent)
    : QDialog(parent, Qt::Window), m_catalogue(catalogue), m_model(new SearchResultModel(this))
{
    setObjectName(QStringLiteral("TFormSearch"));
    setWindowTitle(tr("Search in database"));
    setMinimumSize(375, 142);
    // Wide enough that a folder's path shows beside the file's name.
    resize(640, 150);

    m_labelM = new QLabel(tr("Please &type file name (wildcards allowed) or CRC/MD5:"), this);
    m_labelM->setObjectName(QStringLiteral("LabelM"));
    m_editM = new QLineEdit(this);
    m_editM->setObjectName(QStringLiteral("EditM"));
    m_labelM->setBuddy(m_editM);
    m_buttonSearch = new QPushButton(kSearch, this);
    m_buttonSearch->setObjectName(QStringLiteral("ButtonSearch"));
    m_buttonSearch->setDefault(true);
    m_buttonSearch->setEnabled(false);
    m_buttonClose = new QPushButton(tr("Close"), this);
    m_buttonClose->setObjectName(QStringLiteral("ButtonClose"));
    m_radioCrc = new QRadioButton(tr("String is CRC32"), this);
    m_radioCrc->setObjectName(QStringLiteral("RadioButtonCRC"));
    m_radioCrc->setChecked(true);
    m_radioCrc->hide();
    m_radioFn = new QRadioButton(tr("String is file name"), this);
    m_radioFn->setObjectName(QStringLiteral("RadioButtonFN"));
    m_radioFn->hide();
    m_labelWc = new QLabel(tr("Using wildcards can slow down search"), this);
    m_labelWc->setObjectName(QStringLiteral("LabelWC"));
    m_labelWc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_labelWc->hide();
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBarM"));
    m_progress->setRange(0, 100);
    m_progress->hide();
    m_labelReport = new QLabel(tr("0 files found:"), this);
    m_labelReport->setObjectName(QStringLiteral("LabelReport"));
    m_labelReport->hide();
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("ListViewM"));
    m_list->setAccessibleName(tr("Search results"));
    m_list->setModel(m_model);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setShowGrid(false);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    // Rows of one height need no per-row bookkeeping: a million hits cost the view nothing.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->horizontalHeader()->setSectionsClickable(false);
    // The path takes the room the other columns leave; cut, it loses its middle, not the folder it
    // ends in, and its tooltip holds it whole.
    m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setColumnWidth(0, 160);
    m_list->setColumnWidth(2, 60);
    m_list->setColumnWidth(3, 80);
    // The list takes the room the dialog grows by; it asks for none of its own.
    m_list->setMinimumHeight(0);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_list->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_labelM);
    auto *row = new QHBoxLayout;
    row->addWidget(m_editM, 1);
    row->addWidget(m_buttonSearch);
    row->addWidget(m_buttonClose);
    layout->addLayout(row);
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(m_radioCrc);
    kinds->addWidget(m_radioFn);
    kinds->addStretch(1);
    // The warning and the scan's progress share one row: one replaces the other.
    kinds->addWidget(m_labelWc);
    kinds->addWidget(m_progress, 1);
    layout->addLayout(kinds);
    layout->addWidget(m_labelReport);
    layout->addWidget(m_list, 1);
    layout->addStretch(0);

    m_screenTimer = new QTimer(this);
    // A fast scan finds tens of thousands of hits between two ticks; short ticks keep each batch
    // the list takes in, and so each stop of the GUI thread, short.
    m_screenTimer->setInterval(25);
    connect(m_screenTimer, &QTimer::timeout, this, &SearchDialog::showScanProgress);
    connect(m_editM, &QLineEdit::textChanged, this, &SearchDialog::classifyText);
    connect(m_buttonSearch, &QPushButton::clicked, this, &SearchDialog::searchOrCancel);
    connect(m_buttonClose, &QPushButton::clicked, this, &SearchDialog::reject);
    connect(m_list, &QAbstractItemView::doubleClicked, this, &SearchDialog::openHit);
    connect(m_model, &SearchResultModel::fetchFailed, this, &SearchDialog::showFailure);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SearchDialog::sizeColumns);
    connect(m_model, &QAbstractItemModel::modelReset, this, &SearchDialog::sizeColumns);
    m_editM->setFocus();
}

SearchDialog::~SearchDialog()
{
    if (m_worker) {
        m_job->requestStop();
        m_worker->wait();
    }
}

void SearchDialog::classifyText()
{
    const QString text = m_editM->text();
    // A search is running: its button is Cancel or disabled, and stays so until it ends.
    if (!m_worker)
        m_buttonSearch->setEnabled(!text.isEmpty());
    m_radioCrc->hide();
    m_radioFn->hide();
    const SearchKind kind = ClassifySearch(text);
    m_labelWc->setVisible(kind == SearchKind::Wildcard && !m_progress->isVisible());
    if (kind == SearchKind::Crc32 || kind == SearchKind::Md5) {
        m_radioCrc->setText(kind == SearchKind::Crc32 ? tr("String is CRC32") : tr("String is MD5"));
        m_radioCrc->setChecked(true);
        m_radioCrc->show();
        m_radioFn->show();
    }
}

void SearchDialog::searchOrCancel()
{
    if (m_scanning) {
        m_job->requestStop();
        return;
    }
    if (m_worker)
        return;
    const QString text = m_editM->text();
    if (text.isEmpty())
        return;
    m_model->clear();
    m_columnsSized = false;
    m_nothingToFind = SearchFindsNothing(text, m_radioFn->isVisible() && m_radioFn->isChecked());
    if (IsWildcard(text))
        startScan(text);
    else
        runQuery(text, m_radioFn->isVisible() && m_radioFn->isChecked());
}

void SearchDialog::runQuery(const QString &text, bool stringIsFileName)
{
    m_buttonSearch->setEnabled(false);
    m_buttonSearch->setText(kPleaseWait);
    try {
        m_model->setCursor(std::make_unique<SearchCursor>(m_catalogue, text, stringIsFileName));
    } catch (const Error &e) {
        showFailure(e.message());
        endSearch();
        return;
    }
    if (m_model->rowCount() > 0)
        growToShowList();
    // The list needs only what it shows; the count needs every hit, so a worker reads them.
    startWorker([text, stringIsFileName, this](Catalogue &catalogue) {
        return RunSearch(catalogue, text, stringIsFileName, [this](const SearchHit &) { ++m_found; }, m_job.get());
    });
}

void SearchDialog::startScan(const QString &text)
{
    m_scanning = true;
    m_buttonSearch->setText(kCancel);
    m_buttonSearch->setEnabled(true);
    m_labelWc->hide();
    m_progress->setValue(0);
    m_progress->show();
    startWorker([text, this](Catalogue &catalogue) {
        return RunSearch(
            catalogue, text, false,
            [this](const SearchHit &hit) {
                {
                    const QMutexLocker lock(&m_pendingLock);
                    m_pending.push_back(hit);
                }
                ++m_found;
                if (m_scanHook)
                    m_scanHook();
            },
            m_job.get());
    });
    m_screenTimer->start();
}

void SearchDialog::startWorker(const std::function<SearchOutcome(Catalogue &)> &search)
{
    m_job = std::make_unique<JobProgress>();
    m_found = 0;
    const QString directory = m_catalogue.databaseDirectory();
    m_worker = std::make_unique<JobThread>(
        [directory, search] {
            // A connection belongs to one thread: the worker reads through a catalogue of its own.
            Catalogue catalogue(directory);
            search(catalogue);
        },
        [this] { QMetaObject::invokeMethod(this, &SearchDialog::workerEnded); });
}

void SearchDialog::showScanProgress()
{
    std::vector<SearchHit> hits;
    {
        const QMutexLocker lock(&m_pendingLock);
        hits.swap(m_pending);
    }
    const auto shown = static_cast<std::int64_t>(m_model->rowCount() + hits.size());
    // The first hits of a long scan are worth seeing at once, not when it ends.
    if (!hits.empty())
        growToShowList();
    m_model->append(std::move(hits));
    if (m_scanning) {
        m_labelReport->setText(tr("Searching... %1 found").arg(shown));
        const std::int64_t total = m_job->filesTotal();
        m_progress->setValue(total > 0 ? static_cast<int>(m_job->files() * 100 / total) : 0);
    }
}

void SearchDialog::workerEnded()
{
    m_screenTimer->stop();
    m_worker->wait();
    const QString failure = m_worker->failure();
    m_worker.reset();
    if (m_scanning)
        showScanProgress();
    m_scanning = false;
    m_progress->hide();
    if (!failure.isEmpty()) {
        showFailure(failure);
    } else {
        m_labelReport->setText(m_nothingToFind.isEmpty()
                                   ? tr("%1 files found:").arg(m_found.load())
                                   : tr("%1 files found: %2").arg(m_found.load()).arg(m_nothingToFind));
        m_labelReport->show();
    }
    endSearch();
    if (m_closeRequested)
        QDialog::reject();
}

void SearchDialog::endSearch()
{
    m_buttonSearch->setText(kSearch);
    m_buttonSearch->setEnabled(!m_editM->text().isEmpty());
    m_labelWc->setVisible(IsWildcard(m_editM->text()));
    growToShowList();
    emit searchEnded();
}

void SearchDialog::growToShowList()
{
    if (!m_grown || height() < 170) {
        // Taken first: raising the minimum may already make the dialog taller.
        const int grown = !m_grown && m_grownSize.isValid() ? std::max(m_grownSize.height(), height()) : height() + 200;
        setMinimumHeight(minimumHeight() + 65);
        resize(!m_grown && m_grownSize.isValid() ? std::max(m_grownSize.width(), width()) : width(), grown);
        m_list->show();
        m_grown = true;
    }
}

void SearchDialog::setGrownSize(const QSize &size)
{
    m_grownSize = size;
}

QSize SearchDialog::grownSize() const
{
    if (m_grown)
        return size();
    return m_grownSize.isValid() ? QSize(width(), m_grownSize.height()) : QSize(width(), height() + 200);
}

void SearchDialog::sizeColumns()
{
    if (m_columnsSized || m_model->rowCount() == 0)
        return;
    m_columnsSized = true;
    // The first rows of a search size the name, size and volume to what they hold, each within a
    // share of the list, so that the path keeps most of it.
    const int room = m_list->viewport()->width();
    const std::pair<int, int> shares[] = {{0, 3}, {2, 6}, {3, 5}};
    for (const auto &[column, share] : shares) {
        m_list->resizeColumnToContents(column);
        m_list->setColumnWidth(column, std::min(m_list->columnWidth(column), std::max(room / share, 60)));
    }
}

void SearchDialog::showFailure(const QString &message)
{
    AppendExceptionLog(QCoreApplication::applicationFilePath(), message);
    m_labelReport->setText(tr("Search failed: %1").arg(message));
    m_labelReport->show();
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), tr("The search failed:\n%1").arg(message),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("MessageBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void SearchDialog::openHit(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    try {
        CatalogueBrowser browser(m_catalogue);
        const std::optional<FileInfo> file = browser.file(m_model->hit(index.row()).fileNum);
        if (file && file->volume > 0)
            emit folderChosen(file->volume, file->folder, file->number);
    } catch (const Error &e) {
        showFailure(e.message());
    }
}

void SearchDialog::reject()
{
    // A close asked for during a wildcard scan waits for the scan to end, as Cancel makes it end.
    if (m_worker) {
        m_closeRequested = true;
        return;
    }
    QDialog::reject();
}

void SearchDialog::closeEvent(QCloseEvent *event)
{
    if (m_worker) {
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace cdk::ui
