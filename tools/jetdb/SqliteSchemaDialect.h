#pragma once

#include "SqlDialect.h"

#include <string_view>

namespace jetdb {

// SQLite. Names are kept as the file has them, double-quoted; SQLite
// compares them ignoring the case of ASCII letters, has no limit on their
// length, and keeps table and index names starting "sqlite_" for itself
// (such a name is given with a leading '_'). Types, by the names SQLite
// reads their affinity from:
//   Yes/No boolean not null default 0 (1 or 0), Byte tinyint, Integer
//   smallint, Long integer, autonumber integer primary key autoincrement
//   (the table's own primary key, when it is other columns, becomes a
//   unique constraint), Currency decimal(19,4) and Decimal decimal(p,s)
//   (numbers: integers, or reals to 15 digits), Single float, Double
//   double, Date/Time datetime (text 'YYYY-MM-DD HH:MM:SS[.SSS]', which
//   SQLite's date functions read), Text varchar(n), Memo text, Binary and
//   OLE blob, GUID char(38) ('{XXXXXXXX-...}' as Access shows it).
class SqliteSchemaDialect : public SqlDialect {
public:
    std::string encodingStatement() const override { return "pragma encoding = 'UTF-8'"; }
    base::NameScope::Rules relationNames() const override { return {0, false, base::NameScope::Letters::AsciiInsensitive, "sqlite_"}; }
    base::NameScope::Rules columnNames() const override { return {0, false, base::NameScope::Letters::AsciiInsensitive, {}}; }
    std::string identifier(const std::string& name) const override;
    std::string columnType(const jet::TableDef& table, const jet::ColumnDef& column) const override;
    std::string defaultExpression(const AccessDefault& value, const jet::ColumnDef& column,
                                  std::string& refusal) const override;
    std::string booleanDefault() const override { return "0"; }
    std::string autonumberColumn(const std::string& tableName, const std::string& columnName,
                                 const RelationName& relation) const override;
    std::string primaryKey(const std::string& tableName, const std::string& keyColumns, Autonumber autonumber,
                           const RelationName& relation) const override;

    // 'text', every apostrophe doubled (SQLite reads no escapes); throws on a NUL.
    static std::string text(std::string_view text);
};

} // namespace jetdb
