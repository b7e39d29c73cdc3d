#pragma once
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/Database.h"
#include "sql/Ast.h"
#include "sql/Condition.h"
#include "sql/Scope.h"
#include "sql/Session.h"
#include "sql/SortKeys.h"
#include "sql/StatementText.h"

namespace sql {

// Runs a select. Rows stream to the sink as the from table is scanned;
// with an order by, only the keys and row locators are collected and
// sorted, then each row is read again by its locator, unless the sink keeps
// the rows and takes their order afterwards (one pass). Joined tables are
// read into memory once and looked up by value. Sinks that read rows
// themselves get only the locators of the result rows, in order.
//
// A select with aggregates, group by or distinct keeps one row per group
// (for distinct: per distinct row of the select list; texts equal as `=`
// finds them) and sorts the groups by the order by, else by the grouped
// columns, as Jet's grouping gives them. Top N keeps the first N rows and,
// with an order by, those that tie with the last of them, as Access does.
class SelectExecutor {
public:
    SelectExecutor(jet::Database& db, const StatementText& text) : text_(text), scope_(db, text) {}

    void run(const ast::Select& select, RowSink& sink);
    // Whether locators read from an index may go to a sink in steps
    // (RowSink::locatorWalk); otherwise all come at once.
    void walkInSteps(bool allowed) { walkInSteps_ = allowed; }

private:
    struct OutputColumn {
        size_t source = 0;
        size_t column = 0;
        size_t groupPosition = 0; // grouped selects: where the group row holds it
        bool aggregate = false;
    };
    struct Aggregate {
        ast::AggregateFunction function = ast::AggregateFunction::Count;
        bool allRows = false;
        Scope::Column column;       // its argument, unless allRows
        jet::ColumnDef result;      // the result's type (and a text's length)
        const jet::Table* table = nullptr; // of the argument
    };
    // One group's running value of an aggregate.
    struct Accumulator {
        int64_t count = 0;
        bool exact = true;          // whole numbers summed without overflow
        int64_t whole = 0;          // sum of whole numbers or currency units
        double real = 0;
        jet::Value extreme;         // min, max
    };
    struct JoinedTable {
        bool left = false;
        std::unique_ptr<Condition> on;
        std::vector<std::vector<jet::Value>> rows;
        std::vector<jet::Value> nullRow;
        // Equality join: the joined table's rows (in storage order) by the
        // key of their join column, looked up with the outer column's value.
        bool hashed = false;
        Scope::Column innerColumn;
        Scope::Column outerColumn;
        ValueClass keyClass = ValueClass::Number;
        std::unordered_map<std::string, std::vector<uint32_t>> byKey;
    };

    void bind(const ast::Select& select);
    void bindGrouping(const ast::Select& select);
    size_t aggregatePosition(const ast::AggregateCall& call);
    Scope::Column groupColumn(const ast::Operand& operand);
    void accumulate(const Aggregate& a, Accumulator& acc, const SourceRows& rows) const;
    jet::Value aggregateResult(const Aggregate& a, const Accumulator& acc) const;
    void runGrouped(RowSink& sink);
    // Cuts an order to its top rows (and, given the keys, those that tie with the last).
    void keepTop(std::vector<uint32_t>& order, const SortKeys* keys) const;
    std::vector<ResultColumn> resultColumns(const ast::Select& select) const;
    void loadJoinedTables();
    bool isWholeRowOfFromTable() const;
    void project(const SourceRows& rows, std::vector<jet::Value>& out) const;
    // Calls `emit` for every combination of joined rows that the from row
    // `rows[0]` yields (several per match, one of nulls for an unmatched left join).
    template <class Emit>
    void expand(size_t join, SourceRows& rows, Emit& emit);

    void runStreaming(RowSink& sink);
    void runSortedSingleTable(RowSink& sink);
    void runSortedJoined(RowSink& sink);
    // The locators of the result rows in order, for sinks that read rows later.
    void runLocators(RowSink& sink);
    // The rows in the order by's order read from an index on the order by
    // column, when one gives that order for every row; false otherwise.
    bool locatorsFromIndex(std::vector<uint32_t>& rows, RowSink& sink);

    const StatementText& text_;
    Scope scope_;
    std::vector<OutputColumn> outputs_;
    std::vector<JoinedTable> joins_; // joins_[k] is source k + 1
    std::unique_ptr<Condition> condition_;
    std::vector<Scope::Column> orderColumns_;
    std::vector<bool> orderDescending_;
    std::vector<std::vector<bool>> wanted_; // per source: the columns to decode

    bool walkInSteps_ = true;
    int64_t top_ = 0;
    bool distinct_ = false;
    bool aggregated_ = false;    // aggregates or group by
    // Grouped selects: a group's row holds the grouped columns' values, then
    // each aggregate's result; outputs, having and order by read it.
    bool grouped_ = false;
    std::vector<Scope::Column> groupColumns_;
    std::deque<Aggregate> aggregates_;
    std::unique_ptr<Condition> having_;
    std::vector<size_t> groupOrder_; // per order by item: its place in the group row
};

} // namespace sql
