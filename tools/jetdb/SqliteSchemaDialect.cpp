#include "SqliteSchemaDialect.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace jetdb {

namespace {

void refuseNul(std::string_view text, const char* what)
{
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error(std::string(what) + " holds a NUL character, which SQL text cannot hold");
}

} // namespace

std::string SqliteSchemaDialect::identifier(const std::string& name) const
{
    refuseNul(name, "A name");
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string SqliteSchemaDialect::text(std::string_view text)
{
    refuseNul(text, "A text");
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + '\'';
}

std::string SqliteSchemaDialect::columnType(const jet::TableDef& table, const jet::ColumnDef& column) const
{
    switch (column.type) {
    case jet::ColumnType::Boolean: return "boolean";
    case jet::ColumnType::Byte: return "tinyint";
    case jet::ColumnType::Integer: return "smallint";
    case jet::ColumnType::Long:
    case jet::ColumnType::Complex: return "integer";
    case jet::ColumnType::BigInt: return "bigint";
    case jet::ColumnType::ExtDateTime: return "varchar(27)"; // to 100 ns, as Access writes it
    case jet::ColumnType::Currency: return "decimal(19,4)";
    case jet::ColumnType::Single: return "float";
    case jet::ColumnType::Double: return "double";
    case jet::ColumnType::DateTime: return "datetime";
    case jet::ColumnType::Text: {
        // Jet 4 and ACE count two bytes a character, Jet 3 one.
        const int characters = table.text->isUnicode() ? column.length / 2 : column.length;
        return "varchar(" + std::to_string(std::max(characters, 1)) + ")";
    }
    case jet::ColumnType::Memo: return "text";
    case jet::ColumnType::Guid: return "char(38)";
    case jet::ColumnType::Numeric:
        return "decimal(" + std::to_string(std::max<int>(column.precision, 1)) + "," + std::to_string(column.scale) + ")";
    case jet::ColumnType::Binary:
    case jet::ColumnType::OLE:
    default: return "blob";
    }
}

std::string SqliteSchemaDialect::defaultExpression(const AccessDefault& value, const jet::ColumnDef&, std::string&) const
{
    using Kind = AccessDefault::Kind;
    switch (value.kind) {
    // Access's Now() and Date() are local time, to the second.
    case Kind::Now: return "(datetime('now', 'localtime'))";
    case Kind::Today: return "(datetime('now', 'localtime', 'start of day'))";
    case Kind::NewGuid:
        // A random (version 4) GUID as Access shows one; SQLite has no function for it.
        return "('{' || hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' || "
               "substr('89AB', 1 + abs(random() % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)) || "
               "'}')";
    case Kind::Null: return "NULL";
    case Kind::Boolean: return value.yes ? "1" : "0";
    case Kind::Number: return value.number;
    case Kind::Text: return text(value.text);
    case Kind::Date: return text(dateTimeText(value.date));
    case Kind::Refused: break;
    }
    return {};
}

std::string SqliteSchemaDialect::autonumberColumn(const std::string&, const std::string&, const RelationName&) const
{
    // The only column SQLite numbers itself, never reusing a number.
    return "integer primary key autoincrement";
}

std::string SqliteSchemaDialect::primaryKey(const std::string&, const std::string& keyColumns, Autonumber autonumber,
                                            const RelationName&) const
{
    switch (autonumber) {
    case Autonumber::None: return "primary key (" + keyColumns + ")";
    case Autonumber::IsTheKey: return {}; // the autonumber column says it
    case Autonumber::Apart: return "unique (" + keyColumns + ")";
    }
    return {};
}

} // namespace jetdb
