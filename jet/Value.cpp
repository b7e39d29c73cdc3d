#include "jet/Value.h"

namespace jet {

const char* columnTypeName(ColumnType type)
{
    switch (type) {
    case ColumnType::Boolean: return "Boolean";
    case ColumnType::Byte: return "Byte";
    case ColumnType::Integer: return "Integer";
    case ColumnType::Long: return "Long";
    case ColumnType::Currency: return "Currency";
    case ColumnType::Single: return "Single";
    case ColumnType::Double: return "Double";
    case ColumnType::DateTime: return "DateTime";
    case ColumnType::Binary: return "Binary";
    case ColumnType::Text: return "Text";
    case ColumnType::OLE: return "OLE";
    case ColumnType::Memo: return "Memo";
    case ColumnType::Guid: return "ReplicationID";
    case ColumnType::Numeric: return "Numeric";
    case ColumnType::Complex: return "Complex";
    case ColumnType::BigInt: return "BigInt";
    case ColumnType::ExtDateTime: return "DateTimeExtended";
    }
    return "an unknown type";
}

bool isKnownColumnType(uint8_t code)
{
    return (code >= 0x01 && code <= 0x0C) || (code >= 0x0F && code <= 0x10) || (code >= 0x12 && code <= 0x14);
}

bool isLongValueType(ColumnType type) { return type == ColumnType::Memo || type == ColumnType::OLE; }
bool isTextType(ColumnType type) { return type == ColumnType::Text || type == ColumnType::Memo; }

} // namespace jet
