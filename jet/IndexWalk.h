#pragma once
#include <cstdint>
#include <vector>

#include "jet/Value.h"

namespace jet {

// Where a walk over a table's rows in the order of one of its indexes
// stopped (IndexTree::walkRows): plain data that holds no page, so that a
// later read scope may go on from it, even after this process changed the
// tree, since the walk finds its place again by the last entry it passed.
struct IndexWalk {
    bool descending = false;
    bool started = false;
    bool finished = false;
    Bytes lastKey;                  // the last entry passed (empty: none yet)
    uint32_t lastRow = 0;           // its row (RowLocator::packed)
    std::vector<uint32_t> heldRows; // descending: rows of lastKey not given yet
};

} // namespace jet
