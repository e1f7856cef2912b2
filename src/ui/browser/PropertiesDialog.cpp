/*
 * Builds and runs the properties dialog for one catalogue item. The constructor lays out every row
 * any kind of item can need on a single Main page. `fill` then reads the item's record from the
 * CatalogueBrowser by kind and number, recaptions the rows that mean something else for that kind,
 * and hides the rest. Typing in the name or the description sets `m_nameChanged` or
 * `m_descriptionChanged` and enables Apply. OK and Apply both go through `storeChanges`, which
 * writes through the browser and calls `changesStored` to clear both flags. A refused change is
 * shown by `refuse` and leaves the flags set, so the user can correct the text and try again.
 */
#include "ui/browser/PropertiesDialog.h"

#include "scan/Checksum.h"
#include "store/CatalogueBrowser.h"
#include "ui/common/ThemeIcon.h"
#include "ui/pictures/StoredThumbnail.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace cdk::ui {

namespace {

// A sunken horizontal line that separates the groups of rows on the page.
QFrame *Bar(QWidget *parent)
{
    auto *bar = new QFrame(parent);
    bar->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    return bar;
}

// What the volume's last walk found of its file system, and when the volume was last verified.
QString FileSystemText(const VolumeInfo &volume)
{
    // An absent `fsSize` means nothing was recorded, whatever the other fields hold. A missing
    // free size is shown as 0 bytes rather than left out.
    if (!volume.fsSize)
        return QObject::tr("not recorded");
    const QLocale locale;
    return QObject::tr("%1, %2, %3 free")
        .arg(volume.fsType.isEmpty() ? QObject::tr("unknown type") : volume.fsType,
             locale.formattedDataSize(*volume.fsSize), locale.formattedDataSize(volume.fsFree.value_or(0)));
}

// The counts of the stored summary that are not 0 ("3 unchanged, 1 decayed"), so that the line fits.
QString VerifiedText(const VolumeInfo &volume)
{
    // No verification time means "never", whatever `verifyResult` may contain.
    if (!volume.verifiedAt)
        return QObject::tr("never");
    QStringList found;
    // `verifyResult` holds counts joined by ", ". Each part that starts with "0 " is dropped, so
    // "3 unchanged, 0 missing, 1 decayed" shows as "3 unchanged, 1 decayed". When every count is
    // 0, only the date and the colon remain.
    for (const QString &count : volume.verifyResult.split(QStringLiteral(", ")))
        if (!count.startsWith(QLatin1String("0 ")))
            found << count;
    return QObject::tr("%1: %2").arg(
        QLocale().toString(QDateTime::fromSecsSinceEpoch(*volume.verifiedAt), QLocale::ShortFormat),
        found.join(QStringLiteral(", ")));
}

} // namespace

