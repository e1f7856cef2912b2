#pragma once

#include <QString>

#include <stdexcept>

namespace cdk {

// Every failure of the core is one of these: the message names what failed and why,
// ready to be shown to the user or written to the exception log as it is.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A file or folder could not be opened, read, written or removed.
class IoError final : public Error
{
public:
    using Error::Error;
};

// The catalogue database refused an operation; carries SQLite's own message.
class DbError final : public Error
{
public:
    using Error::Error;
};

} // namespace cdk
