#include "ui/duplicates/DuplicateResultsDialog.h"

#include "core/Error.h"
#include "core/FileMask.h"
#include "core/Settings.h"
#include "duplicates/CheckedFileGuard.h"
#include "duplicates/DuplicateActionPlan.h"
#include "platform/Trash.h"
#include "store/Catalogue.h"
#include "ui/duplicates/DuplicateResultsModel.h"
#include "ui/duplicates/FileActionRunner.h"
#include "ui/duplicates/MaskDialog.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

namespace cdk::ui {

namespace {

QString BytesText(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(QLocale().toString(bytes));
}

} // namespace

DuplicateResultsDialog::DuplicateResultsDialog(Settings &settings, const QString &folder,
                                               const DuplicateCheckResult &check, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_folder(folder), m_check(check),
      m_model(new DuplicateResultsModel(this)), m_list(new QTableView(this)), m_heading(new QLabel(this)),
      m_previewPanel(new QFrame(this)), m_preview(new QLabel(m_previewPanel)),
      m_previewSwitch(new QCheckBox(tr("Preview"), this)), m_memo(new QPlainTextEdit(this)),
      m_toolBar(new QToolBar(tr("Auto selection toolbar"), this)),
      m_modeBar(new QToolBar(tr("Action"), this)), m_strength(new QComboBox(this)),
      m_buttonPro(new QPushButton(tr("Delete..."), this)), m_popup(new QMenu(this)),
      m_chooseFolder(&BrowseFolder)
{
    setObjectName(QStringLiteral("TFormResultsList"));
    setWindowTitle(folder + tr(" - Search results"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(604, 506);
    setMinimumSize(426, 506);
    m_previewPool.setMaxThreadCount(1);

    // Heading.
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(white);
    panel->setMinimumHeight(68);
    auto *caption = new QLabel(tr("Check Files"), panel);
    caption->setObjectName(QStringLiteral("Labelcaption"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    m_heading->setParent(panel);
    m_heading->setObjectName(QStringLiteral("Label1"));
    m_heading->setWordWrap(true);
    auto *texts = new QVBoxLayout;
    texts->addWidget(caption);
    texts->addWidget(m_heading, 1);
    auto *strengthLabel = new QLabel(tr("Check at least:"), panel);
    strengthLabel->setBuddy(m_strength);
    m_strength->setParent(panel);
    auto *strength = new QVBoxLayout;
    strength->addWidget(strengthLabel);
    strength->addWidget(m_strength);
    strength->addStretch(1);
    auto *headingLayout = new QHBoxLayout(panel);
    headingLayout->addLayout(texts, 1);
    headingLayout->addLayout(strength);

    // The list.
    m_list->setObjectName(QStringLiteral("ListViewRes"));
    m_list->setAccessibleName(tr("Duplicate files"));
    m_list->setModel(m_model);
    m_model->setHighlight(palette().color(QPalette::Highlight));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    // Fixed row heights keep a list of a hundred thousand rows as quick as a short one.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    QHeaderView *header = m_list->horizontalHeader();
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(DuplicateResultsModel::FileName, QHeaderView::Stretch);
    const int widths[] = {0, 60, 80, 100, 70, 110, 90};
    for (int column = 1; column < DuplicateResultsModel::ColumnCount; ++column)
        header->resizeSection(column, widths[column]);
    connect(header, &QHeaderView::sectionClicked, m_model, &DuplicateResultsModel::sortByColumn);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->installEventFilter(this);

    QAction *launch = m_popup->addAction(tr("&Launch file"));
    launch->setObjectName(QStringLiteral("Launchfile1"));
    connect(launch, &QAction::triggered, this, &DuplicateResultsDialog::launchFile);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_popup->popup(m_list->viewport()->mapToGlobal(at)); });

    // Preview and memo.
    m_previewPanel->setObjectName(QStringLiteral("PanelPre"));
    m_previewPanel->setFrameShape(QFrame::Panel);
    m_previewPanel->setFrameShadow(QFrame::Sunken);
    m_previewPanel->setFixedSize(161, 159);
    m_previewPanel->setAutoFillBackground(true);
    m_preview->setObjectName(QStringLiteral("ImagePreview"));
    m_preview->setAccessibleName(tr("Picture preview"));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setContextMenuPolicy(Qt::CustomContextMenu);
    m_preview->installEventFilter(this);
    connect(m_preview, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_popup->popup(m_preview->mapToGlobal(at)); });
    auto *previewLayout = new QVBoxLayout(m_previewPanel);
    previewLayout->setContentsMargins(2, 2, 2, 2);
    previewLayout->addWidget(m_preview);
    m_previewSwitch->setObjectName(QStringLiteral("CheckBoxPreview"));
    connect(m_previewSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.preview = on;
        m_previewPanel->setBackgroundRole(on ? QPalette::Base : QPalette::Button);
        if (!on)
            clearPreview();
    });
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setAccessibleName(tr("Selected duplicate"));
    m_memo->setReadOnly(true);
    m_memo->setFixedWidth(161);
    auto *side = new QVBoxLayout;
    side->addWidget(m_previewPanel);
    side->addWidget(m_previewSwitch);
    side->addWidget(m_memo, 1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(m_list, 1);
    middle->addLayout(side);

    buildToolBar();

    // Bottom row.
    auto *help = new QPushButton(tr("&Help"), this);
    help->setObjectName(QStringLiteral("BitBtnHelp"));
    connect(help, &QPushButton::clicked, this, [] {
        const QString page = QCoreApplication::applicationDirPath() + QStringLiteral("/cdk_help.html");
        if (QFileInfo::exists(page))
            QDesktopServices::openUrl(QUrl::fromLocalFile(page));
    });
    m_buttonPro->setObjectName(QStringLiteral("ButtonPro"));
    m_buttonPro->setDefault(true);
    m_buttonPro->setMinimumWidth(120);
    connect(m_buttonPro, &QPushButton::clicked, this, &DuplicateResultsDialog::applyToChecked);
    auto *close = new QPushButton(tr("&Close"), this);
    close->setObjectName(QStringLiteral("ButtonCancel"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(help);
    bottom->addStretch(1);
    bottom->addWidget(m_buttonPro);
    bottom->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(panel);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(6, 0, 6, 0);
    body->addLayout(middle, 1);
    body->addWidget(m_toolBar);
    body->addWidget(m_modeBar);
    body->addLayout(bottom);
    layout->addLayout(body, 1);

    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DuplicateResultsDialog::showSelectedRow);
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] {
        const QModelIndex current = m_list->selectionModel()->currentIndex();
        if (m_checkCurrent && current.isValid())
            m_checkCurrent->setChecked(m_model->isChecked(current.row()));
    });
    m_list->setFocus();
}

DuplicateResultsDialog::~DuplicateResultsDialog()
{
    // A decoding still under way must not report to a dialog that is gone.
    m_previewRequest = -1;
    m_previewPool.waitForDone();
    if (m_catalogue)
        m_catalogue->DeleteSnapshotFiles();
}

void DuplicateResultsDialog::buildToolBar()
{
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_modeBar->setObjectName(QStringLiteral("ToolBarModes"));
    m_modeBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QToolBar *bar = m_toolBar;
    const auto add = [&bar](const char *name, const QString &caption, const QString &tip) {
        QAction *action = bar->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(tip);
        action->setStatusTip(tip);
        return action;
    };
    connect(add("ToolButton1", tr("Check All"), tr("Checks all files in list")), &QAction::triggered, this,
            [this] { m_model->setEachChecked([](int) { return true; }); });
    m_checkCurrent = add("ToolButton2", tr("Check Current"), tr("Check/Uncheck currently selected file"));
    m_checkCurrent->setCheckable(true);
    connect(m_checkCurrent, &QAction::triggered, this, [this] {
        const QModelIndexList selected = m_list->selectionModel()->selectedRows();
        if (selected.isEmpty()) {
            m_checkCurrent->setChecked(false);
            return;
        }
        const int row = selected.first().row();
        m_model->setChecked(row, !m_model->isChecked(row));
        m_checkCurrent->setChecked(m_model->isChecked(row));
    });
    add("ToolButton3", tr("Check First"), tr("Checks first files in every group of duplicates"))
        ->setEnabled(false);
    add("ToolButton4", tr("Check Second"), tr("Checks second files in every group of duplicates"))
        ->setEnabled(false);
    connect(add("ToolButton5", tr("Uncheck All"), tr("Unchecks all files in list")), &QAction::triggered,
            this, [this] { m_model->setEachChecked([](int) { return false; }); });
    connect(
        add("ToolButtonInvert", tr("Invert Checks"), tr("Checks unchecked files and unchecks checked ones")),
        &QAction::triggered, this,
        [this] { m_model->setEachChecked([this](int row) { return !m_model->isChecked(row); }); });
    // Text buttons need more room than pictures: the modes take a row of their own.
    bar = m_modeBar;

    auto *modes = new QActionGroup(this);
    modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    struct ModeButton
    {
        const char *name;
        QString caption;
        QString tip;
        Mode mode;
    };
    const ModeButton buttons[] = {
        {"ToolButton6", tr("Delete Checked"),
         tr("If this button pressed, all checked files in list will be deleted"), Mode::Delete},
        {"ToolButton7", tr("Move Checked"),
         tr("If this button pressed, all checked files in list will be moved to specified folder"),
         Mode::Move},
        {"ToolButton8", tr("Copy Checked"),
         tr("If this button pressed, all checked files in list will be copied to specified folder"),
         Mode::Copy},
    };
    for (const ModeButton &button : buttons) {
        QAction *action = add(button.name, button.caption, button.tip);
        action->setCheckable(true);
        action->setChecked(button.mode == Mode::Delete);
        modes->addAction(action);
        const Mode mode = button.mode;
        connect(action, &QAction::triggered, this, [this, action, mode] { setMode(mode, action); });
    }

    m_strength->setObjectName(QStringLiteral("ComboBoxStrength"));
    m_strength->setAccessibleName(tr("Check at least"));
    m_strength->setToolTip(tr("Duplicates less sure than this start unchecked"));
    for (const MatchStrength strength :
         {MatchStrength::SizeCrc32, MatchStrength::Md5, MatchStrength::Identical})
        m_strength->addItem(MatchStrengthName(strength), int(strength));
    connect(m_strength, &QComboBox::currentIndexChanged, this, [this] {
        m_model->applyStartChecks(m_settings.autoCheck, MatchStrength(m_strength->currentData().toInt()));
    });
}

void DuplicateResultsDialog::setMode(Mode mode, QAction *button)
{
    if (!button->isChecked()) {
        m_mode = Mode::None;
        return;
    }
    m_mode = mode;
    m_buttonPro->setText(mode == Mode::Delete ? tr("&Delete...")
                         : mode == Mode::Move ? tr("&Move to...")
                                              : tr("&Copy to..."));
}

int DuplicateResultsDialog::loadRows(std::optional<DuplicateResultsModel::Loaded> rows)
{
    m_catalogue = std::make_unique<Catalogue>(m_settings.databasePath);
    if (!rows) {
        DuplicateQuery query(*m_catalogue);
        rows = DuplicateResultsModel::read(query);
    }
    m_model->setRows(std::move(*rows), m_settings.autoCheck,
                     MatchStrength(m_strength->currentData().toInt()));
    m_previewSwitch->setChecked(m_settings.preview);
    m_previewPanel->setBackgroundRole(m_settings.preview ? QPalette::Base : QPalette::Button);
    const int found = m_model->rowCount();
    QString text =
        tr("In folder were found %1 duplicate files. Check files that you want to delete/move/copy")
            .arg(found);
    if (m_check.differing > 0)
        text +=
            tr("\n%1 files had the size and CRC32 of a catalogued file but were found to differ; they are "
               "not listed.")
                .arg(m_check.differing);
    if (m_check.withinFolder > 0)
        text += tr("\n%1 files have twins only inside this folder; they start unchecked.")
                    .arg(m_check.withinFolder);
    if (m_check.gone > 0)
        text += QLatin1Char('\n') + tr("%1 catalogued copies are no longer on their volume").arg(m_check.gone);
    m_heading->setText(text);
    return found;
}

void DuplicateResultsDialog::status(const QString &text) const
{
    if (m_status)
        m_status(text);
}

void DuplicateResultsDialog::showSelectedRow()
{
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        m_checkCurrent->setChecked(false);
        m_memo->clear();
        clearPreview();
        return;
    }
    const int row = selected.first().row();
    m_checkCurrent->setChecked(m_model->isChecked(row));
    m_memo->setPlainText(m_model->description(row));
    static const FileMask pictures(QStringLiteral("*.jp*"));
    const QString path = m_model->localPath(row);
    if (m_previewSwitch->isChecked() && pictures.matches(m_model->localName(row)) && QFileInfo::exists(path))
        requestPreview(path);
}

void DuplicateResultsDialog::requestPreview(const QString &path)
{
    const int request = ++m_previewRequest;
    const QSize box = m_preview->contentsRect().size().expandedTo(QSize(16, 16));
    m_previewPool.start([this, request, path, box] {
        QImageReader reader(path, "jpeg");
        QImage picture = reader.read();
        const bool decoded = !picture.isNull();
        if (decoded && (picture.width() > box.width() || picture.height() > box.height()))
            picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (m_previewRequest != request)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, request, decoded, picture] {
                if (m_previewRequest != request)
                    return;
                clearPreview();
                if (decoded)
                    m_preview->setPixmap(QPixmap::fromImage(picture));
                else
                    status(tr("Error in file"));
                emit previewSettled();
            },
            Qt::QueuedConnection);
    });
}

