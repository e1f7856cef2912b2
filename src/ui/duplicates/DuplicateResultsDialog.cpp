/*
 * Shows the outcome of a duplicate check of one folder in a dialog with two tabs: files with twins
 * in the catalogue, and files with none. loadRows must run before exec: it opens the catalogue,
 * fills both DuplicateResultsModel objects, the whole-folder tree and the heading. Checks live in
 * the models, and the whole-folder tree only mirrors them; m_showingChecks keeps the tree's own
 * check changes from being fed back. An action on checked files goes through runAction, which
 * plans it, asks for confirmation, sets a guard and puts it on record before RunFileAction runs
 * it. applyReport then marks or drops rows by each file's outcome. Picture previews decode on a
 * one-thread pool, and a request counter discards any result that a later selection has overtaken.
 */
#include "ui/duplicates/DuplicateResultsDialog.h"

#include "core/Error.h"
#include "core/FileMask.h"
#include "core/Settings.h"
#include "duplicates/CheckedFileGuard.h"
#include "duplicates/DuplicateActionPlan.h"
#include "duplicates/DuplicateList.h"
#include "duplicates/JournalRecorder.h"
#include "platform/Trash.h"
#include "store/Catalogue.h"
#include "ui/duplicates/DuplicateResultsModel.h"
#include "ui/duplicates/FileActionRunner.h"
#include "ui/duplicates/MaskDialog.h"
#include "ui/common/HelpPage.h"
#include "ui/pictures/SimilarPreview.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace cdk::ui {

