#include "exchange/CsvFormat.h"

#include <QDir>

namespace cdk {

namespace {

// Exchanges "/" and "\" in one pass.
QString SwapSlashes(QString text)
{
    for (QChar &c : text) {
        if (c == u'/')
            c = u'\\';
        else if (c == u'\\')
            c = u'/';
    }
    return text;
}

} // namespace

CsvFolder CsvFolderFromNative(const QString &nativePath)
{
    // After this, "/" separates folders and any "\" left is part of a name.
    const QString path = QDir::fromNativeSeparators(nativePath);
    return {SwapSlashes(path), path.contains(u'\\')};
}

QString NativeFromCsvFolder(const QString &field, bool quoted)
{
    QString path = field;
    if (quoted)
        path = SwapSlashes(path);
    else
        path.replace(u'\\', u'/');
    return QDir::toNativeSeparators(path);
}

} // namespace cdk
