#pragma once

#include "base/Value.h"

#include <QString>

#include <string>
#include <vector>

// The program's statements are written in Access's SQL; PostgreSQL reads
// most of it as it is. What differs, and how it is written for the server:
//   [Name]            "name"   (names are kept in lower case on the server,
//                              where unquoted names fold to lower case)
//   #2024-05-01 10:00# timestamp '2024-05-01 10:00:00' (also #5/1/2024#, US order)
//   'it''s'           E'it''s' (a text in the quoting that reads the same
//                              whatever the server's standard_conforming_strings)
//   select top 5 …    select … limit 5; with an order by
//                     select … order by … fetch first 5 rows with ties (Access's ties)
//   x like 'a*'       x ILIKE E'a%'   (plain patterns: *, %, ?, _)
//   x like 'K#[!x]*'  x ~* E'^K[0-9][^x].*$' (# and [sets]; ranges only of digits,
//                     since the server's ranges are not Access's sort order)
//   x not like …      x NOT ILIKE … / x !~* …
//   x like ?          x ~* ?, the bound pattern made a regular expression by likeRegex
// (see sql::LikePattern: both wildcard sets, case ignored as Jet ignores it;
// the server folds case by its database's LC_CTYPE, which must not be C for
// letters beyond ASCII).
// The statement is read by the SQL layer's lexer, as the file's engine reads
// it, but for what the program itself writes in the server's SQL: "names" in
// double quotes (jetdb migrate's statements rely on them; a "text" in double
// quotes is a name on the server, so texts for both go in single quotes),
// E'texts' and :: casts pass unchanged; so does everything else. Names and
// texts are quoted by postgres::Quoting.
class PostgresDialect {
public:
    struct Translation {
        QString text;
        // The ? marks (0 for the first) that give a like its pattern.
        std::vector<int> likeMarks;
    };
    // Throws EDatabaseError for a date literal that is not a date, an
    // unclosed bracket, quote or date, a bad like pattern or top clause.
    static Translation translateStatement(const QString& accessStatement);
    static QString translate(const QString& accessStatement) { return translateStatement(accessStatement).text; }
    // A like pattern as the regular expression `~*` matches the same texts
    // with. Throws EDatabaseError for a pattern the server cannot match alike.
    static QString likeRegex(const std::u16string& pattern);
    // A name as the server keeps it: lower case, in double quotes.
    static QString identifier(const QString& name);
    // A value as a literal of the server's SQL: NULL, true/false, numbers,
    // timestamp '…' (milliseconds kept), E'…' texts, E'\\x…'::bytea, E'…'::uuid.
    // Throws EDatabaseError for a text holding a NUL character, which the
    // server cannot store.
    static QString literal(const base::Value& value);
};