namespace {

// Gives the full count with the locale's digit grouping. For example, 1234567 becomes "1,234,567
// bytes" in an English locale.
QString BytesText(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(QLocale().toString(bytes));
}

// Returns the chosen path, or an empty string when the dialog is cancelled. The format is not
// returned: saveList picks it later from the file's suffix.
QString ChooseListFile(QWidget *owner)
{
    const QString csv = DuplicateResultsDialog::tr("CSV files (*.csv)");
    const QString json = DuplicateResultsDialog::tr("JSON files (*.json)");
    QFileDialog dialog(owner, DuplicateResultsDialog::tr("Save list"), QDir::homePath());
    dialog.setObjectName(QStringLiteral("SaveListDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({csv, json});
    // A name typed without an extension gets ".csv" while the CSV filter is selected.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(QStringLiteral("duplicates.csv"));
    // The suffix follows the chosen type, which decides the format.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, json](const QString &filter) {
        dialog.setDefaultSuffix(filter == json ? QStringLiteral("json") : QStringLiteral("csv"));
    });
    // Empty on cancel, and also when an accepted dialog returns no file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

} // namespace

// Builds every widget and connection; the rows arrive later, through loadRows. The folder chooser,
// the list-file chooser and the document opener are held as members rather than called directly,
// so every use below goes through them.
DuplicateResultsDialog::DuplicateResultsDialog(Settings &settings, const QString &folder,
                                               const DuplicateCheckResult &check, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_folder(folder), m_check(check),
      m_model(new DuplicateResultsModel(this)), m_missing(new DuplicateResultsModel(this)),
      m_list(new QTableView(this)), m_missingList(new QTableView(this)), m_unreadable(new QListWidget(this)),
      m_unreadableLine(new QLabel(this)), m_missingLine(new QLabel(this)), m_tabs(new QTabWidget(this)),
      m_wholeFolders(new QTreeWidget(this)),
      m_heading(new QLabel(this)),
      m_previewPanel(new QFrame(this)), m_preview(new QLabel(m_previewPanel)),
      m_similarPreview(new SimilarPreview(m_previewPanel)),
      m_previewSwitch(new QCheckBox(tr("Preview"), this)), m_memo(new QPlainTextEdit(this)),
      m_toolBar(new QToolBar(tr("Auto selection toolbar"), this)),
      m_modeBar(new QToolBar(tr("Action"), this)), m_strength(new QComboBox(this)),
      m_splitter(new QSplitter(Qt::Horizontal, this)), m_checkedLine(new QLabel(this)),
      m_buttonPro(new QPushButton(tr("Delete..."), this)), m_popup(new QMenu(this)),
      m_chooseFolder(&BrowseFolder), m_chooseListFile(&ChooseListFile),
      m_opener(std::make_unique<DesktopDocumentOpener>())
{
    setObjectName(QStringLiteral("TFormResultsList"));
    setWindowTitle(folder + tr(" - Search results"));
    // Unlike a plain dialog, this one can be maximised; done() then saves the normal size rather
    // than the maximised one.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setMinimumSize(426, 506);
    // With a single thread, previews decode one at a time, in the order they were requested.
    m_previewPool.setMaxThreadCount(1);

    // Heading.
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setAutoFillBackground(true);
    // The heading panel stays white with black text whatever the desktop palette is.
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
    // The heading label is created with the dialog as parent in the initialiser list and moved
    // into the panel here. The combo box below is moved the same way.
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
    setUpList(m_list, m_model);
    // The model is given the palette's highlight colour to use in its own data.
    m_model->setHighlight(palette().color(QPalette::Highlight));
    QHeaderView *header = m_list->horizontalHeader();
    // How sure a duplicate is decides what to do with it, and what was done to it is its state: both
    // stay in view beside the size, before the paths that may be cut.
    header->moveSection(header->visualIndex(DuplicateResultsModel::Match), 2);
    header->moveSection(header->visualIndex(DuplicateResultsModel::State), 3);
    // Only widths the user drags are remembered. fitColumns sets m_fitting while it resizes, so
    // its own resizes never land in m_userWidths. A width of 0 there means "not sized by the
    // user".
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!m_fitting)
            m_userWidths[std::size_t(column)] = width;
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // A resize of the viewport reaches eventFilter, which refits the columns to the new width.
    m_list->viewport()->installEventFilter(this);

    QAction *launch = m_popup->addAction(tr("&Launch file"));
    launch->setObjectName(QStringLiteral("Launchfile1"));
    connect(launch, &QAction::triggered, this, &DuplicateResultsDialog::launchFile);
    // The position comes in viewport coordinates and is mapped to the screen for the popup.
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_popup->popup(m_list->viewport()->mapToGlobal(at)); });

    m_checkedLine->setObjectName(QStringLiteral("LabelChecked"));
    // The line under the list is rewritten on every change of checks, so it always shows the
    // model's count and total size.
    connect(m_model, &DuplicateResultsModel::checksChanged, this, &DuplicateResultsDialog::showCheckedLine);

    // Preview and memo.
    m_previewPanel->setObjectName(QStringLiteral("PanelPre"));
    m_previewPanel->setFrameShape(QFrame::Panel);
    m_previewPanel->setFrameShadow(QFrame::Sunken);
    // Fixed height: a new picture never shifts the memo below it.
    m_previewPanel->setFixedHeight(159);
    m_previewPanel->setAutoFillBackground(true);
    m_preview->setObjectName(QStringLiteral("ImagePreview"));
    m_preview->setAccessibleName(tr("Picture preview"));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setMinimumSize(16, 16);
    // Ignored size policy: a large pixmap cannot make the label, and so the panel, grow.
    m_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_preview->setContextMenuPolicy(Qt::CustomContextMenu);
    // eventFilter sees a left-button release here and opens the selected file.
    m_preview->installEventFilter(this);
    connect(m_preview, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_popup->popup(m_preview->mapToGlobal(at)); });
    auto *previewLayout = new QVBoxLayout(m_previewPanel);
    previewLayout->setContentsMargins(2, 2, 2, 2);
    previewLayout->addWidget(m_preview);
    previewLayout->addWidget(m_similarPreview);
    m_similarPreview->hide();
    // A picture SimilarPreview cannot show is reported on the status line only, with no message
    // box.
    connect(m_similarPreview, &SimilarPreview::pictureFailed, this, [this](const QString &reason) { status(reason); });
    connect(m_similarPreview, &SimilarPreview::pairSettled, this, &DuplicateResultsDialog::previewSettled);
    m_previewSwitch->setObjectName(QStringLiteral("CheckBoxPreview"));
    // Stores the choice in Settings and switches the panel's background role. Turning it off also
    // drops the pictures now shown, while turning it on shows nothing until the next selection.
    connect(m_previewSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.preview = on;
        m_previewPanel->setBackgroundRole(on ? QPalette::Base : QPalette::Button);
        if (!on)
            clearPreview();
    });
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setAccessibleName(tr("Selected duplicate"));
    m_memo->setReadOnly(true);
    auto *side = new QWidget(m_splitter);
    side->setMinimumWidth(120);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(m_previewPanel);
    sideLayout->addWidget(m_previewSwitch);
    sideLayout->addWidget(m_memo, 1);

    auto *listSide = new QWidget(m_splitter);
    auto *listLayout = new QVBoxLayout(listSide);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_wholeFolders->setObjectName(QStringLiteral("TreeWholeFolders"));
    m_wholeFolders->setAccessibleName(tr("Folders whose every file is a duplicate"));
    m_wholeFolders->setHeaderLabels({tr("Whole folders"), tr("Match")});
    m_wholeFolders->setRootIsDecorated(true);
    m_wholeFolders->setUniformRowHeights(true);
    m_wholeFolders->setTextElideMode(Qt::ElideMiddle);
    // The folder column takes every spare pixel and the match column just fits its text.
    m_wholeFolders->header()->setStretchLastSection(false);
    m_wholeFolders->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_wholeFolders->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Stays hidden until fillWholeFolders finds at least one whole folder.
    m_wholeFolders->hide();
    // Children are created only on the first expansion; see fillWholeFolderFiles.
    connect(m_wholeFolders, &QTreeWidget::itemExpanded, this, &DuplicateResultsDialog::fillWholeFolderFiles);
    connect(m_wholeFolders, &QTreeWidget::itemChanged, this, &DuplicateResultsDialog::wholeFolderItemChanged);
    // The tree follows check changes made anywhere else, such as Check All, masks or Space.
    connect(m_model, &DuplicateResultsModel::checksChanged, this, &DuplicateResultsDialog::showWholeFolderChecks);
    listLayout->addWidget(m_wholeFolders);
    listLayout->addWidget(m_list, 1);
    listLayout->addWidget(m_checkedLine);
    m_splitter->setObjectName(QStringLiteral("SplitterResults"));
    m_splitter->addWidget(listSide);
    m_splitter->addWidget(side);
    // When the window is resized, the extra width goes to the list side and the preview side keeps
    // its size.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setChildrenCollapsible(false);

    buildToolBar();

    // Bottom row. No button is the default: Enter must never start an action on every checked file.
    auto *help = new QPushButton(tr("&Help"), this);
    help->setObjectName(QStringLiteral("BitBtnHelp"));
    help->setAutoDefault(false);
    connect(help, &QPushButton::clicked, this, &DuplicateResultsDialog::openHelp);
    m_saveList = new QPushButton(tr("&Save list..."), this);
    m_saveList->setObjectName(QStringLiteral("ButtonSaveList"));
    m_saveList->setToolTip(tr("Saves the listed files, with their twins, as CSV or JSON"));
    m_saveList->setAutoDefault(false);
    connect(m_saveList, &QPushButton::clicked, this, &DuplicateResultsDialog::saveList);
    m_buttonPro->setObjectName(QStringLiteral("ButtonPro"));
    m_buttonPro->setAutoDefault(false);
    m_buttonPro->setMinimumWidth(120);
    connect(m_buttonPro, &QPushButton::clicked, this, &DuplicateResultsDialog::applyToChecked);
    auto *close = new QPushButton(tr("&Close"), this);
    close->setObjectName(QStringLiteral("ButtonCancel"));
    close->setAutoDefault(false);
    // Close rejects the dialog, which goes through done(), so the layout is saved on this path as
    // on Esc.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(help);
    bottom->addWidget(m_saveList);
    bottom->addStretch(1);
    bottom->addWidget(m_buttonPro);
    bottom->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(panel);
    auto *duplicatesTab = new QWidget(m_tabs);
    duplicatesTab->setObjectName(QStringLiteral("DuplicatesTab"));
    auto *duplicates = new QVBoxLayout(duplicatesTab);
    duplicates->setContentsMargins(0, 0, 0, 0);
    duplicates->addWidget(m_splitter, 1);
    duplicates->addWidget(m_toolBar);
    duplicates->addWidget(m_modeBar);
    m_tabs->setObjectName(QStringLiteral("ResultsTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->addTab(duplicatesTab, tr("&Duplicates"));
    // Added second, so it is tab index 1; onMissingTab, showMissingFiles and the tab captions all
    // rely on that index.
    m_tabs->addTab(buildMissingTab(), tr("&Not in the catalogue"));
    // The action button and its modes belong to the duplicates.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        m_buttonPro->setVisible(!onMissingTab());
        m_saveList->setToolTip(onMissingTab() ? tr("Saves the files not in the catalogue as CSV or JSON")
                                              : tr("Saves the listed files, with their twins, as CSV or JSON"));
    });
    auto *body = new QVBoxLayout;
    body->setContentsMargins(6, 0, 6, 0);
    body->addWidget(m_tabs, 1);
    body->addLayout(bottom);
    layout->addLayout(body, 1);

    // The selection drives the memo, the preview and the Check Current button.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DuplicateResultsDialog::showSelectedRow);
    // Keeps Check Current in step when the selected row's check changes by other means, such as a
    // mask or Invert. If this changes the action's state, its toggled signal calls
    // toggleCurrentRow with the value the model already holds.
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] {
        if (const int row = selectedRow(); row >= 0)
            m_checkCurrent->setChecked(m_model->isChecked(row));
    });
    // The saved user widths are loaded here, before loadRows first measures and fits the columns.
    restoreLayout();
    m_list->setFocus();
}

