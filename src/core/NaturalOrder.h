#pragma once

#include <QByteArrayView>
#include <QString>

namespace cdk {

// Orders names as people read them: a run of digits compares by its value, so "file2" comes before
// "file10", and letters compare without regard to case. Names that differ only in letter case or in
// leading zeros compare equal; whoever needs a total order breaks such ties itself. A run of digits
// sorts where the character "0" would.
//
// The bytes are a name as the catalogue stores it (UTF-8, see NativeName.h).
int NaturalCompare(QByteArrayView a, QByteArrayView b);
int NaturalCompare(const QString &a, const QString &b);

} // namespace cdk
