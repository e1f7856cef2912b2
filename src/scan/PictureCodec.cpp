/*
 * Finds the picture module first in the program's folder, then in CDK_MODULE_DIR relative to it,
 * looks up its exported entry function and calls it for the codec. LoadPictureCodec runs that
 * search once per process under std::call_once and keeps both the codec and the reason for a
 * failure, so each later call returns the same codec or throws the same reason without searching
 * again.
 */
#include "scan/PictureCodec.h"

#include "core/Error.h"
#include "platform/Module.h"

#include <QDir>

#include <mutex>

namespace cdk {

namespace {

// Where an installed program's modules lie, relative to the program's folder; set by the build.
#ifndef CDK_MODULE_DIR
#define CDK_MODULE_DIR "../lib/cdkorv"
#endif

const PictureCodec *Load(QString &why)
{
    const QString file = platform::ModuleFileName(QLatin1String(kPictureModule));
    const QDir programFolder(platform::ProgramFolder());
    QStringList tried;
    for (const QString &folder : {programFolder.path(), programFolder.filePath(QStringLiteral(CDK_MODULE_DIR))}) {
        const QString path = QDir::cleanPath(QDir(folder).filePath(file));
        // A missing file lets the next folder be tried; a file that exists but cannot be loaded
        // ends the search at once, and the next folder is never tried.
        if (!QFile::exists(path)) {
            tried << path;
            continue;
        }
        QString error;
        void *entry = platform::ModuleSymbol(path, kPictureModuleEntry, error);
        if (!entry) {
            why = QStringLiteral("Cannot load the picture module %1: %2").arg(path, error);
            return nullptr;
        }
        using Entry = const PictureCodec *(*)();
        return reinterpret_cast<Entry>(entry)();
    }
    why = QStringLiteral("The picture module is not installed (looked for %1)").arg(tried.join(QStringLiteral(", ")));
    return nullptr;
}

} // namespace

const PictureCodec &LoadPictureCodec()
{
    static std::once_flag once;
    static const PictureCodec *codec = nullptr;
    static QString why;
    std::call_once(once, [] { codec = Load(why); });
    if (!codec)
        throw Error(why);
    return *codec;
}

} // namespace cdk
