#include "ui/scan/VolumeFolderDialog.h"

#include "core/Error.h"
#include "store/CatalogueBrowser.h"
#include "ui/scan/VolumeNaming.h"

#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace cdk::ui {

namespace {

constexpr int kNameCheckDelayMs = 700;
constexpr qsizetype kMaxTypedName = 26;

// `folder`, or the nearest folder above it that is there; the home folder when there is none.
QString ExistingFolderAtOrAbove(const QString &folder)
{
    if (folder.isEmpty())
        return QDir::homePath();
    for (QString path = QDir::cleanPath(QDir::fromNativeSeparators(folder));; path = QFileInfo(path).path()) {
        if (QFileInfo(path).isDir())
            return path;
        if (QFileInfo(path).isRoot() || QFileInfo(path).path() == path)
            return QDir::homePath();
    }
}

} // namespace

VolumeFolderDialog::VolumeFolderDialog(Catalogue &catalogue, const QString &startFolder, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_catalogue(catalogue), m_model(std::make_unique<QFileSystemModel>())
{
    setObjectName(QStringLiteral("TfolderDlg"));
    setWindowTitle(QStringLiteral("Select Folder"));
    setMinimumSize(300, 400);
    resize(420, 480);

    auto *prompt = new QLabel(QStringLiteral("Select folder with files to add in database:"), this);
    prompt->setObjectName(QStringLiteral("Label1"));

    // The desktop's folder icons; without a provider of its own the model shows none.
    m_model->setIconProvider(&m_icons);
    m_model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    m_model->setRootPath(QDir::rootPath());

    // A path typed or pasted goes to its folder as soon as it names one; completion offers folders.
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("EditPath"));
    m_path->setAccessibleName(QStringLiteral("Folder"));
    m_path->setClearButtonEnabled(true);
    auto *completer = new QCompleter(m_model.get(), m_path);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    m_path->setCompleter(completer);
    prompt->setBuddy(m_path);

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("sShellTreeView"));
    m_tree->setAccessibleName(prompt->text());
    m_tree->setModel(m_model.get());
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);
    m_tree->setHeaderHidden(true);
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    // A double click accepts the folder, so it must not also open it.
    m_tree->setExpandsOnDoubleClick(false);

    auto *nameCaption = new QLabel(QStringLiteral("Volume name for database:"), this);
    nameCaption->setObjectName(QStringLiteral("sLabeledEditNameLabel"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("sLabeledEditName"));
    m_name->setEnabled(false);
    nameCaption->setBuddy(m_name);

    m_wait = new QLabel(QStringLiteral("Checking database..."), this);
    m_wait->setObjectName(QStringLiteral("LabelWait"));
    m_wait->hide();
    m_warn = new QLabel(QStringLiteral("Name already exists, please change it to something else"), this);
    m_warn->setObjectName(QStringLiteral("LabelWarn"));
    m_warn->setWordWrap(true);
    QPalette blue = m_warn->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    m_warn->setPalette(blue);
    m_warn->hide();

    m_scan = new QPushButton(QStringLiteral("&Scan folder"), this);
    m_scan->setObjectName(QStringLiteral("ButtonScan"));
    m_scan->setDefault(true);
    m_scan->setEnabled(false);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button2"));
    connect(m_scan, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_scan);
    buttons->addWidget(cancel);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(kNameCheckDelayMs);
    connect(m_timer, &QTimer::timeout, this, &VolumeFolderDialog::checkName);

    // Every move of the current folder counts, by keyboard as much as by mouse: a volume must
    // never be named after a folder other than the one it is read from.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &VolumeFolderDialog::followFolder);
    connect(m_tree, &QTreeView::doubleClicked, this, &VolumeFolderDialog::takeFolder);
    connect(m_path, &QLineEdit::textEdited, this, &VolumeFolderDialog::followTypedPath);
    connect(m_model.get(), &QAbstractItemModel::rowsInserted, this, &VolumeFolderDialog::keepInView);
    // Enter in the path field takes its folder; it does not scan before the name was checked.
    connect(m_path, &QLineEdit::returnPressed, this, [this] { followTypedPath(m_path->text()); });
    connect(m_name, &QLineEdit::textEdited, this, &VolumeFolderDialog::limitTypedName);
    connect(m_name, &QLineEdit::textChanged, this, &VolumeFolderDialog::scheduleNameCheck);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_path);
    layout->addWidget(m_tree, 1);
    layout->addWidget(nameCaption);
    layout->addWidget(m_name);
    layout->addWidget(m_wait);
    layout->addWidget(m_warn);
    layout->addLayout(buttons);

    goTo(ExistingFolderAtOrAbove(startFolder));
}

