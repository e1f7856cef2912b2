#include "exchange/CsvFormat.h"

#include <QDir>

namespace cdk {

QString CsvFolderFromNative(const QString &nativePath)
{
    QString field = QDir::fromNativeSeparators(nativePath);
    field.replace(u'/', u'\\');
    return field;
}

QString NativeFromCsvFolder(const QString &field)
{
    QString path = field;
    path.replace(u'\\', u'/');
    return QDir::toNativeSeparators(path);
}

} // namespace cdk