// `m_browser` is held by reference, so the browser must outlive the dialog. The rows are built
// here for every kind, and `fill` picks which of them stay visible.
PropertiesDialog::PropertiesDialog(CatalogueBrowser &browser, const QString &databaseDirectory,
                                   const PropertiesItem &item, QWidget *parent)
    : QDialog(parent), m_browser(browser), m_item(item)
{
    setObjectName(QStringLiteral("TFormProper"));
    // Drops the title bar's context-help button.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControlM"));
    m_page = new QWidget(pages);
    m_page->setObjectName(QStringLiteral("TabSheetM"));
    pages->addTab(m_page, tr("Main"));
    auto *pageLayout = new QVBoxLayout(m_page);

    auto *nameRow = new QHBoxLayout;
    m_icon = new QLabel(m_page);
    m_icon->setObjectName(QStringLiteral("ImageIcon"));
    nameRow->addWidget(m_icon);
    m_editName = new QLineEdit(m_page);
    m_editName->setObjectName(QStringLiteral("EditName"));
    m_editName->setAccessibleName(tr("Name"));
    nameRow->addWidget(m_editName, 1);
    pageLayout->addLayout(nameRow);
    // A picture's thumbnail as the catalogue keeps it, there with its disk or not.
    m_thumbnail = new QLabel(m_page);
    m_thumbnail->setObjectName(QStringLiteral("ImageThumbnail"));
    m_thumbnail->setAccessibleName(tr("Thumbnail"));
    m_thumbnail->setAlignment(Qt::AlignCenter);
    m_thumbnail->setWordWrap(true);
    // Stays hidden until `fill` finds a file's stored image, or an error from reading it.
    m_thumbnail->hide();
    pageLayout->addWidget(m_thumbnail);
    pageLayout->addWidget(Bar(m_page));

    // Makes one caption and field pair. The field is a read-only, frameless line edit, so its
    // value can be selected and copied but looks like plain text. The buddy is set before
    // `setCaption` because `setCaption` reaches the field through it to set its accessible name.
    // `labelOut` receives the caption for rows that `fill` recaptions later.
    const auto row = [this](QFormLayout *form, const char *labelName, const char *fieldName,
                            const QString &caption, QLabel **labelOut) {
        auto *label = new QLabel(caption, m_page);
        label->setObjectName(QLatin1String(labelName));
        auto *field = new QLineEdit(m_page);
        field->setObjectName(QLatin1String(fieldName));
        field->setReadOnly(true);
        field->setFrame(false);
        label->setBuddy(field);
        setCaption(label, caption);
        form->addRow(label, field);
        if (labelOut)
            *labelOut = label;
        return field;
    };
    auto *typeForm = new QFormLayout;
    pageLayout->addLayout(typeForm);
    m_editType = row(typeForm, "LabelType", "EditType", tr("File type:"), &m_labelType);
    m_editDesc = row(typeForm, "LabelDesc", "EditDesc", tr("Description:"), &m_labelDesc);
    // The description is the only row made editable here. `fill` makes it read-only again for the
    // catalogue and hides it for folders.
    m_editDesc->setReadOnly(false);
    m_editDesc->setFrame(true);
    auto *pathForm = new QFormLayout;
    pageLayout->addWidget(Bar(m_page));
    pageLayout->addLayout(pathForm);
    // Rows passed nullptr keep their caption for every kind. `hideRow` finds their labels by
    // object name instead.
    m_editPath = row(pathForm, "LabelPath", "EditPath", tr("Path:"), nullptr);
    m_editVolume = row(pathForm, "LabelVolume", "EditVolume", tr("Volume:"), &m_labelVolume);
    m_editSize = row(pathForm, "LabelSize", "EditSize", tr("Size:"), &m_labelSize);
    m_editModified = row(pathForm, "LabelModified", "EditModified", tr("Modified:"), nullptr);
    m_editCrc32 = row(pathForm, "LabelCRC32", "EditCRC32", tr("CRC32:"), &m_labelCrc32);
    m_editMd5 = row(pathForm, "LabelMD5", "EditMD5", tr("MD5:"), &m_labelMd5);
    m_editFileSystem = row(pathForm, "LabelFileSystem", "EditFileSystem", tr("File system:"), nullptr);
    m_editVerified = row(pathForm, "LabelVerified", "EditVerified", tr("Last verified:"), nullptr);
    pageLayout->addWidget(Bar(m_page));
    auto *tagsLabel = new QLabel(tr("Tags:"), m_page);
    tagsLabel->setEnabled(false);
    auto *tags = new QListWidget(m_page);
    tags->setObjectName(QStringLiteral("ListTags"));
    tags->setEnabled(false);
    tags->setMaximumHeight(48);
    pageLayout->addWidget(tagsLabel);
    pageLayout->addWidget(tags);
    pageLayout->addStretch(1);

    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setDefault(true);
    auto *cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    m_buttonApply = buttons->addButton(tr("&Apply"), QDialogButtonBox::ApplyRole);
    m_buttonApply->setObjectName(QStringLiteral("ButtonApply"));
    // OK closes only when storing succeeded. After a refusal the dialog stays open with the user's
    // text intact.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (storeChanges())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Apply stores without closing. Its result needs no handling because `refuse` has already told
    // the user.
    connect(m_buttonApply, &QPushButton::clicked, this, &PropertiesDialog::storeChanges);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(buttons);

    // `textEdited` fires only on the user's typing, never on `setText`, so the values written by
    // `fill` never count as changes.
    fill(databaseDirectory);
    connect(m_editName, &QLineEdit::textEdited, this, [this] {
        m_nameChanged = true;
        m_buttonApply->setEnabled(true);
    });
    connect(m_editDesc, &QLineEdit::textEdited, this, [this] {
        m_descriptionChanged = true;
        m_buttonApply->setEnabled(true);
    });
    // Apply starts disabled, and every successful store disables it again through `changesStored`.
    m_buttonApply->setEnabled(false);
    ok->setFocus();
    // 420 pixels wide, and as tall as the rows left visible by `fill` need.
    resize(420, sizeHint().height());
}

// Leaves the change flags as they are and touches only the two editable fields.
void PropertiesDialog::showOnly(const QString &reason)
{
    for (QLineEdit *field : {m_editName, m_editDesc}) {
        field->setReadOnly(true);
        field->setToolTip(reason);
        field->setStatusTip(reason);
    }
    // Without the placeholder, an empty volume description stays blank instead of showing the
    // volume hint.
    m_editDesc->setPlaceholderText(QString());
}

// A mnemonic ampersand is kept in the shown caption but removed from the accessible name, so
// "&Name" is read as "Name".
void PropertiesDialog::setCaption(QLabel *label, const QString &text)
{
    label->setText(text);
    // What a screen reader says for the field is the caption shown beside it, whatever the kind of
    // item has made of that caption.
    if (QWidget *field = label->buddy())
        field->setAccessibleName(QString(text).remove(QLatin1Char('&')));
}

