#pragma once

#include "base/NameScope.h"

namespace postgres {

// Names of objects made on the server. The server folds unquoted names to
// lower case (ASCII letters only) and keeps at most 63 bytes of a name,
// cutting longer ones, so that two names alike in their first 63 bytes
// would become one. A scope hands out names as the server will keep them:
// lower case, and a name longer than that, or one the scope has given
// already, is shortened to a unique one (base::NameScope).
class NameScope : public base::NameScope {
public:
    static constexpr std::size_t kLongest = 63; // bytes; the server's NAMEDATALEN - 1

    NameScope() : base::NameScope(rules()) {}
    static Rules rules() { return {kLongest, false, Letters::Lowered, {}}; }
};

} // namespace postgres