void DuplicateResultsDialog::clearPreview()
{
    m_preview->clear();
}

void DuplicateResultsDialog::launchFile()
{
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    if (current.isValid())
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_model->localPath(current.row())));
}

bool DuplicateResultsDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (text == QLatin1String("+") || text == QLatin1String("-")) {
            checkByMask(text == QLatin1String("+"));
            return true;
        }
    }
    if (watched == m_preview && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        launchFile();
    return QDialog::eventFilter(watched, event);
}

void DuplicateResultsDialog::checkByMask(bool check)
{
    if (SelectMask(this, check, m_settings.mask) != QDialog::Accepted)
        return;
    std::optional<FileMask> mask;
    // "*.*" takes every name, with a dot or without, as it always has here.
    if (m_settings.mask != QLatin1String("*.*")) {
        try {
            mask.emplace(m_settings.mask);
        } catch (const Error &e) {
            QMessageBox box(QMessageBox::Warning, tr("Check"), e.message(), QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("MaskError"));
            box.exec();
            return;
        }
    }
    m_model->setEachChecked([&](int row) -> std::optional<bool> {
        if (m_model->isChecked(row) == check || (mask && !mask->matches(m_model->localName(row))))
            return std::nullopt;
        return check;
    });
}

void DuplicateResultsDialog::applyToChecked()
{
    m_list->clearSelection();
    const std::vector<int> rows = m_model->checkedRows();
    if (rows.empty() || m_mode == Mode::None)
        return;
    const int n = int(rows.size());
    const FileAction action = m_mode == Mode::Delete ? FileAction::Trash
                              : m_mode == Mode::Move ? FileAction::Move
                                                     : FileAction::Copy;
    QString target;
    if (action != FileAction::Trash) {
        const QString title =
            (action == FileAction::Move ? tr("Move %1 checked files to :") : tr("Copy %1 checked files to :"))
                .arg(n);
        target = m_folder;
        if (!m_chooseFolder(this, target, title))
            return;
    }

    std::vector<ChosenDuplicate> chosen;
    for (const int row : rows)
        chosen.push_back(m_model->chosen(row));
    const DuplicateActionPlan plan = PlanDuplicateAction(action, chosen);
    std::vector<int> acted;
    for (const std::size_t index : plan.acted)
        acted.push_back(rows[index]);
    const QString kept = plan.kept.empty() ? QString() : KeptLastCopiesText(plan.kept.size());

    platform::SystemTrash systemTrash;
    FileActionJob job(action, plan.files, target, m_trash ? *m_trash : systemTrash);
    const FileActionSummary summary = job.summary();
    // Nothing to ask where nothing would be done.
    if (plan.files.isEmpty() || summary.alreadyThere == int(plan.files.size())) {
        QMessageBox box(QMessageBox::Information, windowTitle(),
                        plan.files.isEmpty() ? kept : tr("The checked files are already there."), QMessageBox::Ok,
                        this);
        box.setObjectName(QStringLiteral("NothingToDo"));
        box.exec();
        status(plan.files.isEmpty() ? kept : tr("Already there: nothing done"));
        return;
    }
    const QString amount =
        tr("%1 checked files (%2)").arg(plan.files.size()).arg(BytesText(qint64(plan.bytes)));
    QString question = action == FileAction::Trash  ? tr("Move %1 to the trash?").arg(amount)
                       : action == FileAction::Move ? tr("Move %1 to\n%2?").arg(amount, target)
                                                    : tr("Copy %1 to\n%2?").arg(amount, target);
    if (!kept.isEmpty())
        question += QLatin1Char('\n') + kept + QLatin1Char('.');
    if (summary.alreadyThere > 0)
        question += QLatin1Char('\n') + tr("%1 of them are already there and stay as they are.").arg(summary.alreadyThere);
    QMessageBox confirm(QMessageBox::Question, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                        this);
    confirm.setObjectName(QStringLiteral("ConfirmAction"));
    confirm.setDefaultButton(QMessageBox::No);
    if (confirm.exec() != QMessageBox::Yes)
        return;

    CheckedFileGuard guard(m_folder, plan.checked,
                           action == FileAction::Trash ? CheckedFileGuard::Twins::MustStay
                                                       : CheckedFileGuard::Twins::Ignored);
    job.setGuard(&guard);
    const QString title = action == FileAction::Trash  ? tr("Moving to the trash")
                          : action == FileAction::Move ? tr("Moving")
                                                       : tr("Copying");
    applyReport(acted, action, target, RunFileAction(this, job, title), kept);
}

