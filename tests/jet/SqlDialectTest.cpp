// The names and quoting of jetdb's SQL dialects, with names longer than any
// Access file holds (JetdbSqlSchemaTest runs the dialects on files): within
// each database's limit (MySQL 64 characters, PostgreSQL 63 bytes, SQLite
// none), unique as the database compares names, never one it keeps for
// itself; quotes that nothing inside a name or text can end.
#include "MysqlSchemaDialect.h"
#include "PostgresSchemaDialect.h"
#include "SqliteSchemaDialect.h"

#include <gtest/gtest.h>

#include <regex>

using namespace jetdb;

namespace {

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::size_t characters(const std::string& utf8)
{
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

TEST(SqlDialectNames, WithinEachDatabasesLimitAndUnique)
{
    const MysqlSchemaDialect mysql;
    const PostgresSchemaDialect postgres;
    const SqliteSchemaDialect sqlite;
    const std::string hash = "_[0-9a-f]{8}";
    struct Case {
        const SqlDialect* dialect;
        std::vector<std::string> before; // names the scope gave first
        std::string name;
        std::string expected;            // a regular expression
    };
    const std::vector<Case> cases = {
        {&mysql, {}, repeated("a", 64), repeated("a", 64)},
        {&mysql, {}, repeated("a", 65), "a{55}" + hash},
        {&mysql, {}, repeated("登", 64), repeated("登", 64)}, // 192 bytes: MySQL counts characters
        {&mysql, {}, repeated("登", 65), "(登){55}" + hash},
        {&mysql, {repeated("a", 70)}, repeated("a", 69) + "b", "a{55}" + hash},
        {&mysql, {"Serial"}, "SERIAL", "SERIAL" + hash},
        {&mysql, {"Ä"}, "ä", "ä" + hash},
        {&postgres, {}, "Serial", "serial"},
        {&postgres, {}, repeated("a", 64), "a{54}" + hash},
        {&postgres, {}, repeated("登", 22), "(登){18}" + hash}, // cut between characters
        {&postgres, {"serial"}, "SERIAL", "serial" + hash},
        {&sqlite, {}, repeated("a", 300), "a{300}"},
        {&sqlite, {}, "sqlite_stat1", "_sqlite_stat1"},
        {&sqlite, {}, "SQLite_keys", "_SQLite_keys"},
        {&sqlite, {"Serial"}, "serial", "serial" + hash},
        {&sqlite, {"Ä"}, "ä", "ä"}, // SQLite folds ASCII letters only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base::NameScope scope(c.dialect->relationNames());
        std::vector<std::string> given;
        for (const std::string& name : c.before) given.push_back(scope.take(name));
        const std::string name = scope.take(c.name);
        EXPECT_TRUE(std::regex_match(name, std::regex(c.expected))) << name;
        for (const std::string& earlier : given) EXPECT_NE(name, earlier);
        if (c.dialect == &mysql) {
            EXPECT_LE(characters(name), 64u);
        }
        if (c.dialect == &postgres) {
            EXPECT_LE(name.size(), 63u);
        }
        // The same name in a new scope: the same result, so that a file always gets the same names.
        base::NameScope again(c.dialect->relationNames());
        for (const std::string& earlier : c.before) again.take(earlier);
        EXPECT_EQ(again.take(c.name), name);
    }
}

TEST(SqlDialectQuoting, NothingInsideEndsTheQuotes)
{
    const MysqlSchemaDialect mysql;
    const PostgresSchemaDialect postgres;
    const SqliteSchemaDialect sqlite;
    EXPECT_EQ(mysql.identifier("a`b\"c"), "`a``b\"c`");
    EXPECT_EQ(sqlite.identifier("A\"b`c"), "\"A\"\"b`c\"");
    EXPECT_EQ(postgres.identifier("A\"b"), "\"a\"\"b\"");
    // A backslash is an escape in MySQL unless sql_mode says NO_BACKSLASH_ESCAPES:
    // such a text goes as its bytes, which read the same either way.
    EXPECT_EQ(MysqlSchemaDialect::text("it's"), "'it''s'");
    EXPECT_EQ(MysqlSchemaDialect::text("a\\'b"), "_utf8mb4 X'615C2762'");
    EXPECT_EQ(SqliteSchemaDialect::text("it's \\"), "'it''s \\'");
    const std::string nul("a\0b", 3);
    for (const SqlDialect* dialect : std::vector<const SqlDialect*>{&mysql, &postgres, &sqlite})
        EXPECT_THROW(dialect->identifier(nul), std::exception);
    EXPECT_THROW(MysqlSchemaDialect::text(nul), std::exception);
    EXPECT_THROW(SqliteSchemaDialect::text(nul), std::exception);
}

TEST(SqlDialectDefaults, MysqlWritesEachAsTheServerTakesIt)
{
    const MysqlSchemaDialect mysql;
    struct Case {
        jet::ColumnType type;
        std::string access;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {jet::ColumnType::Memo, "'x'", "('x')"}, // a long text takes a default only as an expression
        {jet::ColumnType::Text, "\"a\\b\"", "_utf8mb4 X'615C62'"},
        {jet::ColumnType::DateTime, "Now()", "current_timestamp(3)"}, // the column's precision, as required
        {jet::ColumnType::DateTime, "#2021-03-04 05:06:07#", "'2021-03-04 05:06:07'"},
        {jet::ColumnType::Boolean, "Yes", "true"},
        {jet::ColumnType::Long, "True", "-1"},
        {jet::ColumnType::Guid, "GenGUID()", "(concat('{', upper(uuid()), '}'))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        jet::ColumnDef column;
        column.type = c.type;
        const AccessDefault value = AccessDefault::read(c.access, c.type);
        std::string refusal = value.refusal;
        ASSERT_EQ(refusal, "");
        EXPECT_EQ(mysql.defaultExpression(value, column, refusal), c.expected);
        EXPECT_EQ(refusal, "");
    }
}
