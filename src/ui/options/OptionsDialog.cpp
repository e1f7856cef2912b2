/*
 * Builds the options dialog from a copy of the settings and reads them back. The constructor lays
 * out the location row, the reading choices with the leave-out editor, the search-results choices
 * and the other options. It also creates three hidden boxes whose values still travel through. OK
 * first asks the leave-out editor for a problem and does not close while there is one. edited()
 * starts from the copy and overwrites each field the controls hold. Choosing MD5 may upgrade the
 * open catalogue at once through a progress job; the choice goes back to CRC32 when the user
 * declines or the job does not finish.
 */
#include "ui/options/OptionsDialog.h"

#include "core/Error.h"
#include "duplicates/DuplicateQuery.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "ui/common/HelpPage.h"
#include "ui/common/JobDialog.h"
#include "ui/scan/LeaveOutEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace cdk::ui {

namespace {

QCheckBox *CheckBox(QWidget *parent, const char *name, const QString &text, bool checked)
{
    // Sets the parent, object name and starting state in one call; the caller still places the box
    // in a layout.
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(checked);
    return box;
}

} // namespace

OptionsDialog::OptionsDialog(const Settings &settings, CatalogueSource catalogue, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_catalogue(std::move(catalogue))
{
    setObjectName(QStringLiteral("TFormSettings"));
    setWindowTitle(tr("Options"));
    auto *layout = new QVBoxLayout(this);

    auto *database = new QGroupBox(tr("Database settings"), this);
    auto *databaseLayout = new QVBoxLayout(database);
    auto *locationRow = new QHBoxLayout;
    auto *locationLabel = new QLabel(tr("Location:"), database);
    // Shows the stored path unchanged; edited() returns whatever is typed here, untrimmed.
    m_editLocation = new QLineEdit(settings.databasePath, database);
    m_editLocation->setObjectName(QStringLiteral("EditLocation"));
    locationLabel->setBuddy(m_editLocation);
    auto *browse = new QPushButton(tr("&..."), database);
    browse->setObjectName(QStringLiteral("ButtonSelLoc"));
    browse->setToolTip(tr("Browse..."));
    browse->setAccessibleName(tr("Browse..."));
    // Kept narrow, to the width of six dots plus 16 pixels.
    browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("......")) + 16);
    locationRow->addWidget(locationLabel);
    locationRow->addWidget(m_editLocation, 1);
    locationRow->addWidget(browse);
    databaseLayout->addLayout(locationRow);
    // The example is built from the user's home folder with native separators: a home of
    // /home/user gives /home/user/My Database/.
    databaseLayout->addWidget(new QLabel(
        tr("Path to the database files, for example: \"%1\"").arg(QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/My Database/"))),
        database));
    layout->addWidget(database);

    auto *read = new QGroupBox(tr("What to read on adding to the database"), this);
    auto *readLayout = new QHBoxLayout(read);
    m_radioCrc32 = new QRadioButton(tr("Read CRC32 from the files"), read);
    m_radioCrc32->setObjectName(QStringLiteral("RadioButtonCRC32"));
    m_radioFastCrc32 = new QRadioButton(tr("Read &CRC32 and MD5"), read);
    m_radioFastCrc32->setObjectName(QStringLiteral("RadioButtonFastCRC32"));
    (settings.crc32Only ? m_radioCrc32 : m_radioFastCrc32)->setChecked(true);
    readLayout->addWidget(m_radioCrc32);
    readLayout->addWidget(m_radioFastCrc32);
    m_th = CheckBox(read, "CheckBoxTh", tr("Thumbnails"), settings.thumbnail);
    m_th->setToolTip(tr("Keeps a small picture of every picture file, shown while its disk is not at hand "
                        "and used to find similar pictures"));
    readLayout->addWidget(m_th);
    layout->addWidget(read);
    // The leave-out masks are edited in their own widget, which also reports the problem that OK
    // checks.
    m_leaveOut = new LeaveOutEditor(settings.leaveOut, this);
    layout->addWidget(m_leaveOut);

    auto *search = new QGroupBox(tr("In the \"Search results\" dialog"), this);
    auto *searchLayout = new QVBoxLayout(search);
    m_acDb = CheckBox(search, "CheckBoxAcDB", tr("Auto-check duplicates"), settings.autoCheck);
    searchLayout->addWidget(m_acDb);
    // The same choice as the results' own "Check at least", kept for the next results.
    m_checkAtLeast = new QComboBox(search);
    m_checkAtLeast->setObjectName(QStringLiteral("ComboBoxCheckAtLeast"));
    m_checkAtLeast->setToolTip(tr("Duplicates less sure than this start unchecked"));
    // Three entries in this order, named by MatchStrengthName; the stored setting is matched
    // against those names.
    for (const MatchStrength strength : {MatchStrength::SizeCrc32, MatchStrength::Md5, MatchStrength::Identical})
        m_checkAtLeast->addItem(MatchStrengthName(strength));
    // findText gives -1 for a name that is not in the list, say an empty setting, and std::max
    // turns that into 0, the first strength.
    m_checkAtLeast->setCurrentIndex(std::max(0, m_checkAtLeast->findText(settings.checkAtLeast)));
    auto *checkAtLeastLabel = new QLabel(tr("Check at least:"), search);
    checkAtLeastLabel->setBuddy(m_checkAtLeast);
    auto *checkAtLeastRow = new QHBoxLayout;
    checkAtLeastRow->addWidget(checkAtLeastLabel);
    checkAtLeastRow->addWidget(m_checkAtLeast);
    checkAtLeastRow->addStretch(1);
    searchLayout->addLayout(checkAtLeastRow);
    m_readTb = CheckBox(search, "CheckBoxReadTB", tr("Read thumbnails"), settings.scanThumbs);
    m_readTb->setToolTip(tr("Also lists pictures that look like catalogued ones without being the same file"));
    m_grayD = CheckBox(search, "CheckBoxGrayD", tr("Gray distortion"), settings.grayDistortion);
    m_grayD->setToolTip(tr("A grey copy of a colour picture counts as similar"));
    m_colorD = CheckBox(search, "CheckBoxColorD", tr("Color distortion"), settings.colorDistortion);
    m_colorD->setToolTip(tr("A copy whose colours were shifted counts as similar"));
    searchLayout->addWidget(m_readTb);
    auto *distortions = new QHBoxLayout;
    // Indents the two distortion boxes by the check indicator's width plus 6 pixels so they sit
    // under the caption of Read thumbnails.
    distortions->addSpacing(m_readTb->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_readTb) + 6);
    distortions->addWidget(m_grayD);
    distortions->addWidget(m_colorD);
    distortions->addStretch(1);
    searchLayout->addLayout(distortions);
    layout->addWidget(search);

    auto *other = new QGroupBox(tr("Other"), this);
    auto *otherLayout = new QVBoxLayout(other);
    m_autoClose = CheckBox(other, "CheckBoxAutoClose", tr("Automatically close the \"Scanning\" window"),
                           settings.autoCloseScan);
    m_autoClose->setToolTip(tr("If you check this option, the window \"Scanning\" will be closed automatically when "
                               "scanning is over"));
    m_contextMenu = CheckBox(other, "CheckBoxContextMenu",
                             tr("Add command \"Scan for duplicates\" in the folder's context menu"), settings.addToMenu);
    m_but = CheckBox(other, "CheckBoxBut", tr("Use the old-styled buttons (with the borders)"), settings.oldButtons);
    otherLayout->addWidget(m_autoClose);
    otherLayout->addWidget(m_contextMenu);
    otherLayout->addWidget(m_but);
    layout->addWidget(other);

    // Kept settings: read and written with the others, never offered.
    m_disDb = CheckBox(this, "CheckBoxDisDB", tr("Display also files from database"), settings.useDatabase);
    m_welcome = CheckBox(this, "CheckBoxWelcome", tr("Display \"Welcome\" dialog"), settings.welcomeDialog);
    m_xp = CheckBox(this, "CheckBoxXP", tr("XP Style in the menus [restart program to apply this change]"),
                    settings.styleXP);
    // They have the dialog as parent but no place in a layout, and are hidden, so edited() can
    // still read their values.
    for (QCheckBox *hidden : {m_disDb, m_welcome, m_xp})
        hidden->hide();

    auto *buttons = new QHBoxLayout;
    auto *help = new QPushButton(style()->standardIcon(QStyle::SP_DialogHelpButton), tr("&Help"), this);
    help->setObjectName(QStringLiteral("BitBtnHelp"));
    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Fixes the dialog to its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(browse, &QPushButton::clicked, this, &OptionsDialog::chooseLocation);
    connect(help, &QPushButton::clicked, this, [this] { OpenHelpPage(this); });
    // clicked is emitted for the user's click, not for setChecked, so offerMd5Upgrade turning
    // CRC32 back on does not call anything again.
    connect(m_radioFastCrc32, &QRadioButton::clicked, this, &OptionsDialog::offerMd5Upgrade);
    // While the leave-out editor reports a problem OK only warns, and the dialog stays open.
    connect(ok, &QPushButton::clicked, this, [this] {
        // Masks that cannot be used are not stored: every later add would fail on them.
        if (const QString problem = m_leaveOut->problem(); !problem.isEmpty()) {
            QMessageBox::warning(this, tr("Options"), tr("Leave out while adding: %1").arg(problem));
            return;
        }
        accept();
    });
    // Closing the window also ends in reject, so it counts the same as Cancel.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    cancel->setFocus();
}

