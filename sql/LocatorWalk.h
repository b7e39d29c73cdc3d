#pragma once
#include <cstdint>
#include <string>

#include "jet/IndexWalk.h"

namespace sql {

// Where a result given as locators in steps stopped: the rest of a table's
// rows in the order of one of its indexes (see RowSink::locatorWalk and
// Session::walkLocators). Plain data: it names the table and index, and
// holds no page and no reference into the open database.
struct LocatorWalk {
    std::string table;       // as the file names it
    uint32_t indexRoot = 0;  // the index, by its root page
    uint64_t total = 0;      // rows the table held when the result was made
    uint64_t given = 0;      // locators given so far
    jet::IndexWalk rows;
};

} // namespace sql
