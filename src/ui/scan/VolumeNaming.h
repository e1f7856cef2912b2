#pragma once

#include <QString>

namespace cdk::ui {

// The name proposed for a new volume rooted at `path`: its label or folder name, and for a root
// that has neither (an unlabelled "/") the computer's name, so a proposal is never empty. Whether
// a name may be taken is the catalogue's rule (CatalogueBrowser::checkVolumeName).
QString ProposedVolumeName(const QString &path);

} // namespace cdk::ui