Settings OptionsDialog::edited() const
{
    // Starts from the copy made at construction, so fields with no control here come back
    // unchanged.
    Settings result = m_settings;
    // Returned as typed; the caller trims and compares it.
    result.databasePath = m_editLocation->text();
    result.crc32Only = m_radioCrc32->isChecked();
    result.autoCheck = m_acDb->isChecked();
    // The shown name of the strength, the same text the constructor looked up.
    result.checkAtLeast = m_checkAtLeast->currentText();
    result.autoCloseScan = m_autoClose->isChecked();
    result.addToMenu = m_contextMenu->isChecked();
    result.oldButtons = m_but->isChecked();
    result.thumbnail = m_th->isChecked();
    result.grayDistortion = m_grayD->isChecked();
    result.colorDistortion = m_colorD->isChecked();
    result.useDatabase = m_disDb->isChecked();
    result.scanThumbs = m_readTb->isChecked();
    result.welcomeDialog = m_welcome->isChecked();
    result.styleXP = m_xp->isChecked();
    result.leaveOut = m_leaveOut->masks();
    return result;
}

void OptionsDialog::chooseLocation()
{
    QFileDialog dialog(this, tr("Select directory for database"), m_editLocation->text());
    dialog.setObjectName(QStringLiteral("BrowseFolder"));
    // Qt's own dialog, not the platform's, in folder mode and listing folders only.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Cancel or an empty selection leaves the typed path as it was; a choice replaces it, written
    // with native separators.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_editLocation->setText(QDir::toNativeSeparators(dialog.selectedFiles().front()));
}

