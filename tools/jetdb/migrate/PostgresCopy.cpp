#include "PostgresCopy.h"

#include "../SqlSchema.h"
#include "ado/postgres/PostgresQuoting.h"

#include <libpq-fe.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace jetdb {
namespace {

// Blocks of this size go to the server at once (it reads COPY data in
// pieces of 64 KB; larger blocks only save calls).
constexpr std::size_t kBlock = 1 << 18;

// The server's reason for a failed result: its message and where in the
// data it was (COPY's context names the line and column), control
// characters from the file's values shown as '?'.
std::string reasonOf(const PGresult* result)
{
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char* context = PQresultErrorField(result, PG_DIAG_CONTEXT);
    std::string reason = SqlSchema::shown(primary ? primary : PQresStatus(PQresultStatus(result)));
    if (context) reason += " (" + SqlSchema::shown(context) + ")";
    return reason;
}

void appendText(std::string& out, std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        throw postgres::QuotingError("A text holds a NUL character, which the database server cannot store");
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

} // namespace

PostgresCopy::PostgresCopy(PGconn* connection, const std::string& table, const std::vector<std::string>& columns)
    : m_connection(connection)
{
    if (!m_connection || PQstatus(m_connection) != CONNECTION_OK)
        throw std::runtime_error("the connection to the database server is not open for the copy");
    // Another statement still running on the session, or none running at
    // all, would mean the rows went elsewhere than into migrate's transaction.
    if (PQtransactionStatus(m_connection) != PQTRANS_INTRANS)
        throw std::runtime_error("the server session is not idle inside the migrate's transaction; nothing was copied");
    // Texts go as UTF-8, what Qt's driver sets.
    if (std::strcmp(pg_encoding_to_char(PQclientEncoding(m_connection)), "UTF8") != 0 &&
        PQsetClientEncoding(m_connection, "UTF8") != 0)
        fail("the server did not take UTF-8 for the copy");
    std::string statement = "copy " + postgres::Quoting::identifier(table) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) statement += (i ? ", " : "") + postgres::Quoting::identifier(columns[i]);
    statement += ") from stdin";
    PGresult* result = PQexec(m_connection, statement.c_str());
    const ExecStatusType status = PQresultStatus(result);
    const std::string reason = status == PGRES_COPY_IN ? std::string() : reasonOf(result);
    PQclear(result);
    if (status != PGRES_COPY_IN) throw std::runtime_error("the server refused the copy: " + reason);
    m_open = true;
    m_buffer.reserve(kBlock + 4096);
}

PostgresCopy::~PostgresCopy()
{
    if (!m_open) return;
    // Ended with an error: the server drops the rows it got.
    if (PQputCopyEnd(m_connection, "jetdb migrate stopped the copy") == 1) {
        while (PGresult* result = PQgetResult(m_connection)) PQclear(result);
    }
}

void PostgresCopy::appendField(std::string& out, const jet::Value& value)
{
    struct Visitor {
        std::string& out;
        void operator()(std::monostate) const { out += "\\N"; }
        void operator()(bool b) const { out += b ? 't' : 'f'; }
        void operator()(int64_t i) const { out += std::to_string(i); }
        void operator()(double d) const
        {
            if (std::isnan(d)) out += "NaN";
            else if (std::isinf(d)) out += d > 0 ? "Infinity" : "-Infinity";
            else {
                char buffer[40];
                std::snprintf(buffer, sizeof buffer, "%.17g", d);
                out += buffer;
            }
        }
        void operator()(jet::Currency c) const { out += jet::currencyToString(c); }
        void operator()(const jet::Decimal& d) const { out += jet::decimalToString(d); }
        void operator()(jet::DateTime dt) const
        {
            const jet::CivilTime c = jet::toCivil(dt);
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.year, c.month, c.day, c.hour,
                          c.minute, c.second, c.millisecond);
            out += buffer;
        }
        void operator()(const std::u16string& text) const
        {
            std::string utf8;
            jet::appendUtf8(utf8, text);
            appendText(out, utf8);
        }
        void operator()(const jet::Bytes& bytes) const
        {
            static const char digits[] = "0123456789abcdef";
            out += "\\\\x"; // bytea's \x, its backslash escaped for COPY
            for (uint8_t b : bytes) {
                out += digits[b >> 4];
                out += digits[b & 15];
            }
        }
        void operator()(const jet::Guid& g) const { out += jet::guidToString(g); } // {XXXXXXXX-...}, as uuid reads it
    };
    std::visit(Visitor{out}, value);
}

void PostgresCopy::add(const std::vector<jet::Value>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) m_buffer += '\t';
        try {
            appendField(m_buffer, values[i]);
        } catch (const postgres::QuotingError& e) {
            throw FieldError(i, e.what());
        }
    }
    m_buffer += '\n';
    if (m_buffer.size() >= kBlock) send();
}

void PostgresCopy::send()
{
    if (m_buffer.empty()) return;
    if (PQputCopyData(m_connection, m_buffer.data(), int(m_buffer.size())) != 1) fail("the server stopped the copy");
    m_buffer.clear();
}

uint64_t PostgresCopy::finish()
{
    send();
    if (PQputCopyEnd(m_connection, nullptr) != 1) fail("the server did not take the end of the copy");
    m_open = false;
    uint64_t rows = 0;
    std::string reason;
    while (PGresult* result = PQgetResult(m_connection)) {
        if (PQresultStatus(result) == PGRES_COMMAND_OK) rows = std::strtoull(PQcmdTuples(result), nullptr, 10);
        else if (reason.empty()) reason = reasonOf(result);
        PQclear(result);
    }
    if (!reason.empty()) throw std::runtime_error("the server refused the copied rows: " + reason);
    return rows;
}

void PostgresCopy::fail(const std::string& what)
{
    // A server that refused a row ends the copy on its side; its reason
    // comes with the results, before libpq's own message.
    std::string reason;
    if (m_open) {
        m_open = false;
        PQputCopyEnd(m_connection, "jetdb migrate stopped the copy");
        while (PGresult* result = PQgetResult(m_connection)) {
            if (PQresultStatus(result) == PGRES_FATAL_ERROR && reason.empty()) reason = reasonOf(result);
            PQclear(result);
        }
    }
    if (reason.empty()) {
        std::string message = PQerrorMessage(m_connection);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        reason = SqlSchema::shown(message);
    }
    throw std::runtime_error(what + ": " + reason);
}

} // namespace jetdb
