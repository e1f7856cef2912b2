#pragma once

#include <QString>

namespace cdk::ui {

// Opens a document with the desktop's default application for it; tests put a recorder in its place.
class DocumentOpener
{
public:
    virtual ~DocumentOpener() = default;
    // False when no application could be started for it.
    virtual bool open(const QString &path) = 0;
};

// The desktop's own (QDesktopServices), never through a shell command line.
class DesktopDocumentOpener final : public DocumentOpener
{
public:
    bool open(const QString &path) override;
};

} // namespace cdk::ui
