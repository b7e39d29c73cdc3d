#pragma once
#include "base/Error.h"

namespace jet {

// Every failure of the engine: damaged file, refused write, bad value, and
// the file system's own refusals (base::PlatformFile), which the engine
// handles as its own (a file that cannot be opened for writing is opened for
// reading, say).
using JetError = base::Error;

// The file is not an Access database this engine can work with (another
// format or version, texts in a code page it does not know, or an .accdb
// file encrypted with Office's encryption).
class UnsupportedFormatError : public JetError {
public:
    using JetError::JetError;
};

// The file has a database password and it was not given, or another was.
// The message names the file, never a password.
class PasswordError : public JetError {
public:
    using JetError::JetError;
};

// Another process holds the write lock of the file.
class LockedError : public JetError {
public:
    using JetError::JetError;
};

} // namespace jet