// Gives both lists the same behaviour: whole-row single selection, no editing, fixed row height,
// and header clicks that sort the model. Key presses on the view itself are routed to eventFilter.
void DuplicateResultsDialog::setUpList(QTableView *list, DuplicateResultsModel *model)
{
    list->setModel(model);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Single selection is what lets selectedRow take the first selected row as the only one.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->setWordWrap(false);
    // A path keeps its beginning and its end, where the names are; the tooltip has it whole.
    list->setTextElideMode(Qt::ElideMiddle);
    list->verticalHeader()->hide();
    // Fixed row heights keep a list of a hundred thousand rows as quick as a short one.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is the font's line height plus 6 pixels.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    QHeaderView *header = list->horizontalHeader();
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(24);
    // Sorting is done by the model itself, through its sortByColumn slot, and not by a proxy.
    connect(header, &QHeaderView::sectionClicked, model, &DuplicateResultsModel::sortByColumn);
    list->installEventFilter(this);
}

QWidget *DuplicateResultsDialog::buildMissingTab()
{
    auto *tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("NotInCatalogueTab"));
    m_missingList->setParent(tab);
    m_missingList->setObjectName(QStringLiteral("ListViewMissing"));
    m_missingList->setAccessibleName(tr("Files not in the catalogue"));
    setUpList(m_missingList, m_missing);
    // No twin, so no volume, twin or match to show.
    for (const int column : {DuplicateResultsModel::Volume, DuplicateResultsModel::DbName, DuplicateResultsModel::Match})
        m_missingList->hideColumn(column);
    QHeaderView *header = m_missingList->horizontalHeader();
    // With no twin to show, the local path takes the spare width and the file name starts at 200
    // pixels.
    header->setSectionResizeMode(DuplicateResultsModel::LocalPath, QHeaderView::Stretch);
    header->resizeSection(DuplicateResultsModel::FileName, 200);
    header->moveSection(header->visualIndex(DuplicateResultsModel::State), 2);
    m_missingLine->setParent(tab);
    m_missingLine->setObjectName(QStringLiteral("LabelMissingChecked"));
    // The missing tab has its own line with the same count and size text as the duplicates line,
    // fed from its own model.
    connect(m_missing, &DuplicateResultsModel::checksChanged, this, [this] {
        m_missingLine->setText(tr("%1 checked, %2")
                                   .arg(m_missing->checkedCount())
                                   .arg(QLocale().formattedDataSize(m_missing->checkedBytes(), 1)));
    });

    // A file that could not be read may hold anything: it is neither missing nor archived.
    m_unreadableLine->setParent(tab);
    m_unreadableLine->setObjectName(QStringLiteral("LabelUnreadable"));
    m_unreadableLine->setWordWrap(true);
    m_unreadable->setParent(tab);
    m_unreadable->setObjectName(QStringLiteral("ListUnreadable"));
    m_unreadable->setAccessibleName(tr("Files that could not be read"));
    m_unreadable->setTextElideMode(Qt::ElideMiddle);
    // Tall enough for about six entries, each one font line plus 4 pixels; longer lists scroll.
    m_unreadable->setMaximumHeight(6 * (fontMetrics().height() + 4));
    m_unreadableLine->hide();
    m_unreadable->hide();

    auto *copy = new QPushButton(tr("C&opy to..."), tab);
    copy->setObjectName(QStringLiteral("ButtonCopyMissing"));
    copy->setToolTip(tr("Copies the checked files to a folder, keeping their folders below the checked one"));
    copy->setAutoDefault(false);
    // Both buttons go through archiveMissing, which keeps the files' folders below the checked
    // folder.
    connect(copy, &QPushButton::clicked, this, [this] { archiveMissing(FileAction::Copy); });
    auto *move = new QPushButton(tr("Mo&ve to..."), tab);
    move->setObjectName(QStringLiteral("ButtonMoveMissing"));
    move->setToolTip(tr("Moves the checked files to a folder, keeping their folders below the checked one"));
    move->setAutoDefault(false);
    connect(move, &QPushButton::clicked, this, [this] { archiveMissing(FileAction::Move); });
    auto *actions = new QHBoxLayout;
    actions->addWidget(m_missingLine, 1);
    actions->addWidget(copy);
    actions->addWidget(move);

    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_missingList, 1);
    layout->addLayout(actions);
    layout->addWidget(m_unreadableLine);
    layout->addWidget(m_unreadable);
    return tab;
}

// Rebuilds the tree from the model's whole folders. It is called from loadRows and again after an
// action removes rows. m_showingChecks is held while the items are built, so the itemChanged
// signals fired by setCheckState do not go back to the model.
void DuplicateResultsDialog::fillWholeFolders()
{
    m_showingChecks = true;
    m_wholeFolders->clear();
    for (int folder = 0; folder < m_model->wholeFolderCount(); ++folder) {
        const WholeFolder &whole = m_model->wholeFolder(folder);
        auto *item = new QTreeWidgetItem(m_wholeFolders, {whole.text(m_folder), MatchStrengthName(whole.match)});
        // The item keeps the folder's index in the model, which every later lookup of its rows
        // uses.
        item->setData(0, Qt::UserRole, folder);
        item->setToolTip(0, whole.path);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, m_model->wholeFolderCheckState(folder));
        // Its files are listed when it is opened.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        // A folder whose rows have all left the list is hidden, not dropped, and the remaining
        // items keep the indexes they were given.
        item->setHidden(m_model->wholeFolderRows(folder) == 0);
    }
    m_showingChecks = false;
    m_wholeFolders->setVisible(m_model->wholeFolderCount() > 0);
    // As high as its rows, up to five: the list below is what most of the room is for.
    const int rows = std::clamp(m_model->wholeFolderCount(), 1, 5);
    // The first item's real row height is used when there is one. It is never less than a font
    // line plus 4 pixels.
    const int row = m_wholeFolders->topLevelItemCount() > 0
                        ? m_wholeFolders->visualItemRect(m_wholeFolders->topLevelItem(0)).height()
                        : 0;
    // Height is the header, plus the rows, plus both frame edges and 2 spare pixels.
    m_wholeFolders->setFixedHeight(m_wholeFolders->header()->sizeHint().height() +
                                   rows * std::max(row, fontMetrics().height() + 4) + 2 * m_wholeFolders->frameWidth() + 2);
}

// Fills a folder's files once, on its first expansion. Expanding a file item, or a folder that
// already has children, does nothing.
void DuplicateResultsDialog::fillWholeFolderFiles(QTreeWidgetItem *item)
{
    if (item->parent() || item->childCount() > 0)
        return;
    m_showingChecks = true;
    const QDir checked(m_folder);
    for (const int row : m_model->rowsOfWholeFolder(item->data(0, Qt::UserRole).toInt())) {
        const QString path = m_model->localPath(row);
        // Shown relative to the checked folder, while the full path goes in the tooltip and in the
        // item data used to find its row again.
        auto *file = new QTreeWidgetItem(item, {checked.relativeFilePath(path), m_model->matchText(row)});
        file->setData(0, Qt::UserRole, path);
        file->setToolTip(0, path);
        file->setFlags(file->flags() | Qt::ItemIsUserCheckable);
        file->setCheckState(0, m_model->isChecked(row) ? Qt::Checked : Qt::Unchecked);
    }
    m_showingChecks = false;
}

