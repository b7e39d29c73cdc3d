#pragma once

#include "jet/Value.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct pg_conn PGconn;

namespace jetdb {

// One table's rows sent to a PostgreSQL server with COPY ... FROM STDIN in
// its text format, on a session another layer opened (Qt's driver), inside
// the transaction running there: the rows travel in large blocks instead of
// statements, and nothing from the file is statement text. Throws
// std::runtime_error with the server's reason; a copy that throws or is
// destroyed unfinished is ended with an error, so that the server drops
// its rows and the session serves on (for the rollback).
class PostgresCopy {
public:
    // Starts copying into `table` (its columns in the order add() gives the
    // values), both names as the server spells them, unquoted.
    PostgresCopy(PGconn* connection, const std::string& table, const std::vector<std::string>& columns);
    ~PostgresCopy();
    PostgresCopy(const PostgresCopy&) = delete;
    PostgresCopy& operator=(const PostgresCopy&) = delete;

    // A value COPY cannot carry (a text with NUL), and which of the row's it was.
    class FieldError : public std::runtime_error {
    public:
        FieldError(std::size_t column, const std::string& what) : std::runtime_error(what), column(column) {}
        std::size_t column;
    };

    // One row, sent with others in blocks; throws FieldError.
    void add(const std::vector<jet::Value>& values);
    // Sends what is left and ends the copy; the rows the server took.
    uint64_t finish();

    // One value as a field of COPY's text format, appended to `out`: \N for
    // null; backslash, tab, line feed and carriage return escaped; texts in
    // UTF-8; bytes as bytea's \x hex.
    static void appendField(std::string& out, const jet::Value& value);

private:
    void send();
    [[noreturn]] void fail(const std::string& what);

    PGconn* m_connection;
    std::string m_buffer;
    bool m_open = false;
};

} // namespace jetdb
