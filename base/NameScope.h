#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace base {

// Names of objects made in another database system, unique in one of its
// namespaces and within its limit on a name's length. A name longer than
// that, or one the scope has given already (as the system compares names),
// is cut at a character boundary and ends in '_' and eight hex digits of a
// hash of the whole name, so that the same file always gets the same names.
class NameScope {
public:
    enum class Letters {
        Lowered,          // given in lower case (ASCII letters), compared as given
        AsciiInsensitive, // kept, compared ignoring the case of ASCII letters
        Insensitive,      // kept, compared ignoring case as NameCase does
    };
    struct Rules {
        std::size_t longest = 0;   // 0: no limit
        bool countsCharacters = false; // `longest` counts UTF-8 characters, not bytes
        Letters letters = Letters::AsciiInsensitive;
        // Names the system keeps for itself start with this (compared
        // ignoring ASCII case); such a name is given with a leading '_'.
        std::string reservedPrefix;
    };

    explicit NameScope(Rules rules) : rules_(std::move(rules)) {}

    // The name for `name`, unique in this scope.
    std::string take(const std::string& name);
    bool has(const std::string& name) const { return taken_.count(key(name)) != 0; }
    // `name` as the scope gives it when nothing forces a change (its letters
    // lowered where the rules lower them): a given name other than this was renamed.
    std::string unchanged(const std::string& name) const;

    static std::string lowerAscii(std::string name);

private:
    std::string key(const std::string& name) const;
    std::size_t length(const std::string& name) const;
    std::string prefixOf(const std::string& name, std::size_t units) const;

    Rules rules_;
    std::set<std::string> taken_;
};

} // namespace base