// Brings every folder's check state, and the checks of files already listed under it, into line
// with the model. The guard stops this from running inside the tree's own change handling.
void DuplicateResultsDialog::showWholeFolderChecks()
{
    if (m_showingChecks)
        return;
    m_showingChecks = true;
    for (int i = 0; i < m_wholeFolders->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_wholeFolders->topLevelItem(i);
        const int folder = item->data(0, Qt::UserRole).toInt();
        item->setCheckState(0, m_model->wholeFolderCheckState(folder));
        if (item->childCount() == 0)
            continue;
        // Maps each row's path to its check, so each child is looked up by path instead of
        // searching the rows once per child.
        QHash<QString, bool> checked;
        for (const int row : m_model->rowsOfWholeFolder(folder))
            checked.insert(m_model->localPath(row), m_model->isChecked(row));
        for (int c = 0; c < item->childCount(); ++c) {
            QTreeWidgetItem *file = item->child(c);
            // A child whose path is no longer among the folder's rows is shown unchecked.
            file->setCheckState(0, checked.value(file->data(0, Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
        }
    }
    m_showingChecks = false;
}

// Forwards the user's click on a folder or file to the model. The model's checksChanged signal
// then brings the rest of the tree back into line through showWholeFolderChecks.
void DuplicateResultsDialog::wholeFolderItemChanged(QTreeWidgetItem *item)
{
    if (m_showingChecks)
        return;
    const bool checked = item->checkState(0) == Qt::Checked;
    if (!item->parent()) {
        // Checking the folder checks every file in it.
        m_model->setWholeFolderChecked(item->data(0, Qt::UserRole).toInt(), checked);
        return;
    }
    // A file item holds only its path, so the row is found by searching the folder's rows; a path
    // that is gone changes nothing.
    const QString path = item->data(0, Qt::UserRole).toString();
    for (const int row : m_model->rowsOfWholeFolder(item->parent()->data(0, Qt::UserRole).toInt())) {
        if (m_model->localPath(row) == path) {
            m_model->setChecked(row, checked);
            return;
        }
    }
}

bool DuplicateResultsDialog::onMissingTab() const
{
    return m_tabs->currentIndex() == 1;
}

// Save list and the mask keys work on whichever tab is in front.
DuplicateResultsModel *DuplicateResultsDialog::shownModel() const
{
    return onMissingTab() ? m_missing : m_model;
}

// Used by ShowResultsList when the user asks to see the missing files instead of an empty
// duplicates list.
void DuplicateResultsDialog::showMissingFiles()
{
    m_tabs->setCurrentIndex(1);
    m_missingList->setFocus();
}

DuplicateResultsDialog::~DuplicateResultsDialog()
{
    // A decoding still under way must not report to a dialog that is gone.
    m_previewRequest = -1;
    // Blocks until any decoding already running has finished, so no task outlives the dialog it
    // captured.
    m_previewPool.waitForDone();
    // The catalogue exists only once loadRows has run.
    if (m_catalogue)
        m_catalogue->DeleteSnapshotFiles();
}

// Builds the check buttons on one bar and the three mode buttons on the other. `add` captures
// `bar` by reference, so it always adds to whichever bar the variable holds at the time;
// reassigning it moves later buttons to the mode bar.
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
    m_checkAll = add("ToolButton1", tr("Check All"), tr("Checks all files in list"));
    connect(m_checkAll, &QAction::triggered, this,
            [this] { m_model->setEachChecked([](int) { return true; }); });
    m_checkCurrent = add("ToolButton2", tr("Check Current"), tr("Check/Uncheck currently selected file"));
    // Checkable, so the button can show whether the selected row is checked.
    m_checkCurrent->setCheckable(true);
    // toggled, not triggered: a press by assistive technology or setChecked from code toggles too.
    connect(m_checkCurrent, &QAction::toggled, this, &DuplicateResultsDialog::toggleCurrentRow);
    // Shown but disabled: nothing in this dialog triggers them.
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

    m_modes = new QActionGroup(this);
    // ExclusiveOptional: at most one mode is pressed, and pressing the pressed one releases it,
    // which leaves Mode::None.
    m_modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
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
        // Delete starts pressed, matching the "Delete..." caption the action button is created
        // with.
        action->setChecked(button.mode == Mode::Delete);
        // The mode is kept as an int in the action's data and read back by followModeButtons.
        action->setData(int(button.mode));
        m_modes->addAction(action);
        // The mode is what the buttons show, whoever pressed them.
        connect(action, &QAction::toggled, this, &DuplicateResultsDialog::followModeButtons);
    }

    m_strength->setObjectName(QStringLiteral("ComboBoxStrength"));
    m_strength->setAccessibleName(tr("Check at least"));
    m_strength->setToolTip(tr("Duplicates less sure than this start unchecked"));
    // Added weakest first, each with its MatchStrength as item data. Index 0 is therefore the
    // weakest.
    for (const MatchStrength strength :
         {MatchStrength::SizeCrc32, MatchStrength::Md5, MatchStrength::Identical})
        m_strength->addItem(MatchStrengthName(strength), int(strength));
    // A name the program does not know counts as the weakest.
    m_strength->setCurrentIndex(std::max(0, m_strength->findText(m_settings.checkAtLeast)));
    // Stores the name in Settings and reapplies the start checks with the new threshold.
    connect(m_strength, &QComboBox::currentIndexChanged, this, [this] {
        m_settings.checkAtLeast = m_strength->currentText();
        m_model->applyStartChecks(m_settings.autoCheck, MatchStrength(m_strength->currentData().toInt()));
    });
}

// Runs for every toggle, including the release of the old button when another is pressed. Scanning
// for the pressed button gives the final state whatever order those signals came in.
void DuplicateResultsDialog::followModeButtons()
{
    const QList<QAction *> buttons = m_modes->actions();
    const auto pressed =
        std::find_if(buttons.begin(), buttons.end(), [](QAction *a) { return a->isChecked(); });
    // A released button leaves no mode and the caption as it was.
    if (pressed == buttons.end()) {
        m_mode = Mode::None;
        return;
    }
    m_mode = Mode((*pressed)->data().toInt());
    // The button caption follows the mode: "Delete...", "Move to..." or "Copy to...".
    m_buttonPro->setText(m_mode == Mode::Delete ? tr("&Delete...")
                         : m_mode == Mode::Move ? tr("&Move to...")
                                                : tr("&Copy to..."));
}

// Returns -1 when nothing is selected; single selection means at most one row.
int DuplicateResultsDialog::selectedRow() const
{
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// With a selected row, the button's new state becomes that row's check.
void DuplicateResultsDialog::toggleCurrentRow(bool checked)
{
    const int row = selectedRow();
    if (row < 0) {
        // With no row there is nothing to check: the button stays released.
        if (checked)
            m_checkCurrent->setChecked(false);
        return;
    }
    m_model->setChecked(row, checked);
}

void DuplicateResultsDialog::showCheckedLine()
{
    m_checkedLine->setText(tr("%1 checked, %2")
                               .arg(m_model->checkedCount())
                               .arg(QLocale().formattedDataSize(m_model->checkedBytes(), 1)));
}

// Records each column's natural width: the widest of its header hint and a sample of its cells,
// plus 6 pixels. Example: with 1000 rows, sample i maps to row i*999/199, running from row 0 to
// row 999. With one row, that row alone is used; with no rows, only the header hint counts.
void DuplicateResultsDialog::measureColumns()
{
    // A sample spread over the whole list: measuring every row of a hundred thousand would take seconds.
    constexpr int kSample = 200;
    const int rows = m_model->rowCount();
    const int sample = std::min(rows, kSample);
    QHeaderView *header = m_list->horizontalHeader();
    for (int column = 0; column < DuplicateResultsModel::ColumnCount; ++column) {
        int width = header->sectionSizeHint(column);
        for (int i = 0; i < sample; ++i) {
            const int row = sample < 2 ? i : int(qint64(i) * (rows - 1) / (sample - 1));
            width = std::max(width, m_list->sizeHintForIndex(m_model->index(row, column)).width());
        }
        // The grid line and a little air.
        m_naturalWidths[std::size_t(column)] = width + 6;
    }
}

// Shares the viewport width between the columns. Name, size, match and state keep their width, and
// the two paths and the volume take what is left. Columns the user has sized keep that width
// exactly.
void DuplicateResultsDialog::fitColumns()
{
    using Model = DuplicateResultsModel;
    const int room = m_list->viewport()->width();
    // Before the view has been laid out, nothing is resized.
    if (room <= 0)
        return;
    // The name, size and match are what a decision needs: they keep their width (a long name is cut
    // first, to a readable width). The paths and the volume share the rest; a wider window goes to
    // the paths. Columns the user sized keep their width.
    constexpr int kLeastName = 120;
    // A column flexes only if it is a path or the volume and the user has not sized it.
    const auto flexible = [this](int c) {
        return (c == Model::LocalPath || c == Model::DbName || c == Model::Volume) &&
               m_userWidths[std::size_t(c)] == 0;
    };
    QHeaderView *header = m_list->horizontalHeader();
    std::array<int, Model::ColumnCount> widths{};
    std::array<int, Model::ColumnCount> least{};
    int others = 0;
    int need = 0;
    int leastNeed = 0;
    for (int c = 0; c < Model::ColumnCount; ++c) {
        const std::size_t i = std::size_t(c);
        // A user width, when there is one, wins over the measured one.
        widths[i] = m_userWidths[i] > 0 ? m_userWidths[i] : m_naturalWidths[i];
        if (flexible(c)) {
            // Never narrower than the column's caption.
            least[i] = std::min(widths[i], header->sectionSizeHint(c));
            need += widths[i];
            leastNeed += least[i];
        } else {
            others += widths[i];
        }
    }
    int &name = widths[Model::FileName];
    // `over` is how far the fixed columns plus the flexible ones at their least overflow the room.
    const int over = others + leastNeed - room;
    if (m_userWidths[Model::FileName] == 0 && over > 0) {
        // Example: with room 600, fixed columns 500 (name 200) and flexible minimums 170, `over`
        // is 70. The name is cut to max(120, 130) = 130, and the fixed total drops to 430. The
        // name is never cut below 120, or below its own width if that is smaller.
        const int cut = std::max(std::min(kLeastName, name), name - over);
        others -= name - cut;
        name = cut;
    }
    const int left = room - others;
    const int freePaths = int(flexible(Model::LocalPath)) + int(flexible(Model::DbName));
    for (int c = 0; c < Model::ColumnCount; ++c) {
        if (!flexible(c))
            continue;
        int &width = widths[std::size_t(c)];
        // Example of a shortfall: `left` 300 against `need` 680 scales a 300-pixel path to 132,
        // and an 80-pixel volume to 35, which is lifted back to its minimum of 50.
        if (left < need)
            width = std::max(least[std::size_t(c)], int(qint64(left) * width / std::max(1, need)));
        else if (c != Model::Volume || freePaths == 0)
            width += (left - need) / std::max(1, c == Model::Volume ? 1 : freePaths);
    }
    // Marks these resizes as the program's own, so the sectionResized handler does not record
    // them.
    m_fitting = true;
    for (int c = 0; c < Model::ColumnCount; ++c)
        header->resizeSection(c, widths[std::size_t(c)]);
    m_fitting = false;
}

// Restores what done() saved. The column widths are a comma list, one per column: negative values
// count as 0 (not user-sized) and missing ones stay 0. The size is bounded by the screen and
// raised to the minimum size.
void DuplicateResultsDialog::restoreLayout()
{
    const QStringList columns = m_settings.resultsColumns.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int c = 0; c < DuplicateResultsModel::ColumnCount && c < columns.size(); ++c)
        m_userWidths[std::size_t(c)] = std::max(0, columns[c].toInt());
    QSize size(m_settings.resultsWidth, m_settings.resultsHeight);
    // The parent's screen is used when there is a parent; otherwise, the primary screen.
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    resize(size.expandedTo(minimumSize()));
    QList<int> split;
    for (const QString &part : m_settings.resultsSplitter.split(QLatin1Char(','), Qt::SkipEmptyParts))
        split << part.toInt();
    // A saved split needs exactly two positive parts. Otherwise the side pane gets 161 pixels, so
    // a 900-pixel window splits 739 and 161.
    if (split.size() != 2 || split[0] <= 0 || split[1] <= 0)
        split = {std::max(1, width() - 161), 161};
    m_splitter->setSizes(split);
}

// Every way of closing ends here, which makes this the single place where the window size, the
// user widths and the splitter are written back to Settings.
void DuplicateResultsDialog::done(int result)
{
    // When maximised, the normal size is saved, so the next opening is not screen-sized.
    const QSize size = isMaximized() ? normalGeometry().size() : this->size();
    m_settings.resultsWidth = size.width();
    m_settings.resultsHeight = size.height();
    QStringList columns;
    // Columns that were fitted are saved as 0, so they are fitted again next time.
    for (const int width : m_userWidths)
        columns << QString::number(width);
    m_settings.resultsColumns = columns.join(QLatin1Char(','));
    const QList<int> split = m_splitter->sizes();
    m_settings.resultsSplitter = QStringLiteral("%1,%2").arg(split.value(0)).arg(split.value(1));
    QDialog::done(result);
}

// Opens the catalogue, which stays open for the actions and their journal. It reads the rows
// unless they were passed in, fills both tabs, and writes the heading. It returns the number of
// duplicate rows, similar pictures included.
int DuplicateResultsDialog::loadRows(std::optional<CheckRows> rows)
{
    // Opened even when rows were passed in, since actions, the journal, the archive offer and the
    // destructor all use it.
    m_catalogue = std::make_unique<Catalogue>(m_settings.databasePath);
    if (!rows)
        rows = CheckRows::read(*m_catalogue, m_folder, m_check.similar);
    m_model->setRows(std::move(rows->duplicates), m_settings.autoCheck,
                     MatchStrength(m_strength->currentData().toInt()));
    // Not archived anywhere: all of them are what an archive folder wants.
    m_missing->setRows(std::move(rows->missing), true, MatchStrength::SizeCrc32);
    // Example: 37 missing files give the tab caption "Not in the catalogue (37)".
    m_tabs->setTabText(1, tr("&Not in the catalogue (%1)").arg(m_missing->rowCount()));
    m_unreadable->clear();
    m_unreadable->addItems(rows->unreadable);
    m_unreadableLine->setText(
        tr("%1 files could not be read, so they are neither missing nor archived:").arg(rows->unreadable.size()));
    m_unreadableLine->setVisible(!rows->unreadable.isEmpty());
    m_unreadable->setVisible(!rows->unreadable.isEmpty());
    // The tree, the measuring and the fitting all read the filled model, so they must come after
    // setRows.
    fillWholeFolders();
    measureColumns();
    fitColumns();
    // setChecked fires toggled only when the state changes. The background role is therefore also
    // set directly, for the case where it was already right.
    m_previewSwitch->setChecked(m_settings.preview);
    m_previewPanel->setBackgroundRole(m_settings.preview ? QPalette::Base : QPalette::Button);
    const int found = m_model->rowCount();
    const int similar = int(m_check.similar.size());
    QString text =
        tr("In folder were found %1 duplicate files. Check files that you want to delete/move/copy")
            .arg(found - similar);
    if (similar > 0)
        text += tr("\n%1 pictures look like catalogued ones without being copies of them; they start unchecked.")
                    .arg(similar);
    if (m_check.differing > 0)
        text +=
            tr("\n%1 files had the size and CRC32 of a catalogued file but were found to differ; they are "
               "not listed.")
                .arg(m_check.differing);
    if (m_check.withinFolder > 0)
        text += tr("\n%1 files have twins only inside this folder; they start unchecked.")
                    .arg(m_check.withinFolder);
    if (m_check.gone > 0)
        text +=
            QLatin1Char('\n') + tr("%1 catalogued copies are no longer on their volume").arg(m_check.gone);
    m_heading->setText(text);
    return found;
}

// Without a sink, status lines are dropped.
void DuplicateResultsDialog::status(const QString &text) const
{
    if (m_status)
        m_status(text);
}

void DuplicateResultsDialog::showSelectedRow()
{
    const int row = selectedRow();
    // With no selection, the memo and the preview are emptied and Check Current is released.
    if (row < 0) {
        m_checkCurrent->setChecked(false);
        m_memo->clear();
        clearPreview();
        return;
    }
    m_checkCurrent->setChecked(m_model->isChecked(row));
    m_memo->setPlainText(m_model->description(row));
    // A similar pair is shown side by side by SimilarPreview, with no file-type or existence test.
    if (m_model->match(row) == MatchStrength::Similar) {
        if (m_previewSwitch->isChecked())
            requestSimilarPreview(row);
        return;
    }
    // Built once, on the first call, and kept. Only names matching this mask that still exist on
    // disk are decoded.
    static const FileMask pictures(QStringLiteral("*.jp*"));
    const QString path = m_model->localPath(row);
    if (m_previewSwitch->isChecked() && pictures.matches(m_model->localName(row)) && QFileInfo::exists(path))
        requestPreview(path);
}

void DuplicateResultsDialog::requestSimilarPreview(int row)
{
    // Bumping the counter makes any single-picture decode still under way discard its result.
    ++m_previewRequest; // a single picture still being read is not shown over the pair
    m_preview->clear();
    m_preview->hide();
    m_similarPreview->show();
    // Laid out now, so that the pictures are fitted to the halves they are shown in.
    m_previewPanel->layout()->activate();
    m_similarPreview->layout()->activate();
    m_similarPreview->showPair(m_model->localPath(row), m_settings.databasePath, m_model->twinFile(row),
                               m_model->volumeName(row));
}

// Decodes the picture on the pool thread and shows it on the GUI thread. The request number is
// checked twice: on the worker, to skip queueing a stale result, and again on the GUI thread,
// since a newer selection may arrive while the result waits in the queue.
void DuplicateResultsDialog::requestPreview(const QString &path)
{
    const int request = ++m_previewRequest;
    // The picture is fitted to the label's contents, but never to less than 16 by 16 pixels.
    const QSize box = m_preview->contentsRect().size().expandedTo(QSize(16, 16));
    m_previewPool.start([this, request, path, box] {
        // Read as JPEG whatever the name says.
        QImageReader reader(path, "jpeg");
        QImage picture = reader.read();
        const bool decoded = !picture.isNull();
        // Only pictures larger than the box are scaled down, keeping their aspect ratio; smaller
        // ones are never enlarged.
        if (decoded && (picture.width() > box.width() || picture.height() > box.height()))
            picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (m_previewRequest != request)
            return;
        // Queued to the dialog's thread, since widgets may only be touched there.
        QMetaObject::invokeMethod(
            this,
            [this, request, decoded, picture] {
                if (m_previewRequest != request)
                    return;
                clearPreview();
                m_similarPreview->hide();
                m_preview->show();
                if (decoded)
                    m_preview->setPixmap(QPixmap::fromImage(picture));
                else
                    status(tr("Error in file"));
                // Emitted whether or not the picture decoded, once this request is finished with.
                emit previewSettled();
            },
            Qt::QueuedConnection);
    });
}

void DuplicateResultsDialog::clearPreview()
{
    m_preview->clear();
    m_similarPreview->clear();
}

// Opens the list's current row, not the selection; it is reached from the context menu and from a
// click on the preview.
void DuplicateResultsDialog::launchFile()
{
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    if (!current.isValid())
        return;
    const QString path = m_model->localPath(current.row());
    // Existence is tested first, so that a file gone since the check gets its own message.
    if (!QFileInfo::exists(path))
        showFailure(tr("%1 cannot be opened: it is no longer there.").arg(path));
    else if (!m_opener->open(path))
        showFailure(tr("No application could open %1.").arg(path));
}

void DuplicateResultsDialog::openHelp()
{
    // An empty path means the page is not installed.
    const QString page = HelpPagePath();
    if (page.isEmpty())
        showFailure(tr("The help page %1 is not installed.").arg(QLatin1String(kHelpPageName)));
    else if (!m_opener->open(page))
        showFailure(tr("No application could open the help page %1.").arg(page));
}

// The failure goes to the status line as well as to a modal warning box.
void DuplicateResultsDialog::showFailure(const QString &text)
{
    status(text);
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("OpenFailed"));
    box.exec();
}