void PropertiesDialog::hideRow(QLineEdit *field)
{
    field->hide();
    // `mid(4)` drops the four-letter "Edit" prefix, so EditCRC32 finds LabelCRC32. A field whose
    // label is not found this way is hidden alone.
    if (QWidget *label = m_page->findChild<QLabel *>(QStringLiteral("Label") + field->objectName().mid(4)))
        label->hide();
}

void PropertiesDialog::fill(const QString &databaseDirectory)
{
    setWindowTitle(tr("Properties: %1").arg(m_item.name));
    m_editName->setText(m_item.name);
    // Only a volume's name can be edited. For other kinds the name has no frame and reads like a
    // label.
    m_editName->setReadOnly(m_item.kind != ItemKind::Volume);
    m_editName->setFrame(m_item.kind == ItemKind::Volume);
    QIcon icon;
    // The file-system and last-verified rows are shown for volumes alone.
    if (m_item.kind != ItemKind::Volume) {
        hideRow(m_editFileSystem);
        hideRow(m_editVerified);
    }
    switch (m_item.kind) {
    // A folder reuses the Size row for its file count. When the folder record is not found, path,
    // count and volume stay empty.
    case ItemKind::Folder: {
        icon = FolderIcon();
        m_editType->setText(FolderTypeName());
        setCaption(m_labelSize, tr("Files inside:"));
        if (const auto folder = m_browser.folder(m_item.number)) {
            m_editPath->setText(folder->path);
            m_editSize->setText(QString::number(folder->files));
            m_editVolume->setText(folder->volumeName);
        }
        // With the description hidden, a folder's description is never edited here, and
        // `storeChanges` writes nothing for folders anyway.
        for (QLineEdit *field : {m_editCrc32, m_editMd5, m_editDesc, m_editModified})
            hideRow(field);
        break;
    }
    // A volume reuses the Size row for its file count and the CRC32 row for its serial, shown in
    // decimal.
    case ItemKind::Volume: {
        icon = VolumeIcon();
        m_editType->setText(tr("Database Volume"));
        setCaption(m_labelSize, tr("Files inside:"));
        setCaption(m_labelCrc32, tr("Serial:"));
        hideRow(m_editMd5);
        hideRow(m_editModified);
        // A volume without a description of its own (every new one) shows what the program once
        // stored in its place, as a hint that is no text of the volume's.
        m_editDesc->setPlaceholderText(tr("Default volume description"));
        if (const auto volume = m_browser.volume(m_item.number)) {
            m_editDesc->setText(volume->description);
            m_editSize->setText(QString::number(volume->files));
            m_editPath->setText(volume->root);
            m_editVolume->setText(volume->name);
            m_editCrc32->setText(QString::number(volume->serial));
            m_editFileSystem->setText(FileSystemText(*volume));
            // The tooltip gives the exact byte counts, grouped by the locale, behind the rounded
            // sizes in the text.
            if (volume->fsSize)
                m_editFileSystem->setToolTip(tr("%1 bytes, %2 bytes free")
                                                 .arg(QLocale().toString(qint64(*volume->fsSize)))
                                                 .arg(QLocale().toString(qint64(volume->fsFree.value_or(0)))));
            m_editVerified->setText(VerifiedText(*volume));
            // The tooltip keeps the full stored summary, zero counts included. Cursor position 0
            // keeps the date at the start of the text in view when the text is wider than the
            // field.
            m_editVerified->setToolTip(volume->verifyResult);
            m_editVerified->setCursorPosition(0);
        }
        break;
    }
    // For the catalogue, Path is the database directory, the Volume row counts the volumes, and
    // the description is a fixed text that cannot be edited.
    case ItemKind::Catalogue: {
        icon = ProgramIcon();
        m_editPath->setText(databaseDirectory);
        setCaption(m_labelVolume, tr("Volumes:"));
        // The volume rows alone: the totals would count every file of the catalogue.
        m_editVolume->setText(QString::number(m_browser.volumes().size()));
        m_editDesc->setReadOnly(true);
        m_editDesc->setFrame(false);
        m_editDesc->setText(tr("Main database"));
        m_editType->setText(tr("SQLite database"));
        // The size is that of the whole database directory as the browser measures it.
        m_editSize->setText(SizeAndBytesText(m_browser.databaseDirectoryBytes()));
        hideRow(m_editCrc32);
        hideRow(m_editMd5);
        hideRow(m_editModified);
        break;
    }
    // The icon and the type name come from the file name alone, so they appear even when the file
    // record is not found.
    case ItemKind::File: {
        icon = FileIcon(m_item.name);
        m_editType->setText(FileTypeName(m_item.name));
        if (const auto file = m_browser.file(m_item.number)) {
            m_editSize->setText(SizeAndBytesText(file->size));
            if (file->modified)
                m_editModified->setText(QLocale().toString(QDateTime::fromMSecsSinceEpoch(*file->modified / 1000000),
                                                           QLocale::LongFormat));
            m_editDesc->setText(file->description);
            // A file that could not be read shows this sentence in place of a checksum.
            m_editCrc32->setText(file->unread ? tr("none: the file could not be read")
                                              : Crc32DisplayText(file->crc32));
            m_editMd5->setText(Md5ToHex(file->md5[0], file->md5[1], file->md5[2], file->md5[3]));
            m_editPath->setText(file->path);
            m_editVolume->setText(file->volumeName);
        }
        // The thumbnail is read from the database directory by file number, whether or not the
        // file's disk is present. An image is shown as a picture and a read error as wrapped text.
        // With neither, the label stays hidden.
        const StoredThumbnail stored = ReadStoredThumbnail(databaseDirectory, m_item.number);
        if (!stored.image.isNull())
            m_thumbnail->setPixmap(QPixmap::fromImage(stored.image));
        else if (!stored.error.isEmpty())
            m_thumbnail->setText(tr("The thumbnail cannot be read: %1").arg(stored.error));
        m_thumbnail->setVisible(!stored.image.isNull() || !stored.error.isEmpty());
        break;
    }
    }
    // This runs after the switch, once it is known whether a time was written. It also hides the
    // row when no file record was found.
    if (m_item.kind == ItemKind::File && m_editModified->text().isEmpty())
        hideRow(m_editModified);
    m_icon->setPixmap(icon.pixmap(32, 32));
}

