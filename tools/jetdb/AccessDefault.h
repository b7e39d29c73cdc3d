#pragma once

#include "jet/TableDef.h"
#include "jet/Value.h"

#include <string>

namespace jetdb {

// An Access column's DefaultValue read for a column of another database
// system: what it means, for each SQL dialect to write its own way. The
// expression is read by the SQL layer's lexer and rebuilt from its value,
// never copied: a number, a 'text' or "text", a #date#, True, False, Yes,
// No, Null, Now(), Date() or GenGUID(), with an optional leading '=', each
// only into a column whose type takes it. Anything else is refused with the
// reason, so that the caller can warn and leave the default out.
struct AccessDefault {
    enum class Kind { Refused, Now, Today, NewGuid, Null, Boolean, Number, Text, Date };
    Kind kind = Kind::Refused;
    bool yes = false;       // Boolean
    std::string number;     // Number: its digits, signed ("-1.5", "1e+30")
    std::string text;       // Text, UTF-8 without NUL
    jet::DateTime date{};   // Date
    std::string refusal;    // Refused: why

    static AccessDefault read(const std::string& accessExpression, jet::ColumnType type);
    static AccessDefault refused(std::string why);
};

} // namespace jetdb
