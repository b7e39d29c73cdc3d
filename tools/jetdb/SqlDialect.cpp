#include "SqlDialect.h"

#include <cstdio>

namespace jetdb {

std::string SqlDialect::dateTimeText(jet::DateTime value)
{
    const jet::CivilTime c = jet::toCivil(value);
    char buffer[48];
    const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                                     c.hour, c.minute, c.second);
    if (c.millisecond) std::snprintf(buffer + length, sizeof buffer - std::size_t(length), ".%03d", c.millisecond);
    return buffer;
}

} // namespace jetdb
