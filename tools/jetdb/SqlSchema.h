#pragma once

#include "SqlDialect.h"

#include "jet/Database.h"
#include "jet/TableDef.h"

#include <string>
#include <vector>

namespace jetdb {

// Tables of an Access file as the statements that make them, with their
// primary keys and indexes, in one SQL dialect (PostgresSchemaDialect,
// SqliteSchemaDialect, MysqlSchemaDialect say how each writes names, types,
// defaults and autonumbers). A name the database would not keep (too long,
// or one another object took first) gets a short unique one
// (base::NameScope). Defaults are read by AccessDefault and written by the
// dialect; one it cannot say is left out with a warning. Nothing read from
// the file reaches a statement but through the dialect's quoting or rebuilt
// from its value.
class SqlSchema {
public:
    struct Table {
        std::string fileName;                // as the file names it
        std::string name;                    // in the database, unquoted
        std::vector<std::string> columns;    // in the database, in the file's column order
        std::vector<std::string> statements; // create table (columns, defaults, primary key), then its indexes
    };

    // The tables `names` of `db`; every table and its columns, keys,
    // sequences and indexes named at once, so that all names are unique.
    SqlSchema(jet::Database& db, const std::vector<std::string>& names, const SqlDialect& dialect);

    const std::vector<Table>& tables() const { return m_tables; }
    // Each table, column and index whose name in the database is not its
    // own (too long, or taken), as a line for the operator.
    const std::vector<std::string>& renamed() const { return m_renamed; }
    // Each default left out, naming its table and column and saying why.
    const std::vector<std::string>& warnings() const { return m_warnings; }
    // Every name the statements give an object of the database's namespace
    // of relations: tables, and (by dialect) keys, sequences, indexes.
    const std::vector<std::string>& relationNames() const { return m_relations; }

    // A name or text from the file as a line for the operator may quote it:
    // control characters as '?', cut after 80 bytes.
    static std::string shown(const std::string& text);

private:
    std::vector<Table> m_tables;
    std::vector<std::string> m_renamed;
    std::vector<std::string> m_warnings;
    std::vector<std::string> m_relations;
};

} // namespace jetdb