void DuplicateResultsDialog::applyReport(const std::vector<int> &rows, FileAction action,
                                         const QString &target, const FileActionReport &report,
                                         const QString &kept)
{
    std::vector<int> handled;
    QStringList problems;
    for (std::size_t i = 0; i < report.files.size() && i < rows.size(); ++i) {
        const FileResult &file = report.files[i];
        switch (file.outcome) {
        case FileOutcome::Done:
            if (action == FileAction::Copy)
                m_model->markRow(rows[i], DuplicateResultsModel::RowState::Copied,
                                 tr("copied to %1").arg(file.target.isEmpty() ? target : file.target));
            else
                handled.push_back(rows[i]);
            break;
        case FileOutcome::Changed:
            m_model->markRow(rows[i], DuplicateResultsModel::RowState::Changed,
                             tr("changed since the check, left alone"));
            problems << file.error;
            break;
        case FileOutcome::Failed:
            problems << file.error;
            break;
        case FileOutcome::Skipped:
        case FileOutcome::NotHandled:
        case FileOutcome::AlreadyThere:
            break;
        }
    }
    m_model->dropRows(handled);
    // A job that broke off as a whole says why once, above what it left of each file.
    if (!report.failure.isEmpty())
        problems.prepend(report.failure);

    const QString verb = action == FileAction::Trash  ? tr("Moved to the trash")
                         : action == FileAction::Move ? tr("Moved")
                                                      : tr("Copied");
    QString summary =
        tr("%1: %2 of %3 files").arg(verb).arg(report.count(FileOutcome::Done)).arg(rows.size());
    if (const int skipped = report.count(FileOutcome::Skipped))
        summary += tr(", %1 skipped").arg(skipped);
    if (const int there = report.count(FileOutcome::AlreadyThere))
        summary += tr(", %1 already there").arg(there);
    if (const int changed = report.count(FileOutcome::Changed))
        summary += tr(", %1 changed since the check").arg(changed);
    if (const int failed = report.count(FileOutcome::Failed))
        summary += tr(", %1 failed").arg(failed);
    if (const int left = report.count(FileOutcome::NotHandled))
        summary += tr(", %1 not handled").arg(left);
    if (!kept.isEmpty())
        summary += QStringLiteral("; ") + kept;
    status(summary);
    if (!problems.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        summary + tr(". These files were left where they are:"), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ActionFailures"));
        box.setDetailedText(problems.join(QLatin1Char('\n')));
        box.setInformativeText(problems.mid(0, 10).join(QLatin1Char('\n')));
        box.exec();
    }
}

int ShowResultsList(Settings &settings, const QString &folder, const DuplicateCheckResult &check,
                    QWidget *owner, StatusSink status,
                    const std::function<void(DuplicateResultsDialog &)> &prepare,
                    std::optional<DuplicateResultsModel::Loaded> rows)
{
    DuplicateResultsDialog dialog(settings, folder, check, owner);
    dialog.setStatusSink(std::move(status));
    if (dialog.loadRows(std::move(rows)) == 0) {
        QMessageBox box(QMessageBox::NoIcon, QObject::tr("No duplicates"),
                        QObject::tr("Duplicates was not found in folder ") + folder, QMessageBox::Ok, owner);
        box.setObjectName(QStringLiteral("NoDuplicates"));
        box.exec();
        return QDialog::Rejected;
    }
    if (prepare)
        prepare(dialog);
    return dialog.exec();
}

} // namespace cdk::ui
