#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "jet/Value.h"

namespace sql {

// The pattern of a `like`. Both wildcard sets are wildcards, whatever the
// statement's origin (Access's query window uses the first, ADO and OLE DB
// the second), so that a pattern means one thing in the file's engine and
// on a server:
//   *  %     any run of characters (also none)
//   ?  _     one character
//   #        one digit 0-9
//   [abc]    one of the characters; [a-z] one in that range; [!abc] [!a-z] none of them
//   [*] [%] [_] [?] [#] [[]  the character itself ([-] too; ] alone is itself)
// Characters compare as `=` compares texts (jet::TextCollation): without
// regard to case, accents counting; a range holds what sorts between its ends.
// The whole text must match.
class LikePattern {
public:
    // A pattern that cannot be read: the message and the character (UTF-16
    // position) where the fault is.
    class Error : public std::runtime_error {
    public:
        Error(const std::string& message, size_t position) : std::runtime_error(message), position_(position) {}
        size_t position() const { return position_; }

    private:
        size_t position_;
    };

    struct Range {
        std::u16string low;  // one character (two units for one beyond the BMP)
        std::u16string high; // the same as low for a single character
    };
    struct Element {
        enum class Kind { AnyRun, OneCharacter, Digit, Character, Set };
        Kind kind = Kind::Character;
        std::u16string character; // Character
        std::vector<Range> set;   // Set
        bool negated = false;     // Set: [!...]
    };

    // Throws Error for an unclosed '[', an empty '[]' or a range whose ends are reversed.
    static LikePattern parse(std::u16string_view pattern);

    bool matches(std::u16string_view text) const;
    const std::vector<Element>& elements() const { return elements_; }
    // Whether the pattern has only runs, single characters and plain characters.
    bool isPlain() const;

private:
    bool elementMatches(const Element& e, std::u16string_view c) const;

    std::vector<Element> elements_;
    // Collation keys of the pattern's characters and range ends, made once.
    std::vector<std::vector<std::pair<jet::Bytes, jet::Bytes>>> keys_;
    mutable jet::Bytes scratch_;
};

} // namespace sql
