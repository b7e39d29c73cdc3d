// Fuzz target: an Access DefaultValue expression, as a hostile file may
// hold it, translated for a column of every type in each of jetdb's SQL
// dialects (PostgreSQL, SQLite, MySQL). A translation must be one whole
// expression of a known shape (a keyword, a number, a function the dialect
// writes itself, or one text literal that the database's scanner ends
// exactly at its last character); anything else is refused. A crash, or a
// translation of another shape, aborts.
#include "AccessDefault.h"
#include "MysqlSchemaDialect.h"
#include "PostgresSchemaDialect.h"
#include "SqliteSchemaDialect.h"

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

// Where a scanner ends a literal whose opening quote is at `start`: with
// `backslashes`, a backslash escapes the next character (PostgreSQL's E'',
// and MySQL unless NO_BACKSLASH_ESCAPES); a doubled quote is one quote.
std::size_t literalEnd(const std::string& text, std::size_t start, bool backslashes)
{
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        if (backslashes && text[i] == '\\') ++i;
        else if (text[i] == '\'') {
            if (i + 1 < text.size() && text[i + 1] == '\'') ++i;
            else return i;
        }
    }
    return std::string::npos;
}

bool oneLiteral(const std::string& text, std::size_t start, bool backslashes)
{
    return text.size() > start && text[start] == '\'' && literalEnd(text, start, backslashes) == text.size() - 1;
}

const std::regex kNumber("NULL|-?[0-9][0-9.eE+-]*");

bool postgresShape(const std::string& expression)
{
    static const std::regex plain("localtimestamp\\(3\\)|current_date|gen_random_uuid\\(\\)|true|false|"
                                  "timestamp '[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}'");
    return std::regex_match(expression, plain) || std::regex_match(expression, kNumber) ||
           (expression.compare(0, 1, "E") == 0 && oneLiteral(expression, 1, true));
}

bool sqliteShape(const std::string& expression)
{
    if (expression.compare(0, 2, "('") == 0 && expression.back() == ')') return true; // the GUID: checked below
    static const std::regex plain("\\(datetime\\('now', 'localtime'(, 'start of day')?\\)\\)");
    return std::regex_match(expression, plain) || std::regex_match(expression, kNumber) || oneLiteral(expression, 0, false);
}

bool mysqlShape(const std::string& expression)
{
    static const std::regex plain("current_timestamp\\(3\\)|\\(curdate\\(\\)\\)|\\(concat\\('\\{', upper\\(uuid\\(\\)\\), "
                                  "'\\}'\\)\\)|true|false|\\(?_utf8mb4 X'([0-9A-F]{2})*'\\)?");
    if (std::regex_match(expression, plain) || std::regex_match(expression, kNumber)) return true;
    // A text, in parentheses for a long text column; read alike with and without backslash escapes.
    const std::string literal =
        expression.size() > 2 && expression.front() == '(' && expression.back() == ')' ? expression.substr(1, expression.size() - 2)
                                                                                      : expression;
    return literal.find('\\') == std::string::npos && oneLiteral(literal, 0, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string expression(reinterpret_cast<const char*>(data), size);
    static const jetdb::PostgresSchemaDialect postgres;
    static const jetdb::SqliteSchemaDialect sqlite;
    static const jetdb::MysqlSchemaDialect mysql;
    static const std::string sqliteGuid = [] {
        jet::ColumnDef column;
        column.type = jet::ColumnType::Guid;
        std::string refusal;
        return sqlite.defaultExpression(jetdb::AccessDefault::read("GenGUID()", column.type), column, refusal);
    }();
    for (jet::ColumnType type : {jet::ColumnType::Boolean, jet::ColumnType::Long, jet::ColumnType::Double,
                                 jet::ColumnType::Numeric, jet::ColumnType::Currency, jet::ColumnType::DateTime,
                                 jet::ColumnType::Text, jet::ColumnType::Memo, jet::ColumnType::Guid,
                                 jet::ColumnType::Binary}) {
        jet::ColumnDef column;
        column.type = type;
        const jetdb::AccessDefault value = jetdb::AccessDefault::read(expression, type);
        if (value.refusal.empty() == (value.kind == jetdb::AccessDefault::Kind::Refused)) std::abort();
        if (!value.refusal.empty()) continue;
        std::string refusal;
        const std::string inPostgres = postgres.defaultExpression(value, column, refusal);
        const std::string inSqlite = sqlite.defaultExpression(value, column, refusal);
        const std::string inMysql = mysql.defaultExpression(value, column, refusal);
        if (!refusal.empty()) std::abort(); // no dialect refuses what AccessDefault reads
        if (!postgresShape(inPostgres) || !mysqlShape(inMysql)) std::abort();
        if (!sqliteShape(inSqlite) || (inSqlite.compare(0, 2, "('") == 0 && inSqlite != sqliteGuid)) std::abort();
    }
    return 0;
}
