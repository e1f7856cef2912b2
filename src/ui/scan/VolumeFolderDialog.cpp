#include "ui/scan/VolumeFolderDialog.h"

#include "core/Error.h"
#include "store/CatalogueBrowser.h"
#include "ui/scan/VolumeNaming.h"

#include <QDir>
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

} // namespace

VolumeFolderDialog::VolumeFolderDialog(Catalogue &catalogue, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_catalogue(catalogue)
{
    setObjectName(QStringLiteral("TfolderDlg"));
    setWindowTitle(QStringLiteral("Select Folder"));
    setMinimumSize(300, 400);
    resize(338, 411);

    auto *prompt = new QLabel(QStringLiteral("Select folder with files to add in database:"), this);
    prompt->setObjectName(QStringLiteral("Label1"));

    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    m_model->setRootPath(QDir::rootPath());
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("sShellTreeView"));
    m_tree->setAccessibleName(prompt->text());
    m_tree->setModel(m_model);
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);
    m_tree->setHeaderHidden(true);
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    // A double click accepts the folder, so it must not also open it.
    m_tree->setExpandsOnDoubleClick(false);
    // Open the user's own folders, where most things to catalogue are, without choosing one.
    for (QModelIndex index = m_model->index(QDir::homePath()); index.isValid(); index = index.parent())
        m_tree->expand(index);
    m_tree->scrollTo(m_model->index(QDir::homePath()));

    m_pathLabel = new QLabel(this);
    m_pathLabel->setObjectName(QStringLiteral("sLabelPath"));
    m_pathLabel->setTextFormat(Qt::PlainText);
    m_pathLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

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
    connect(m_name, &QLineEdit::textEdited, this, &VolumeFolderDialog::limitTypedName);
    connect(m_name, &QLineEdit::textChanged, this, &VolumeFolderDialog::scheduleNameCheck);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_pathLabel);
    layout->addWidget(nameCaption);
    layout->addWidget(m_name);
    layout->addWidget(m_wait);
    layout->addWidget(m_warn);
    layout->addLayout(buttons);
}

QString VolumeFolderDialog::volumeName() const
{
    return m_name->text();
}

void VolumeFolderDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    showPath();
}

void VolumeFolderDialog::showPath()
{
    // The end of a long path names the folder, so it is the middle that gives way.
    m_pathLabel->setText(
        m_pathLabel->fontMetrics().elidedText(m_folder, Qt::ElideMiddle, m_pathLabel->width()));
    m_pathLabel->setToolTip(m_folder);
    m_pathLabel->setAccessibleName(m_folder);
}

void VolumeFolderDialog::followFolder(const QModelIndex &current)
{
    m_folder = current.isValid() ? QDir::toNativeSeparators(m_model->filePath(current)) : QString();
    showPath();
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
    m_warn->setText(QStringLiteral("Name already exists, please change it to something else"));
    try {
        const VolumeNameCheck check = CatalogueBrowser(m_catalogue).checkVolumeName(m_name->text());
        accepted = check.verdict == VolumeNameVerdict::Accepted;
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

int SelectVolumeFolder(QWidget *owner, Catalogue &catalogue, QString &path, QString &name)
{
    VolumeFolderDialog dialog(catalogue, owner);
    const int result = dialog.exec() == 1 ? 1 : 2;
    path = dialog.folderPath();
    name = dialog.volumeName();
    return result;
}

} // namespace cdk::ui
