#include "platform/Module.h"

#include "platform/ProgramStart.h"

#include <QFile>

#include <dlfcn.h>

namespace cdk::platform {

QString ProgramFolder()
{
    const std::string folder = OwnFolder();
    // The root folder keeps its separator; any other loses it, as a folder's path is written.
    return folder.size() <= 1 ? QFile::decodeName(folder.c_str())
                              : QFile::decodeName(folder.substr(0, folder.size() - 1).c_str());
}

QString ModuleFileName(const QString &baseName)
{
    return baseName + QStringLiteral(".so");
}

void *ModuleSymbol(const QString &file, const char *symbol, QString &error)
{
    // RTLD_LOCAL: the module's own copies of shared code never stand in for the program's.
    void *module = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    void *found = ::dlsym(module, symbol);
    if (!found) {
        error = QStringLiteral("%1 has no %2").arg(file, QLatin1String(symbol));
        ::dlclose(module);
    }
    return found;
}

} // namespace cdk::platform
