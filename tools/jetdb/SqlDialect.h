#pragma once

#include "AccessDefault.h"

#include "base/NameScope.h"
#include "jet/TableDef.h"
#include "jet/Value.h"

#include <functional>
#include <string>

namespace jetdb {

// What SqlSchema asks of the SQL of one database system: its names, types,
// defaults and keys. Names and texts from the file reach a statement only
// through identifier() and the dialect's own quoting of defaults.
class SqlDialect {
public:
    // Names an object of the database's namespace of relations (a sequence, a key).
    using RelationName = std::function<std::string(const std::string& wanted)>;

    virtual ~SqlDialect() = default;

    // The statement that declares the script's text UTF-8.
    virtual std::string encodingStatement() const = 0;
    // Tables (and indexes, unless indexNames() differ), and each table's columns.
    virtual base::NameScope::Rules relationNames() const = 0;
    virtual base::NameScope::Rules columnNames() const = 0;
    // Index names unique per table (not among the relations): their rules.
    virtual bool indexNamesPerTable() const { return false; }
    virtual base::NameScope::Rules indexNames() const { return relationNames(); }
    // An index name the database keeps for itself, never given to one.
    virtual std::string reservedIndexName() const { return {}; }

    // A name, quoted so that nothing inside can end the quotes; throws on a NUL.
    virtual std::string identifier(const std::string& name) const = 0;
    virtual std::string columnType(const jet::TableDef& table, const jet::ColumnDef& column) const = 0;
    // The default's expression; empty with `refusal` set when the dialect cannot say it.
    virtual std::string defaultExpression(const AccessDefault& value, const jet::ColumnDef& column,
                                          std::string& refusal) const = 0;
    // What a Yes/No column without a default of its own starts as.
    virtual std::string booleanDefault() const = 0;

    // The autonumber column's type and clauses after its name.
    virtual std::string autonumberColumn(const std::string& tableName, const std::string& columnName,
                                         const RelationName& relation) const = 0;
    // Where the table's autonumber stands to its primary key.
    enum class Autonumber { None, IsTheKey, Apart };
    // The table's primary key as a clause of create table ("" for none).
    virtual std::string primaryKey(const std::string& tableName, const std::string& keyColumns, Autonumber autonumber,
                                   const RelationName& relation) const = 0;
    // The clause that indexes an autonumber column no index begins with, where
    // the database requires one ("" where it does not).
    virtual std::string autonumberIndex(const std::string& /*quotedColumn*/) const { return {}; }
    // A column in an index's key (a database may index only a prefix of long values).
    virtual std::string keyColumn(const std::string& quotedName, const jet::TableDef&, const jet::ColumnDef&) const
    {
        return quotedName;
    }
    // After create table's closing parenthesis.
    virtual std::string tableOptions() const { return {}; }

    // A Date/Time value as the text 'YYYY-MM-DD HH:MM:SS', with '.SSS' when
    // it has milliseconds (unquoted).
    static std::string dateTimeText(jet::DateTime value);
};

} // namespace jetdb
