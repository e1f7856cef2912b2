#pragma once

#include "ui/browser/BrowserItem.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cdk {
class CatalogueBrowser;
}

namespace cdk::ui {

// The item a properties dialog is opened for: a file (Num), a folder (PathNum), a volume
// (MediaNum) or the catalogue (no number).
struct PropertiesItem
{
    ItemKind kind = ItemKind::Catalogue;
    QString name;
    std::int64_t number = 0;
};

// What the catalogue knows about one item; where descriptions are written and volumes renamed.
// A volume is found by its number, so a rename applied with Apply leaves later changes in the same
// dialog going to the same volume. A change that cannot be stored keeps the dialog open and says why.
class PropertiesDialog final : public QDialog
{
    Q_OBJECT

public:
    PropertiesDialog(CatalogueBrowser &browser, const QString &databaseDirectory, const PropertiesItem &item,
                     QWidget *parent = nullptr);

    // The catalogue cannot be written: the name and the description are shown as they are, cannot
    // be edited, and say `reason` in their hint.
    void showOnly(const QString &reason);

    // Stores the changes as OK and Apply do; false when one was refused (and told), with nothing stored.
    bool storeChanges();
    bool hasChanges() const { return m_nameChanged || m_descriptionChanged; }

signals:
    void volumeRenamed(qint64 mediaNum);

private:
    void fill(const QString &databaseDirectory);
    void setCaption(QLabel *label, const QString &text);
    void hideRow(QLineEdit *field);
    void refuse(const QString &text);
    void changesStored();

    CatalogueBrowser &m_browser;
    PropertiesItem m_item;
    bool m_nameChanged = false;
    bool m_descriptionChanged = false;

    QWidget *m_page;
    QLabel *m_icon;
    QLabel *m_thumbnail;
    QLineEdit *m_editName;
    QLabel *m_labelType;
    QLineEdit *m_editType;
    QLabel *m_labelDesc;
    QLineEdit *m_editDesc;
    QLineEdit *m_editPath;
    QLabel *m_labelVolume;
    QLineEdit *m_editVolume;
    QLabel *m_labelSize;
    QLineEdit *m_editSize;
    QLineEdit *m_editModified;
    QLabel *m_labelCrc32;
    QLineEdit *m_editCrc32;
    QLabel *m_labelMd5;
    QLineEdit *m_editMd5;
    QLineEdit *m_editFileSystem;
    QLineEdit *m_editVerified;
    QPushButton *m_buttonApply;
};

} // namespace cdk::ui