VolumeFolderDialog::~VolumeFolderDialog() = default;

QString VolumeFolderDialog::volumeName() const
{
    return m_name->text();
}

void VolumeFolderDialog::goTo(const QString &folder)
{
    const QModelIndex index = m_model->index(folder);
    for (QModelIndex open = index.parent(); open.isValid(); open = open.parent())
        m_tree->expand(open);
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
    m_reveal = folder;
}

void VolumeFolderDialog::keepInView(const QModelIndex &parent)
{
    const QModelIndex current = m_tree->currentIndex();
    if (m_reveal.isEmpty() || m_model->filePath(current) != m_reveal)
        return;
    for (QModelIndex above = current.parent(); above.isValid(); above = above.parent()) {
        if (above != parent)
            continue;
        // A folder read anew comes back folded: the way down is opened again.
        for (QModelIndex open = current.parent(); open.isValid(); open = open.parent())
            m_tree->expand(open);
        m_tree->scrollTo(current, QAbstractItemView::PositionAtCenter);
        return;
    }
}

void VolumeFolderDialog::followTypedPath(const QString &text)
{
    const QString typed = QDir::fromNativeSeparators(text.trimmed());
    if (typed.isEmpty() || !QDir::isAbsolutePath(typed) || !QFileInfo(typed).isDir())
        return;
    m_typing = true;
    goTo(QDir::cleanPath(typed));
    m_typing = false;
}

void VolumeFolderDialog::followFolder(const QModelIndex &current)
{
    m_folder = current.isValid() ? QDir::toNativeSeparators(m_model->filePath(current)) : QString();
    if (!m_typing)
        m_path->setText(m_folder);
    m_path->setToolTip(m_folder);
    m_name->setEnabled(!m_folder.isEmpty());
    if (!m_folder.isEmpty()) {
        m_typedName = ProposedVolumeName(m_folder);
        m_name->setText(m_typedName); // starts a new check when the name changes
    }
    updateScanButton();
}

void VolumeFolderDialog::limitTypedName(const QString &text)
{
    // The limit holds for typing only; a longer proposed name is kept whole and may be shortened.
    if (text.size() > kMaxTypedName && text.size() > m_typedName.size()) {
        const int cursor = m_name->cursorPosition() - int(text.size() - m_typedName.size());
        m_name->setText(m_typedName);
        m_name->setCursorPosition(cursor);
        return;
    }
    m_typedName = text;
}

void VolumeFolderDialog::scheduleNameCheck()
{
    m_warn->hide();
    m_wait->show();
    m_check = NameCheck::Pending;
    m_timer->start(); // restarts: the check runs 700 ms after the last change
    updateScanButton();
}

void VolumeFolderDialog::checkName()
{
    m_wait->hide();
    bool accepted = false;
    try {
        const VolumeNameCheck check = CatalogueBrowser(m_catalogue).checkVolumeName(m_name->text());
        accepted = check.verdict == VolumeNameVerdict::Accepted;
        switch (check.verdict) {
        case VolumeNameVerdict::Accepted:
            break;
        case VolumeNameVerdict::Empty:
            m_warn->setText(tr("A volume needs a name."));
            break;
        case VolumeNameVerdict::TooShort:
            m_warn->setText(tr("The name is too short: a new volume needs a name of at least three characters."));
            break;
        case VolumeNameVerdict::Taken:
            m_warn->setText(QStringLiteral("Name already exists, please change it to something else"));
            break;
        }
    } catch (const Error &e) {
        m_warn->setText(e.message());
    }
    m_check = accepted ? NameCheck::Accepted : NameCheck::Refused;
    m_warn->setVisible(!accepted);
    updateScanButton();
}

void VolumeFolderDialog::takeFolder(const QModelIndex &index)
{
    // A double click takes the folder with the name in the box at once, as the user sees it.
    if (index.isValid() && !m_folder.isEmpty() && !m_name->text().trimmed().isEmpty())
        done(1);
}

void VolumeFolderDialog::updateScanButton()
{
    m_scan->setEnabled(!m_folder.isEmpty() && m_check == NameCheck::Accepted);
}

int SelectVolumeFolder(QWidget *owner, Catalogue &catalogue, const QString &startFolder, QString &path,
                       QString &name)
{
    VolumeFolderDialog dialog(catalogue, startFolder, owner);
    const int result = dialog.exec() == 1 ? 1 : 2;
    path = dialog.folderPath();
    name = dialog.volumeName();
    return result;
}

} // namespace cdk::ui