void OptionsDialog::offerMd5Upgrade()
{
    // Asked at click time, so the check is made on the catalogue that is open now; with none open
    // nothing is asked and MD5 stays chosen.
    Catalogue *catalogue = m_catalogue();
    if (!catalogue)
        return;
    try {
        // Already upgraded: MD5 stays chosen and nothing else happens.
        if (CatalogueBrowser(*catalogue).hasMd5Columns())
            return;
    } catch (const Error &e) {
        // A catalogue that cannot be read leaves the MD5 choice as it was clicked.
        QMessageBox::warning(this, tr("Options"), tr("The catalogue could not be read:\n%1").arg(e.message()));
        return;
    }
    QMessageBox question(QMessageBox::Question, tr("Upgrade database?"),
                         tr("Your database does not have MD5 support. Upgrade database to MD-supported?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("UpgradeQuestion"));
    // Declining turns the choice back to CRC32.
    if (question.exec() != QMessageBox::Yes) {
        m_radioCrc32->setChecked(true);
        return;
    }
    // Opening a catalogue adds the MD5 columns it lacks, in one transaction; values for the files
    // already there are not computed (they were read without MD5, and stay so).
    const QString directory = catalogue->databaseDirectory();
    ProgressJob job;
    job.heading = tr("Adding MD5 support to the database, please wait...");
    job.subject = QDir::toNativeSeparators(directory);
    job.countCaption.clear(); // one step, nothing to count
    job.failureCaption = tr("Upgrade database?");
    job.failureText = [](const QString &failure) { return tr("The database could not be upgraded:\n%1").arg(failure); };
    // Opens a second Catalogue on the same directory, and that opening performs the upgrade; it
    // then checks that the columns are really there.
    job.run = [&directory](JobProgress &, JobReporter &) {
        Catalogue upgraded(directory);
        if (!CatalogueBrowser(upgraded).hasMd5Columns())
            throw Error(tr("the catalogue still has no MD5 columns"));
        return JobResult();
    };
    // A finished job keeps MD5 chosen; RunJob is given the dialog's copy of the settings, not the
    // session's.
    if (RunJob(this, m_settings, std::move(job)).outcome() == JobOutcome::Done)
        return;
    // Volumes read with MD5 could not be stored in it: they go on being read with CRC32 only.
    m_radioCrc32->setChecked(true);
}

} // namespace cdk::ui
