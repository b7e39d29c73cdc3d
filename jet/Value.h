#pragma once
#include "base/Value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace jet {

// Column data types as stored in the column definition of a table.
enum class ColumnType : uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    OLE = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Numeric = 0x10,
    // Access 2007 and later:
    Complex = 0x12,     // attachments, multi-value, version history: a 4-byte key of its rows in a hidden table
    BigInt = 0x13,      // Access 2016's Large Number: 8 bytes, signed
    ExtDateTime = 0x14, // Access 2019's Date/Time Extended: 42 ASCII bytes, to 100 ns
};

// Codes the engine does not know (0x11 in Access 2000's MSysAccessObjects,
// for one) are kept as they are: such columns read as their raw bytes and
// refuse writes.
//
// Values of the later types: a complex column reads as its key (int64_t),
// a large number as int64_t, an extended date/time as the text
// "YYYY-MM-DD HH:MM:SS.fffffff" (ExtendedDateTime.h), which holds it
// exactly where a Date/Time double would not.
const char* columnTypeName(ColumnType type);
bool isKnownColumnType(uint8_t code);
inline bool isKnownColumnType(ColumnType type) { return isKnownColumnType(uint8_t(type)); }
bool isLongValueType(ColumnType type);   // Memo, OLE
bool isTextType(ColumnType type);        // Text, Memo

// The value types live below the engine (base/Value.h), where the data
// layer takes them too; the engine names them as its own.
using base::Bytes;
using base::CivilTime;
using base::Currency;
using base::DateTime;
using base::Decimal;
using base::Guid;
using base::Value;
using base::appendUtf8;
using base::currencyToString;
using base::decimalToString;
using base::formatIsoDateTime;
using base::fromAccessDateText;
using base::fromCivil;
using base::fromUtf8;
using base::guidToString;
using base::isNull;
using base::nearestDouble;
using base::toCivil;
using base::toUtf8;

} // namespace jet