// Saves every row of the tab in front, with path, size, match, volume, twin and state. Rows from
// the missing tab get "missing" as their match. A name ending in ".json", in any case, is saved as
// JSON; every other name is saved as CSV.
void DuplicateResultsDialog::saveList()
{
    const QString file = m_chooseListFile(this);
    if (file.isEmpty())
        return;
    const DuplicateResultsModel &model = *shownModel();
    const bool missing = onMissingTab();
    std::vector<DuplicateListEntry> entries;
    entries.reserve(std::size_t(model.rowCount()));
    for (int row = 0; row < model.rowCount(); ++row)
        entries.push_back({model.localPath(row), model.size(row),
                           missing ? QStringLiteral("missing") : model.matchText(row), model.volumeName(row),
                           model.twinPath(row), model.stateText(row)});
    const DuplicateListFormat format = file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
                                           ? DuplicateListFormat::Json
                                           : DuplicateListFormat::Csv;
    try {
        SaveDuplicateList(file, format, entries);
    } catch (const Error &e) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), e.message(), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("SaveListFailed"));
        box.exec();
        return;
    }
    // On success only the status line reports, with the number of files and the path.
    status(tr("%1 files listed in %2").arg(entries.size()).arg(file));
}

// Handles four watched objects: the duplicate list's viewport (resize), the missing list and the
// duplicate list (keys), and the preview label (clicks). Keys it handles are consumed; everything
// else goes on to QDialog.
bool DuplicateResultsDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    if (watched == m_missingList && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Space with no modifier flips the current row of the missing list.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            if (const QModelIndex current = m_missingList->currentIndex(); current.isValid())
                m_missing->setChecked(current.row(), !m_missing->isChecked(current.row()));
            // Consumed even with no current row, so the view never handles Space itself.
            return true;
        }
        // Ctrl+A checks every row instead of selecting them, which single selection could not do
        // anyway.
        if (key->matches(QKeySequence::SelectAll)) {
            m_missing->setEachChecked([](int) { return true; });
            return true;
        }
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Matched on the produced text, so "+" and "-" work whichever key types them. "+" checks
        // by mask and "-" unchecks.
        if (text == QLatin1String("+") || text == QLatin1String("-")) {
            checkByMask(text == QLatin1String("+"));
            return true;
        }
        // Space and Ctrl+A reach the same handlers as "Check Current" and "Check All".
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const QModelIndex current = m_list->currentIndex();
            if (current.isValid()) {
                // The current row is selected first, so that toggleCurrentRow acts on it.
                if (selectedRow() != current.row())
                    m_list->selectRow(current.row());
                // Toggling the action reaches toggleCurrentRow through its toggled signal, as a
                // click on the button does.
                m_checkCurrent->toggle();
            }
            return true;
        }
        if (key->matches(QKeySequence::SelectAll)) {
            m_checkAll->trigger();
            return true;
        }
    }
    // A left-button release on the preview opens the list's current file. The event is not
    // consumed.
    if (watched == m_preview && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        launchFile();
    return QDialog::eventFilter(watched, event);
}

