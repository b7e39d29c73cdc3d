#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace base {

// The values every layer passes: what a column of an Access file holds, what
// a statement's parameter carries and what a dataset's field shows, whatever
// database they come from. The engine reads and writes them (jet::Value is
// this type); the data layer and the servers' providers speak them too.

// Currency: a 64-bit integer counting ten-thousandths.
struct Currency {
    int64_t units = 0;
    bool operator==(const Currency&) const = default;
};

// Date/Time: days since 1899-12-30, the fraction being the time of day.
// Negative values count days backwards while the fraction still runs forward
// from midnight, as in OLE automation dates.
struct DateTime {
    double days = 0;
    bool operator==(const DateTime&) const = default;
};

// Replication ID, kept as its 16 stored bytes.
struct Guid {
    std::array<uint8_t, 16> bytes{};
    bool operator==(const Guid&) const = default;
};

// Numeric (decimal): a 96-bit magnitude in a 128-bit field, sign and scale.
struct Decimal {
    bool negative = false;
    uint8_t scale = 0;
    uint8_t precision = 18;
    uint64_t high = 0;   // upper 64 bits of the 128-bit magnitude
    uint64_t low = 0;    // lower 64 bits
    bool operator==(const Decimal&) const = default;
};

using Bytes = std::vector<uint8_t>;

// One column value. Byte, Integer and Long are held as int64_t; Single as
// double (the stored float converted exactly); Text and Memo as UTF-16.
using Value = std::variant<std::monostate, bool, int64_t, double, Currency, DateTime,
                           std::u16string, Bytes, Guid, Decimal>;

inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// Text helpers shared by the engine, the SQL layer and the tools (base::Utf8).
std::string toUtf8(const std::u16string& s);
void appendUtf8(std::string& out, std::u16string_view s);
std::u16string fromUtf8(const std::string& s);

// "[-]digits[.digits]" exactly, and the nearest double (base/DecimalNumber.h).
std::string decimalToString(const Decimal& d);
double nearestDouble(const Decimal& d);
std::string currencyToString(const Currency& c);
std::string guidToString(const Guid& g);

// Calendar conversion of a Date/Time value, keeping milliseconds.
struct CivilTime {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
};
CivilTime toCivil(DateTime dt);
// Days from 1970-01-01 of a proleptic Gregorian date, and back (Howard
// Hinnant's algorithms; any year, month 1-12).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);
void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);
DateTime fromCivil(const CivilTime& c);
// The text of an Access #date# literal (between the # signs) as
// base::AccessDate reads it; nothing when it is not a date.
std::optional<DateTime> fromAccessDateText(std::string_view text);
// "YYYY-MM-DD HH:MM:SS", seconds rounded as mdbtools' strftime output does (truncated).
std::string formatIsoDateTime(DateTime dt);

} // namespace base
