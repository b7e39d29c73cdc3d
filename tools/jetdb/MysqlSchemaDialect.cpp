#include "MysqlSchemaDialect.h"

#include <algorithm>
#include <stdexcept>

namespace jetdb {

namespace {

void refuseNul(std::string_view text, const char* what)
{
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error(std::string(what) + " holds a NUL character, which MySQL cannot take");
}

int characters(const jet::TableDef& table, const jet::ColumnDef& column)
{
    // Jet 4 and ACE count two bytes a character, Jet 3 one.
    return std::max(table.text->isUnicode() ? column.length / 2 : column.length, 1);
}

// Whether the table's columns, Text ones as varchar, would pass the 65,535
// bytes MySQL allows a row (counting four bytes a character in utf8mb4;
// long texts and blobs count a pointer).
bool varcharsFit(const jet::TableDef& table)
{
    std::size_t bytes = 0;
    for (const jet::ColumnDef& column : table.columns) {
        switch (column.type) {
        case jet::ColumnType::Text: bytes += 4 * std::size_t(characters(table, column)) + 2; break;
        case jet::ColumnType::Guid: bytes += 4 * 38; break;
        case jet::ColumnType::ExtDateTime: bytes += 4 * 27 + 1; break;
        case jet::ColumnType::Binary: bytes += std::size_t(column.length) + 2; break;
        default: bytes += 12; break;
        }
    }
    return bytes <= 65535;
}

} // namespace

std::string MysqlSchemaDialect::identifier(const std::string& name) const
{
    refuseNul(name, "A name");
    std::string quoted = "`";
    for (char c : name) {
        if (c == '`') quoted += '`';
        quoted += c;
    }
    return quoted + '`';
}

std::string MysqlSchemaDialect::text(std::string_view text)
{
    refuseNul(text, "A text");
    if (text.find('\\') != std::string_view::npos) {
        static const char digits[] = "0123456789ABCDEF";
        std::string hex = "_utf8mb4 X'";
        for (unsigned char c : text) hex += {digits[c >> 4], digits[c & 15]};
        return hex + '\'';
    }
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + '\'';
}

std::string MysqlSchemaDialect::columnType(const jet::TableDef& table, const jet::ColumnDef& column) const
{
    switch (column.type) {
    case jet::ColumnType::Boolean: return "boolean";
    case jet::ColumnType::Byte: return "tinyint unsigned";
    case jet::ColumnType::Integer: return "smallint";
    case jet::ColumnType::Long:
    case jet::ColumnType::Complex: return "int";
    case jet::ColumnType::BigInt: return "bigint";
    case jet::ColumnType::ExtDateTime: return "varchar(27)"; // to 100 ns, finer than datetime(6)
    case jet::ColumnType::Currency: return "decimal(19,4)";
    case jet::ColumnType::Single: return "float";
    case jet::ColumnType::Double: return "double";
    case jet::ColumnType::DateTime: return "datetime(3)";
    case jet::ColumnType::Text:
        // A table of many long Text columns keeps them out of the row, as text.
        return varcharsFit(table) ? "varchar(" + std::to_string(characters(table, column)) + ")" : "text";
    case jet::ColumnType::Memo: return "longtext";
    case jet::ColumnType::Guid: return "char(38)";
    case jet::ColumnType::Numeric:
        return "decimal(" + std::to_string(std::max<int>(column.precision, 1)) + "," + std::to_string(column.scale) + ")";
    case jet::ColumnType::Binary: return "varbinary(" + std::to_string(std::max<int>(column.length, 1)) + ")";
    case jet::ColumnType::OLE:
    default: return "longblob";
    }
}

std::string MysqlSchemaDialect::defaultExpression(const AccessDefault& value, const jet::ColumnDef& column,
                                                  std::string&) const
{
    using Kind = AccessDefault::Kind;
    // A longtext column takes a default only as an expression, in parentheses.
    auto literal = [&](const std::string& text) { return column.type == jet::ColumnType::Memo ? "(" + text + ")" : text; };
    switch (value.kind) {
    case Kind::Now: return "current_timestamp(3)"; // the column's own precision, as the server requires
    case Kind::Today: return "(curdate())";
    case Kind::NewGuid: return "(concat('{', upper(uuid()), '}'))";
    case Kind::Null: return "NULL";
    case Kind::Boolean: return value.yes ? "true" : "false";
    case Kind::Number: return value.number;
    case Kind::Text: return literal(text(value.text));
    case Kind::Date: return text(dateTimeText(value.date));
    case Kind::Refused: break;
    }
    return {};
}

std::string MysqlSchemaDialect::autonumberColumn(const std::string&, const std::string&, const RelationName&) const
{
    return "int auto_increment";
}

std::string MysqlSchemaDialect::primaryKey(const std::string&, const std::string& keyColumns, Autonumber,
                                           const RelationName&) const
{
    return "primary key (" + keyColumns + ")";
}

std::string MysqlSchemaDialect::keyColumn(const std::string& quotedName, const jet::TableDef& table,
                                          const jet::ColumnDef& column) const
{
    // The server indexes only a prefix of a long text or blob.
    if (column.type == jet::ColumnType::Text && !varcharsFit(table))
        return quotedName + "(" + std::to_string(characters(table, column)) + ")";
    const bool long_ = column.type == jet::ColumnType::Memo || column.type == jet::ColumnType::OLE ||
                       !jet::isKnownColumnType(column.type);
    return long_ ? quotedName + "(255)" : quotedName;
}

} // namespace jetdb