void PropertiesDialog::refuse(const QString &text)
{
    // `exec` blocks until the user closes the warning, so `storeChanges` returns false only after
    // the message has been read.
    QMessageBox box(QMessageBox::Warning, tr("Properties"), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
}

// Runs on every successful path of `storeChanges`, including the one where there was nothing to
// store.
void PropertiesDialog::changesStored()
{
    m_nameChanged = false;
    m_descriptionChanged = false;
    m_buttonApply->setEnabled(false);
}

bool PropertiesDialog::storeChanges()
{
    // Nothing changed, or a kind whose edits are never written (folder or catalogue). Either
    // counts as success, so OK closes.
    if (!hasChanges() || m_item.kind == ItemKind::Folder || m_item.kind == ItemKind::Catalogue) {
        changesStored();
        return true;
    }
    if (m_item.kind == ItemKind::File) {
        // For a file only the description is written, since its name field is read-only. A false
        // result is reported as the file being gone, and the flags stay set.
        if (m_descriptionChanged && !m_browser.setFileDescription(m_item.number, m_editDesc->text())) {
            refuse(tr("The description was not stored: the file is no longer in the catalogue."));
            return false;
        }
        changesStored();
        return true;
    }
    // From here on the item is a volume.
    const QString name = m_editName->text();
    if (m_nameChanged) {
        // The name is checked before anything is written, so a refused name stores nothing, not
        // even a changed description.
        const VolumeNameCheck check = m_browser.checkVolumeName(name, m_item.number);
        if (check.verdict == VolumeNameVerdict::Empty) {
            refuse(tr("A volume needs a name. Nothing was stored."));
            return false;
        }
        if (check.verdict == VolumeNameVerdict::Taken) {
            refuse(tr("The name \"%1\" is already taken by volume %2. Please choose another one; nothing was "
                      "stored.")
                       .arg(name)
                       .arg(check.takenBy));
            return false;
        }
    }
    // The volume must still exist before the rename or the description is written.
    if (!m_browser.volume(m_item.number)) {
        refuse(tr("Nothing was stored: the volume is no longer in the catalogue."));
        return false;
    }
    // Kept aside because `changesStored` clears `m_nameChanged` before the signal below is
    // emitted.
    const bool renamed = m_nameChanged;
    if (renamed) {
        // Checked again inside the store's transaction: another program may have taken the name.
        if (m_browser.renameVolume(m_item.number, name).verdict != VolumeNameVerdict::Accepted) {
            refuse(tr("The name \"%1\" was taken meanwhile. Nothing was stored.").arg(name));
            return false;
        }
        // The number stays the same while the name and title follow the stored name.
        m_item.name = name;
        setWindowTitle(tr("Properties: %1").arg(name));
    }
    // Written only after a successful rename, so a refused rename leaves the description unwritten
    // too.
    if (m_descriptionChanged)
        m_browser.setVolumeDescription(m_item.number, m_editDesc->text());
    changesStored();
    // Emitted after the flags are cleared, so a receiver that asks `hasChanges` sees none.
    if (renamed)
        emit volumeRenamed(m_item.number);
    return true;
}

} // namespace cdk::ui