// Asks for a mask, which SelectMask stores in Settings, then checks or unchecks the matching rows
// of the tab in front. A mask that fails to parse is reported and changes nothing.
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
    DuplicateResultsModel &model = *shownModel();
    // Returning nullopt leaves a row alone: either it already has the wanted check, or its name
    // does not match.
    model.setEachChecked([&](int row) -> std::optional<bool> {
        if (model.isChecked(row) == check || (mask && !mask->matches(model.localName(row))))
            return std::nullopt;
        return check;
    });
}

void DuplicateResultsDialog::applyToChecked()
{
    // Clearing the selection first also empties the memo and the preview through showSelectedRow.
    m_list->clearSelection();
    const std::vector<int> rows = m_model->checkedRows();
    // Nothing happens without checked rows or with every mode button released.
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
        // The folder question starts at the checked folder; the chooser may change the target and
        // returns false on cancel.
        target = m_folder;
        if (!m_chooseFolder(this, target, title))
            return;
    }
    // Duplicates are flattened into the target: keepFolders is false here, unlike archiveMissing.
    if (const std::optional<ActionRun> run = runAction(*m_model, rows, action, target, false))
        applyReport(*m_model, *run, action, target);
}

// Copies or moves the checked files of the missing tab, keeping their folders below the checked
// folder. Once at least one file has arrived, it offers to catalogue the target.
void DuplicateResultsDialog::archiveMissing(FileAction action)
{
    m_missingList->clearSelection();
    const std::vector<int> rows = m_missing->checkedRows();
    if (rows.empty())
        return;
    const QString title = (action == FileAction::Move ? tr("Move %1 files not in the catalogue to:")
                                                      : tr("Copy %1 files not in the catalogue to:"))
                              .arg(rows.size());
    QString target = m_folder;
    if (!m_chooseFolder(this, target, title))
        return;
    const std::optional<ActionRun> run = runAction(*m_missing, rows, action, target, true);
    if (!run)
        return;
    applyReport(*m_missing, *run, action, target);
    if (run->report.count(FileOutcome::Done) > 0)
        offerArchive(target);
}

