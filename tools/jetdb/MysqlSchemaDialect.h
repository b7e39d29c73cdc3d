#pragma once

#include "SqlDialect.h"

#include <string_view>

namespace jetdb {

// MySQL and MariaDB. Names are kept as the file has them, in backquotes, at
// most 64 characters, unique ignoring case (as column and index names are
// there, and table names on Windows and macOS); index names per table, never
// PRIMARY. Tables in utf8mb4. Types:
//   Yes/No boolean not null default false, Byte tinyint unsigned, Integer
//   smallint, Long int, autonumber int auto_increment (with an index of its
//   own where none begins with it), Currency decimal(19,4), Single float,
//   Double double, Date/Time datetime(3), Text varchar(n) (text when the
//   table's varchars would pass MySQL's 65,535 bytes a row), Memo longtext,
//   Binary varbinary(n), OLE longblob, GUID char(38) ('{XXXXXXXX-...}'),
//   Decimal decimal(p,s). An index takes the first 255 characters or bytes
//   of a Memo or OLE value, and a Text value's declared length of it where
//   the column is text.
class MysqlSchemaDialect : public SqlDialect {
public:
    static constexpr std::size_t kLongest = 64; // characters

    std::string encodingStatement() const override { return "set names utf8mb4"; }
    base::NameScope::Rules relationNames() const override { return {kLongest, true, base::NameScope::Letters::Insensitive, {}}; }
    base::NameScope::Rules columnNames() const override { return relationNames(); }
    bool indexNamesPerTable() const override { return true; }
    std::string reservedIndexName() const override { return "PRIMARY"; }
    std::string identifier(const std::string& name) const override;
    std::string columnType(const jet::TableDef& table, const jet::ColumnDef& column) const override;
    std::string defaultExpression(const AccessDefault& value, const jet::ColumnDef& column,
                                  std::string& refusal) const override;
    std::string booleanDefault() const override { return "false"; }
    std::string autonumberColumn(const std::string& tableName, const std::string& columnName,
                                 const RelationName& relation) const override;
    std::string primaryKey(const std::string& tableName, const std::string& keyColumns, Autonumber autonumber,
                           const RelationName& relation) const override;
    std::string autonumberIndex(const std::string& quotedColumn) const override { return "key (" + quotedColumn + ")"; }
    std::string keyColumn(const std::string& quotedName, const jet::TableDef& table,
                          const jet::ColumnDef& column) const override;
    std::string tableOptions() const override { return " character set utf8mb4"; }

    // A text as a literal the server reads alike whether or not backslashes
    // escape there (sql_mode NO_BACKSLASH_ESCAPES): 'text' with every
    // apostrophe doubled, or, when it holds a backslash, its UTF-8 bytes in
    // hex. Throws on a NUL.
    static std::string text(std::string_view text);
};

} // namespace jetdb
