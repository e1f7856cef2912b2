#pragma once

#include <QColor>

#include <cstdlib>

namespace cdk::test {

// Whether a pixel read back from a picture shows `expected`, as near as JPEG keeps a flat colour.
inline bool NearColour(QColor shown, QColor expected)
{
    return shown.isValid() && std::abs(shown.red() - expected.red()) < 24 &&
           std::abs(shown.green() - expected.green()) < 24 && std::abs(shown.blue() - expected.blue()) < 24;
}

} // namespace cdk::test