// Plans the action, asks for confirmation, and runs it under a guard and a journal recorder. It
// returns nullopt when there is nothing to do, when the user declines, or when the action cannot
// be put on record; in each of those cases no file is touched. run.rows lists the model rows of
// the files acted on, in plan order, and applyReport pairs them with report.files by position.
std::optional<DuplicateResultsDialog::ActionRun>
DuplicateResultsDialog::runAction(DuplicateResultsModel &model, const std::vector<int> &rows, FileAction action,
                                  const QString &target, bool keepFolders)
{
    std::vector<ChosenDuplicate> chosen;
    for (const int row : rows)
        chosen.push_back(model.chosen(row));
    const DuplicateActionPlan plan = PlanDuplicateAction(action, chosen);
    ActionRun run;
    for (const std::size_t index : plan.acted)
        run.rows.push_back(rows[index]);
    // `kept` describes the checked files the plan left alone, empty when it kept none.
    run.kept = plan.kept.empty() ? QString() : KeptLastCopiesText(plan.kept.size());

    // The test trash, when one is set, replaces the system trash. The local trash outlives the
    // job, since both end with this call.
    platform::SystemTrash systemTrash;
    FileActionJob job(action, plan.files, target, m_trash ? *m_trash : systemTrash);
    if (keepFolders)
        job.keepFoldersBelow(m_folder);
    // Computed before the question, so that files already at the target can be counted in it.
    const FileActionSummary summary = job.summary();
    // Nothing to ask where nothing would be done.
    if (plan.files.isEmpty() || summary.alreadyThere == int(plan.files.size())) {
        QMessageBox box(QMessageBox::Information, windowTitle(),
                        plan.files.isEmpty() ? run.kept : tr("The checked files are already there."),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("NothingToDo"));
        box.exec();
        status(plan.files.isEmpty() ? run.kept : tr("Already there: nothing done"));
        return std::nullopt;
    }
    const QString amount =
        tr("%1 checked files (%2)").arg(plan.files.size()).arg(BytesText(qint64(plan.bytes)));
    QString question = action == FileAction::Trash  ? tr("Move %1 to the trash?").arg(amount)
                       : action == FileAction::Move ? tr("Move %1 to\n%2?").arg(amount, target)
                                                    : tr("Copy %1 to\n%2?").arg(amount, target);
    if (keepFolders)
        question += QLatin1Char('\n') + tr("They keep the folders they have below %1.").arg(m_folder);
    if (!run.kept.isEmpty())
        question += QLatin1Char('\n') + run.kept + QLatin1Char('.');
    if (summary.alreadyThere > 0)
        question += QLatin1Char('\n') +
                    tr("%1 of them are already there and stay as they are.").arg(summary.alreadyThere);
    QMessageBox confirm(QMessageBox::Question, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                        this);
    confirm.setObjectName(QStringLiteral("ConfirmAction"));
    // No is the default, so Enter alone never starts the action.
    confirm.setDefaultButton(QMessageBox::No);
    if (confirm.exec() != QMessageBox::Yes)
        return std::nullopt;

    // Built from the plan's checked files. Only the trash action asks the guard for twins that
    // must stay; moving and copying ignore twins.
    CheckedFileGuard guard(m_folder, plan.checked,
                           action == FileAction::Trash ? CheckedFileGuard::Twins::MustStay
                                                       : CheckedFileGuard::Twins::Ignored);
    job.setGuard(&guard);
    // On record before the first file is touched, so that it can be undone whatever happens next.
    std::optional<JournalRecorder> recorder;
    try {
        // If recording fails, the action stops here, before any file is touched.
        recorder.emplace(*m_catalogue, action, m_folder, target, JournalSources(plan, chosen),
                         m_settings.journalActions);
    } catch (const Error &e) {
        showFailure(tr("Nothing was done: the action could not be put on record in the catalogue.\n%1")
                        .arg(e.message()));
        return std::nullopt;
    }
    // The recorder lives in this function's optional and RunFileAction returns before it ends, so
    // the pointer stays valid for the whole run.
    job.setRecorder(&*recorder);
    const QString title = action == FileAction::Trash  ? tr("Moving to the trash")
                          : action == FileAction::Move ? tr("Moving")
                                                       : tr("Copying");
    run.report = RunFileAction(this, m_settings, job, title);
    return run;
}

