#include "ui/browser/BrowserItem.h"

#include "ui/common/ThemeIcon.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>

namespace cdk::ui {

QString JoinPath(const QString &path, const QString &name)
{
    if (path.endsWith(QLatin1Char('/')))
        return path + name;
    return path + QLatin1Char('/') + name;
}

QIcon CatalogueIcon()
{
    return ThemeIcon("server-database", QStyle::SP_DriveHDIcon);
}

QIcon VolumeIcon()
{
    return ThemeIcon("drive-harddisk", QStyle::SP_DriveCDIcon);
}

QIcon FolderIcon()
{
    return ThemeIcon("folder", QStyle::SP_DirIcon);
}

QIcon FileIcon(const QString &name)
{
    // A folder of 100,000 files has few types: one look-up per type, not per row painted. The type
    // comes from the name alone: the file is never read (its volume may not even be at hand).
    static QHash<QString, QIcon> icons;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    auto found = icons.constFind(type.name());
    if (found != icons.constEnd())
        return *found;
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName(), ThemeIcon("text-x-generic", QStyle::SP_FileIcon));
    icons.insert(type.name(), icon);
    return icon;
}

QString FileTypeName(const QString &name)
{
    return QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment();
}

QString FolderTypeName()
{
    return QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
}

QString SizeText(std::int64_t bytes)
{
    return QLocale().formattedDataSize(bytes, 1);
}

QString ExactSizeText(std::int64_t bytes)
{
    return QCoreApplication::translate("cdk::ui::BrowserItem", "%1 bytes").arg(QLocale().toString(qlonglong(bytes)));
}

QString SizeAndBytesText(std::int64_t bytes)
{
    // Below a KiB the short form is the exact one.
    if (bytes > -1024 && bytes < 1024)
        return ExactSizeText(bytes);
    return QStringLiteral("%1 (%2)").arg(SizeText(bytes), ExactSizeText(bytes));
}

} // namespace cdk::ui
