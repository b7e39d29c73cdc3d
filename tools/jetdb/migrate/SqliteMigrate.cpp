#include "SqliteMigrate.h"

#include "../Commands.h"
#include "../SqlSchema.h"
#include "../SqliteSchemaDialect.h"

#include "jet/Database.h"
#include "jet/StagedFile.h"
#include "jet/Table.h"

#include <sqlite3.h>

#include <iostream>
#include <memory>
#include <stdexcept>

namespace jetdb {
namespace {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); } // rolls back what was not committed
};
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

[[noreturn]] void fail(sqlite3* db, const std::string& doing)
{
    throw std::runtime_error(doing + ": " + sqlite3_errmsg(db));
}

void execute(sqlite3* db, const std::string& statement, const std::string& doing)
{
    if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, doing);
}

Statement prepare(sqlite3* db, const std::string& statement, const std::string& doing)
{
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, statement.c_str(), int(statement.size()), &prepared, nullptr) != SQLITE_OK)
        fail(db, doing);
    return Statement(prepared);
}

int bindText(sqlite3_stmt* statement, int at, const std::string& text)
{
    return sqlite3_bind_text64(statement, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// A value as the column's type keeps it in SQLite (SqliteSchemaDialect).
int bindValue(sqlite3_stmt* statement, int at, const jet::Value& value)
{
    struct Visitor {
        sqlite3_stmt* statement;
        int at;
        int operator()(std::monostate) const { return sqlite3_bind_null(statement, at); }
        int operator()(bool b) const { return sqlite3_bind_int(statement, at, b ? 1 : 0); }
        int operator()(int64_t i) const { return sqlite3_bind_int64(statement, at, i); }
        int operator()(double d) const { return sqlite3_bind_double(statement, at, d); }
        // As their digits: the column's numeric affinity makes them numbers.
        int operator()(jet::Currency c) const { return bindText(statement, at, jet::currencyToString(c)); }
        int operator()(const jet::Decimal& d) const { return bindText(statement, at, jet::decimalToString(d)); }
        int operator()(jet::DateTime dt) const { return bindText(statement, at, SqlDialect::dateTimeText(dt)); }
        int operator()(const std::u16string& text) const { return bindText(statement, at, jet::toUtf8(text)); }
        int operator()(const jet::Bytes& bytes) const
        {
            // An empty blob bound from no bytes would be NULL.
            if (bytes.empty()) return sqlite3_bind_zeroblob(statement, at, 0);
            return sqlite3_bind_blob64(statement, at, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        }
        int operator()(const jet::Guid& g) const { return bindText(statement, at, jet::guidToString(g)); }
    };
    return std::visit(Visitor{statement, at}, value);
}

uint64_t copyRows(sqlite3* db, jet::Table& table, const SqlSchema::Table& target, const SqliteSchemaDialect& dialect)
{
    std::string insert = "insert into " + dialect.identifier(target.name) + " (";
    std::string marks;
    for (std::size_t i = 0; i < target.columns.size(); ++i) {
        insert += (i ? ", " : "") + dialect.identifier(target.columns[i]);
        marks += i ? ", ?" : "?";
    }
    insert += ") values (" + marks + ")";
    const std::string where = "table " + SqlSchema::shown(target.fileName);
    const Statement statement = prepare(db, insert, where);
    uint64_t rows = 0;
    table.scan([&](jet::RowLocator, std::vector<jet::Value>& values) {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (bindValue(statement.get(), int(i + 1), values[i]) != SQLITE_OK)
                fail(db, where + ", column " + SqlSchema::shown(table.def().columns[i].utf8Name));
        if (sqlite3_step(statement.get()) != SQLITE_DONE) fail(db, where + ", row " + std::to_string(rows + 1));
        sqlite3_reset(statement.get());
        ++rows;
        return true;
    });
    return rows;
}

int64_t scalar(sqlite3* db, const std::string& select, const std::string& doing, const std::string& bound = {})
{
    const Statement statement = prepare(db, select, doing);
    if (!bound.empty() && bindText(statement.get(), 1, bound) != SQLITE_OK) fail(db, doing);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) fail(db, doing);
    return sqlite3_column_int64(statement.get(), 0);
}

// The autonumber continues after every number the file ever gave out, not
// only after the highest id left.
void continueAutonumber(sqlite3* db, const jet::TableDef& def, const SqlSchema::Table& target)
{
    bool hasAutonumber = false;
    for (const jet::ColumnDef& column : def.columns) hasAutonumber = hasAutonumber || (column.flags & jet::kColumnAutoLong);
    if (!hasAutonumber || def.autoNumber <= 0) return;
    const std::string doing = "table " + SqlSchema::shown(target.fileName) + ": its autonumber";
    const bool counted = scalar(db, "select count(*) from sqlite_sequence where name = ?", doing, target.name) > 0;
    const Statement statement =
        prepare(db,
                counted ? "update sqlite_sequence set seq = max(seq, ?1) where name = ?2"
                        : "insert into sqlite_sequence (seq, name) values (?1, ?2)",
                doing);
    if (sqlite3_bind_int64(statement.get(), 1, def.autoNumber) != SQLITE_OK || bindText(statement.get(), 2, target.name) != SQLITE_OK ||
        sqlite3_step(statement.get()) != SQLITE_DONE)
        fail(db, doing);
}

} // namespace

int SqliteMigrate::run(const std::string& file, const std::string& out)
{
    auto access = openDatabase(file);
    const std::vector<std::string> tables = access->tableNames();
    const SqliteSchemaDialect dialect;
    const SqlSchema schema(*access, tables, dialect);

    jet::StagedFile staged(out); // refuses an existing file; removes its temporary file unless published
    {
        sqlite3* opened = nullptr;
        const int status = sqlite3_open_v2(staged.path().c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        const Connection db(opened);
        if (status != SQLITE_OK)
            throw std::runtime_error("cannot make '" + staged.path() + "': " +
                                     (opened ? sqlite3_errmsg(opened) : sqlite3_errstr(status)));
        for (const std::string& line : schema.renamed()) std::cout << "renamed: " << line << "\n";
        for (const std::string& line : schema.warnings()) std::cerr << "jetdb migrate: warning: " << line << "\n";

        execute(db.get(), dialect.encodingStatement(), "setting the text encoding");
        execute(db.get(), "begin", "starting the transaction");
        for (const SqlSchema::Table& target : schema.tables()) {
            jet::Table& table = access->table(target.fileName);
            const std::string shownName = SqlSchema::shown(target.fileName);
            for (const std::string& statement : target.statements) execute(db.get(), statement, "table " + shownName);
            const uint64_t copied = copyRows(db.get(), table, target, dialect);
            continueAutonumber(db.get(), table.def(), target);
            const int64_t held = scalar(db.get(), "select count(*) from " + dialect.identifier(target.name), "table " + shownName);
            if (held < 0 || uint64_t(held) != copied)
                throw std::runtime_error("table " + shownName + ": the new file holds " + std::to_string(held) +
                                         " rows, the Access file " + std::to_string(copied) + "; nothing was kept");
            std::cout << shownName << ": " << copied << " rows\n";
        }
        execute(db.get(), "commit", "committing");
    }
    staged.publish();
    std::cout << "committed: " << tables.size() << " tables into " << out << "\n";
    return 0;
}

} // namespace jetdb