// Tells the user that files put in `folder` do not count as archived until a catalogued volume
// holds them, and offers to add or update that volume. A failed lookup is only shown on the status
// line and is treated as no volume holding the folder.
void DuplicateResultsDialog::offerArchive(const QString &folder)
{
    std::vector<VolumeHoldingFolder> holding;
    try {
        holding = VolumesHoldingFolder(*m_catalogue, folder);
    } catch (const Error &e) {
        status(e.message());
    }
    QMessageBox box(QMessageBox::Question, windowTitle(), {}, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("OfferArchive"));
    QPushButton *yes = nullptr;
    if (holding.empty()) {
        box.setText(tr("The files are in %1, which no catalogued volume holds. Until it is catalogued, "
                       "they do not count as archived.")
                        .arg(folder));
        yes = box.addButton(tr("&Add the archive folder as a volume"), QMessageBox::AcceptRole);
    } else {
        box.setText(tr("The files are in %1, which lies in the volume \"%2\". Until it is updated, they "
                       "do not count as archived.")
                        .arg(folder, holding.front().name));
        yes = box.addButton(tr("&Update the volume \"%1\"").arg(holding.front().name), QMessageBox::AcceptRole);
    }
    yes->setObjectName(QStringLiteral("ButtonArchive"));
    QPushButton *later = box.addButton(tr("&Not now"), QMessageBox::RejectRole);
    // "Not now" is the default, so Enter declines.
    box.setDefaultButton(later);
    box.exec();
    // Volume number 0 asks for the folder to be added as a new volume; any other number names the
    // volume to update.
    if (box.clickedButton() == yes)
        emit archiveRequested(folder, holding.empty() ? 0 : qint64(holding.front().number));
}

// Applies each file's outcome to its row. A copied file stays and is marked Copied, with where it
// went. A moved or trashed file leaves the list. A changed file is marked and listed as a problem.
// A failed file is only listed, and skipped, already-present or unhandled files change nothing.
void DuplicateResultsDialog::applyReport(DuplicateResultsModel &model, const ActionRun &run, FileAction action,
                                         const QString &target)
{
    const FileActionReport &report = run.report;
    const std::vector<int> &rows = run.rows;
    std::vector<int> handled;
    QStringList problems;
    // Stops at the shorter of the report and the rows, so a report with fewer files touches only
    // the rows it covers.
    for (std::size_t i = 0; i < report.files.size() && i < rows.size(); ++i) {
        const FileResult &file = report.files[i];
        switch (file.outcome) {
        case FileOutcome::Done:
            if (action == FileAction::Copy)
                model.markRow(rows[i], DuplicateResultsModel::RowState::Copied,
                              tr("copied to %1").arg(file.target.isEmpty() ? target : file.target));
            else
                handled.push_back(rows[i]);
            break;
        case FileOutcome::Changed:
            model.markRow(rows[i], DuplicateResultsModel::RowState::Changed,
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
    // Dropped together after the loop, so that the row numbers in run.rows stay valid while it
    // runs.
    model.dropRows(handled);
    // Rows that left the list leave their folder's files too.
    if (&model == m_model)
        fillWholeFolders();
    if (&model == m_missing)
        m_tabs->setTabText(1, tr("&Not in the catalogue (%1)").arg(m_missing->rowCount()));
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
    if (!run.kept.isEmpty())
        summary += QStringLiteral("; ") + run.kept;
    status(summary);
    if (!problems.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        summary + tr(". These files were left where they are:"), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ActionFailures"));
        // The full list goes in the details, while the visible text shows at most the first ten
        // problems.
        box.setDetailedText(problems.join(QLatin1Char('\n')));
        box.setInformativeText(problems.mid(0, 10).join(QLatin1Char('\n')));
        box.exec();
    }
}

// Runs the whole results step. It builds the dialog and loads the rows; when there are no
// duplicates it shows a message box instead, and returns Rejected unless the user asks for the
// missing files. `prepare` runs just before exec, and the dialog's exec result is returned.
int ShowResultsList(Settings &settings, const QString &folder, const DuplicateCheckResult &check,
                    QWidget *owner, StatusSink status,
                    const std::function<void(DuplicateResultsDialog &)> &prepare,
                    std::optional<CheckRows> rows)
{
    DuplicateResultsDialog dialog(settings, folder, check, owner);
    dialog.setStatusSink(std::move(status));
    // Zero rows means no duplicate and no similar picture.
    if (dialog.loadRows(std::move(rows)) == 0) {
        QMessageBox box(QMessageBox::NoIcon, QObject::tr("No duplicates"),
                        QObject::tr("Duplicates was not found in folder ") + folder, QMessageBox::Ok, owner);
        box.setObjectName(QStringLiteral("NoDuplicates"));
        // The other half of the check may still have something to do.
        QPushButton *showMissing = nullptr;
        if (const int missing = dialog.missingModel()->rowCount(); missing > 0) {
            box.setInformativeText(QObject::tr("%1 files are on no catalogued volume.").arg(missing));
            showMissing = box.addButton(QObject::tr("&Show the files not in the catalogue"), QMessageBox::AcceptRole);
            showMissing->setObjectName(QStringLiteral("ButtonShowMissing"));
        }
        box.exec();
        // Closing the box any other way, or having no missing files, ends here without showing the
        // dialog.
        if (!showMissing || box.clickedButton() != showMissing)
            return QDialog::Rejected;
        dialog.showMissingFiles();
    }
    if (prepare)
        prepare(dialog);
    return dialog.exec();
}

} // namespace cdk::ui
