#pragma once

#include <string>

namespace jetdb {

// jetdb migrate FILE sqlite:OUT: FILE's tables and every row into a new
// SQLite file OUT, made in one transaction under a temporary name and put
// in place only once complete and synced (jet::StagedFile); an existing OUT
// is refused. Values are bound as parameters, never written into statements.
// Each table's row count is read back before the commit.
class SqliteMigrate {
public:
    static int run(const std::string& file, const std::string& out);
};

} // namespace jetdb
