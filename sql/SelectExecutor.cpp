#include "sql/SelectExecutor.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "base/NameCase.h"
#include "jet/IndexTree.h"
#include "jet/RowView.h"
#include "jet/TableDef.h"
#include "sql/SortKeys.h"

namespace sql {

namespace {
// Locators a walk in steps gives at once: a few screens of a grid.
constexpr size_t kFirstLocators = 1024;
} // namespace

void SelectExecutor::run(const ast::Select& select, RowSink& sink)
{
    bind(select);
    // A group's row is no row of the table.
    sink.source(scope_.sources()[0].table->name(), joins_.empty() && !grouped_);
    sink.columns(resultColumns(select));
    loadJoinedTables();
    if (grouped_) {
        runGrouped(sink);
    } else if (joins_.empty() && top_ == 0 && sink.takesLocators() && isWholeRowOfFromTable()) {
        runLocators(sink);
    } else if (orderColumns_.empty()) {
        runStreaming(sink);
    } else if (joins_.empty()) {
        runSortedSingleTable(sink);
    } else {
        runSortedJoined(sink);
    }
}

void SelectExecutor::bind(const ast::Select& select)
{
    top_ = select.top;
    distinct_ = select.distinct;
    aggregated_ = !select.groupBy.empty() || select.having != nullptr;
    for (const ast::SelectItem& item : select.items)
        if (item.kind == ast::SelectItem::Kind::Aggregate) aggregated_ = true;
    for (const ast::OrderItem& item : select.orderBy)
        if (item.aggregated) aggregated_ = true;
    grouped_ = aggregated_ || distinct_;
    scope_.add(select.from);
    for (const ast::Join& j : select.joins) {
        size_t source = scope_.add(j.table);
        JoinedTable jt;
        jt.left = j.left;
        // The condition may name only the tables joined so far.
        scope_.limitVisible(source + 1);
        jt.on = Condition::bind(*j.on, scope_, text_, "Type mismatch in JOIN expression");
        scope_.unlimitVisible();
        if (auto eq = jt.on->equiJoin(source)) {
            jt.hashed = true;
            jt.innerColumn = eq->first;
            jt.outerColumn = eq->second;
            jt.keyClass = jt.on->comparedClass();
        }
        joins_.push_back(std::move(jt));
    }

    const auto& sources = scope_.sources();
    if (aggregated_) {
        for (const ast::ColumnRef& ref : select.groupBy) {
            Scope::Column c = scope_.resolve(ref);
            if (ValueOrder::classOf(c.def->type) == ValueClass::Binary)
                throw text_.error("Cannot group on the binary or OLE Object field '" + c.def->utf8Name + "'.",
                                  ref.offset);
            groupColumns_.push_back(c);
        }
    }
    auto addAllOf = [&](size_t source) {
        for (size_t c = 0; c < sources[source].table->def().columns.size(); ++c) outputs_.push_back({source, c});
    };
    for (const ast::SelectItem& item : select.items) {
        if (aggregated_ && item.kind != ast::SelectItem::Kind::Aggregate) {
            if (item.kind != ast::SelectItem::Kind::Column)
                throw text_.error("Cannot select every column (*) with GROUP BY or an aggregate function; name the "
                                  "grouped columns.",
                                  item.offset);
            Scope::Column c = groupColumn(item.column);
            outputs_.push_back({groupColumns_[c.index].source, groupColumns_[c.index].index, c.index});
            continue;
        }
        switch (item.kind) {
        case ast::SelectItem::Kind::Aggregate: {
            OutputColumn o;
            o.aggregate = true;
            o.groupPosition = aggregatePosition(item.aggregate);
            outputs_.push_back(o);
            break;
        }
        case ast::SelectItem::Kind::AllColumns:
            for (size_t s = 0; s < sources.size(); ++s) addAllOf(s);
            break;
        case ast::SelectItem::Kind::TableColumns:
            addAllOf(scope_.sourceNamed(item.column.qualifier, item.column.offset));
            break;
        case ast::SelectItem::Kind::Column: {
            Scope::Column c = scope_.resolve(item.column);
            outputs_.push_back({c.source, c.index});
            break;
        }
        }
    }

    if (select.where)
        condition_ = Condition::bind(*select.where, scope_, text_, "Data type mismatch in criteria expression");

    if (grouped_) {
        bindGrouping(select);
    } else {
        for (const ast::OrderItem& item : select.orderBy) {
            Scope::Column c = scope_.resolve(item.column);
            if (ValueOrder::classOf(c.def->type) == ValueClass::Binary)
                throw text_.error("Cannot sort on the binary or OLE Object field '" + c.def->utf8Name + "'.",
                                  item.column.offset);
            orderColumns_.push_back(c);
            orderDescending_.push_back(item.descending);
        }
    }

    wanted_.resize(sources.size());
    for (size_t s = 0; s < sources.size(); ++s) wanted_[s].assign(sources[s].table->def().columns.size(), false);
    for (const OutputColumn& o : outputs_)
        if (!o.aggregate) wanted_[o.source][o.column] = true;
    for (const Scope::Column& c : groupColumns_) wanted_[c.source][c.index] = true;
    for (const Aggregate& a : aggregates_)
        if (!a.allRows) wanted_[a.column.source][a.column.index] = true;
    for (const JoinedTable& jt : joins_) jt.on->markColumns(wanted_);
    if (condition_) condition_->markColumns(wanted_);
    for (const Scope::Column& c : orderColumns_) wanted_[c.source][c.index] = true;
}

std::vector<ResultColumn> SelectExecutor::resultColumns(const ast::Select& select) const
{
    const auto& sources = scope_.sources();
    // Explicit "as" names, by output position.
    std::vector<std::string> aliases(outputs_.size());
    size_t position = 0;
    for (const ast::SelectItem& item : select.items) {
        if (item.kind == ast::SelectItem::Kind::Column || item.kind == ast::SelectItem::Kind::Aggregate) {
            aliases[position++] = item.alias;
        } else {
            size_t first = item.kind == ast::SelectItem::Kind::AllColumns
                               ? 0
                               : scope_.sourceNamed(item.column.qualifier, item.column.offset);
            size_t last = item.kind == ast::SelectItem::Kind::AllColumns ? sources.size() - 1 : first;
            for (size_t s = first; s <= last; ++s) position += sources[s].table->def().columns.size();
        }
    }

    std::vector<ResultColumn> result;
    int expressions = 0;
    for (size_t i = 0; i < outputs_.size(); ++i) {
        const OutputColumn& o = outputs_[i];
        const Aggregate* aggregate = o.aggregate ? &aggregates_[o.groupPosition - groupColumns_.size()] : nullptr;
        const jet::Table& table = aggregate ? (aggregate->table ? *aggregate->table : *sources[0].table)
                                            : *sources[o.source].table;
        const jet::ColumnDef& def = aggregate ? aggregate->result : table.def().columns[o.column];
        ResultColumn rc;
        // Unnamed expressions are named as Access names them.
        rc.name = !aliases[i].empty() ? aliases[i]
                  : aggregate         ? "Expr" + std::to_string(1000 + expressions++)
                                      : def.utf8Name;
        rc.type = def.type;
        // Text lengths are bytes: two per character in UTF-16, one per byte of the code page.
        rc.length = def.type == jet::ColumnType::Text && table.def().text->isUnicode() ? def.length / 2 : def.length;
        rc.precision = def.precision;
        rc.scale = def.scale;
        rc.autoIncrement = !grouped_ && (def.flags & jet::kColumnAutoLong) != 0;
        rc.required = !grouped_ && !(def.flags & jet::kColumnNullable) && def.type != jet::ColumnType::Boolean;
        if (!grouped_) {
            rc.baseTable = table.name();
            rc.baseColumn = def.utf8Name;
        }
        result.push_back(std::move(rc));
    }
    // A name given twice (the same column of two tables) is qualified, as Jet
    // names such fields "a.id" and "b.id".
    std::vector<std::string> plain;
    for (const ResultColumn& rc : result) plain.push_back(rc.name);
    for (size_t i = 0; i < result.size(); ++i) {
        if (!aliases[i].empty() || outputs_[i].aggregate) continue;
        for (size_t k = 0; k < result.size(); ++k) {
            if (k != i && base::NameCase::equalUtf8(plain[k], plain[i])) {
                result[i].name = sources[outputs_[i].source].qualifier() + "." + plain[i];
                break;
            }
        }
    }
    return result;
}

void SelectExecutor::loadJoinedTables()
{
    const auto& sources = scope_.sources();
    for (size_t k = 0; k < joins_.size(); ++k) {
        JoinedTable& jt = joins_[k];
        jet::Table& table = *sources[k + 1].table;
        jt.nullRow.assign(table.def().columns.size(), jet::Value{});
        table.scan(
            [&](jet::RowLocator, std::vector<jet::Value>& values) {
                jt.rows.push_back(values);
                return true;
            },
            &wanted_[k + 1]);
        if (!jt.hashed) continue;
        for (uint32_t i = 0; i < jt.rows.size(); ++i) {
            const jet::Value& v = jt.rows[i][jt.innerColumn.index];
            if (!jet::isNull(v)) jt.byKey[ValueOrder::equalityKey(v, jt.keyClass)].push_back(i);
        }
    }
}

bool SelectExecutor::isWholeRowOfFromTable() const
{
    if (!joins_.empty() || outputs_.size() != scope_.sources()[0].table->def().columns.size()) return false;
    for (size_t i = 0; i < outputs_.size(); ++i)
        if (outputs_[i].source != 0 || outputs_[i].column != i) return false;
    return true;
}

void SelectExecutor::project(const SourceRows& rows, std::vector<jet::Value>& out) const
{
    out.resize(outputs_.size());
    for (size_t i = 0; i < outputs_.size(); ++i) out[i] = (*rows[outputs_[i].source])[outputs_[i].column];
}

template <class Emit>
void SelectExecutor::expand(size_t join, SourceRows& rows, Emit& emit)
{
    if (join == joins_.size()) {
        emit(rows);
        return;
    }
    JoinedTable& jt = joins_[join];
    const size_t source = join + 1;
    bool matched = false;
    if (jt.hashed) {
        const jet::Value& v = (*rows[jt.outerColumn.source])[jt.outerColumn.index];
        if (!jet::isNull(v)) {
            auto it = jt.byKey.find(ValueOrder::equalityKey(v, jt.keyClass));
            if (it != jt.byKey.end()) {
                for (uint32_t i : it->second) {
                    rows[source] = &jt.rows[i];
                    matched = true;
                    expand(join + 1, rows, emit);
                }
            }
        }
    } else {
        for (const auto& candidate : jt.rows) {
            rows[source] = &candidate;
            if (!jt.on->holds(rows)) continue;
            matched = true;
            expand(join + 1, rows, emit);
        }
    }
    if (!matched && jt.left) {
        rows[source] = &jt.nullRow;
        expand(join + 1, rows, emit);
    }
}

void SelectExecutor::runStreaming(RowSink& sink)
{
    jet::Table& from = *scope_.sources()[0].table;
    const bool whole = isWholeRowOfFromTable();
    SourceRows rows(scope_.sources().size(), nullptr);
    std::vector<jet::Value> out;
    // top N without an order by: the first N rows, then the scan stops.
    int64_t left = top_ > 0 ? top_ : INT64_MAX;
    if (whole && sink.takesRowViews()) {
        // Only the where clause's columns are decoded here; the sink decodes the rest.
        std::vector<bool> whereColumns(from.def().columns.size(), false);
        std::vector<std::vector<bool>> marked(1, whereColumns);
        if (condition_) condition_->markColumns(marked);
        std::vector<size_t> whereList;
        for (size_t i = 0; i < marked[0].size(); ++i)
            if (marked[0][i]) whereList.push_back(i);
        std::vector<jet::Value> values(from.def().columns.size());
        from.scanViews([&](jet::RowLocator at, const jet::RowView& view) {
            if (condition_) {
                view.decodeColumns(values, whereList);
                rows[0] = &values;
                if (!condition_->holds(rows)) return true;
            }
            sink.rowView(view, at);
            return --left > 0;
        });
        return;
    }
    jet::RowLocator current;
    auto emit = [&](SourceRows& r) {
        if (left <= 0 || (condition_ && !condition_->holds(r))) return;
        project(r, out);
        sink.row(out, current);
        --left;
    };
    from.scan(
        [&](jet::RowLocator at, std::vector<jet::Value>& values) {
            rows[0] = &values;
            current = at;
            if (!joins_.empty()) {
                expand(0, rows, emit);
            } else if (!condition_ || condition_->holds(rows)) {
                if (whole) {
                    sink.row(values, at);
                } else {
                    project(rows, out);
                    sink.row(out, at);
                }
                --left;
            }
            return left > 0;
        },
        whole ? nullptr : &wanted_[0]);
}

void SelectExecutor::runSortedSingleTable(RowSink& sink)
{
    jet::Table& from = *scope_.sources()[0].table;
    std::vector<SortKeys::Key> spec;
    for (size_t k = 0; k < orderColumns_.size(); ++k)
        spec.push_back({ValueOrder::classOf(orderColumns_[k].def->type), orderDescending_[k]});

    // The where and order by columns, decoded for every row.
    std::vector<bool> keyColumns(from.def().columns.size(), false);
    std::vector<std::vector<bool>> conditionColumns(1, keyColumns);
    if (condition_) condition_->markColumns(conditionColumns);
    keyColumns = conditionColumns[0];
    for (const Scope::Column& c : orderColumns_) keyColumns[c.index] = true;
    std::vector<size_t> keyColumnList;
    for (size_t i = 0; i < keyColumns.size(); ++i)
        if (keyColumns[i]) keyColumnList.push_back(i);
    const bool whole = isWholeRowOfFromTable();

    SortKeys keys(std::move(spec));
    // The stored row count is a hint (it may be off in a damaged file).
    keys.reserve(std::min<size_t>(from.def().rowCount, 4'000'000));
    std::vector<const jet::Value*> keyValues(orderColumns_.size());
    SourceRows rows(1, nullptr);
    std::vector<jet::Value> values;
    auto matches = [&](const jet::RowView& view) {
        view.decodeColumns(values, keyColumnList);
        rows[0] = &values;
        if (condition_ && !condition_->holds(rows)) return false;
        for (size_t k = 0; k < orderColumns_.size(); ++k) keyValues[k] = &values[orderColumns_[k].index];
        keys.add(keyValues);
        return true;
    };

    if (sink.takesOrder() && top_ == 0) {
        // One pass: the sink keeps the rows as they come and takes their order after.
        const bool views = whole && sink.takesRowViews();
        std::vector<jet::Value> row;
        std::vector<jet::Value> out;
        SourceRows rowOnly(1, &row);
        from.scanViews([&](jet::RowLocator at, const jet::RowView& view) {
            if (!matches(view)) return true;
            if (views) {
                sink.rowView(view, at);
            } else if (whole) {
                view.decode(row);
                sink.row(row, at);
            } else {
                view.decode(row, &wanted_[0]);
                project(rowOnly, out);
                sink.row(out, at);
            }
            return true;
        });
        sink.order(keys.order());
        return;
    }

    // Two passes: the keys and locators first, then the rows read again in
    // order, straight to the sink.
    std::vector<jet::RowLocator> locators;
    from.scanViews([&](jet::RowLocator at, const jet::RowView& view) {
        if (matches(view)) locators.push_back(at);
        return true;
    });
    std::vector<uint32_t> order = keys.order();
    keepTop(order, &keys);
    const std::string where = from.location();
    std::vector<jet::Value> row;
    std::vector<jet::Value> out;
    for (uint32_t i : order) {
        const jet::RowLocator at = locators[i];
        std::optional<jet::Table::RowBytes> bytes = from.rowBytes(at);
        if (!bytes) continue;
        jet::RowView view(from.def(), bytes->data, bytes->size, from.database().pager(),
                          jet::RowPlace{&where, bytes->pageNumber, at.row});
        if (whole) {
            view.decode(row);
            sink.row(row, at);
        } else {
            view.decode(row, &wanted_[0]);
            rows[0] = &row;
            project(rows, out);
            sink.row(out, at);
        }
    }
}

void SelectExecutor::runLocators(RowSink& sink)
{
    jet::Table& from = *scope_.sources()[0].table;
    std::vector<uint32_t> rows = sink.locatorBuffer();
    rows.clear();
    if (!condition_ && locatorsFromIndex(rows, sink)) return;
    rows.clear();
    // The where and order by columns, decoded for every row.
    std::vector<std::vector<bool>> marked(1, std::vector<bool>(from.def().columns.size(), false));
    if (condition_) condition_->markColumns(marked);
    for (const Scope::Column& c : orderColumns_) marked[0][c.index] = true;
    std::vector<size_t> keyColumns;
    for (size_t i = 0; i < marked[0].size(); ++i)
        if (marked[0][i]) keyColumns.push_back(i);
    std::vector<SortKeys::Key> spec;
    for (size_t k = 0; k < orderColumns_.size(); ++k)
        spec.push_back({ValueOrder::classOf(orderColumns_[k].def->type), orderDescending_[k]});
    SortKeys keys(std::move(spec));
    std::vector<const jet::Value*> keyValues(orderColumns_.size());
    std::vector<jet::Value> values;
    SourceRows sources(1, &values);
    rows.reserve(std::min<size_t>(from.def().rowCount, 4'000'000));
    from.scanViews([&](jet::RowLocator at, const jet::RowView& view) {
        if (!keyColumns.empty()) {
            view.decodeColumns(values, keyColumns);
            if (condition_ && !condition_->holds(sources)) return true;
            if (!orderColumns_.empty()) {
                for (size_t k = 0; k < orderColumns_.size(); ++k) keyValues[k] = &values[orderColumns_[k].index];
                keys.add(keyValues);
            }
        }
        rows.push_back(at.packed());
        return true;
    });
    if (!orderColumns_.empty()) {
        std::vector<uint32_t> ordered;
        ordered.reserve(rows.size());
        for (uint32_t i : keys.order()) ordered.push_back(rows[i]);
        rows = std::move(ordered);
    }
    sink.locators(std::move(rows));
}

bool SelectExecutor::locatorsFromIndex(std::vector<uint32_t>& rows, RowSink& sink)
{
    if (orderColumns_.size() != 1) return false;
    jet::Table& from = *scope_.sources()[0].table;
    const jet::ColumnDef& column = *orderColumns_[0].def;
    // Whole numbers only: their keys order as the values do, whatever the
    // sort order of the file (texts and floating point keys may not).
    if (column.type != jet::ColumnType::Byte && column.type != jet::ColumnType::Integer &&
        column.type != jet::ColumnType::Long)
        return false;
    const jet::RealIndex* index = nullptr;
    for (const jet::RealIndex& candidate : from.def().realIndexes)
        if (candidate.columns.size() == 1 && candidate.columns[0].columnNumber == column.number &&
            !candidate.ignoresNulls()) {
            index = &candidate;
            break;
        }
    if (!index) return false;
    LocatorWalk walk;
    walk.table = from.name();
    walk.indexRoot = index->rootPage;
    walk.total = from.def().rowCount;
    // Runs of equal keys keep the table's order, as a sort would keep them.
    walk.rows.descending = orderDescending_[0] == index->columns[0].ascending;
    const jet::IndexTree tree(from.database().pager(), from.def(), *index, from.location());
    // An index that does not hold every row (damaged, or counts that
    // drifted) cannot stand for the table: the caller scans instead. A walk
    // in steps finds that out at its end (Session::walkLocators).
    if (walkInSteps_ && sink.takesLocatorWalk()) {
        tree.walkRows(walk.rows, rows, kFirstLocators);
        walk.given = rows.size();
        if (walk.given > walk.total || (walk.rows.finished && walk.given != walk.total)) return false;
        sink.locatorWalk(std::move(rows), walk.total, std::move(walk));
        return true;
    }
    rows.reserve(std::min<size_t>(walk.total, 4'000'000));
    tree.walkRows(walk.rows, rows, SIZE_MAX);
    if (rows.size() != walk.total) return false;
    sink.locators(std::move(rows));
    return true;
}

void SelectExecutor::runSortedJoined(RowSink& sink)
{
    jet::Table& from = *scope_.sources()[0].table;
    std::vector<SortKeys::Key> spec;
    for (size_t k = 0; k < orderColumns_.size(); ++k)
        spec.push_back({ValueOrder::classOf(orderColumns_[k].def->type), orderDescending_[k]});
    SortKeys keys(std::move(spec));

    std::vector<std::vector<jet::Value>> results;
    std::vector<jet::RowLocator> origins;
    std::vector<const jet::Value*> keyValues(orderColumns_.size());
    SourceRows rows(scope_.sources().size(), nullptr);
    jet::RowLocator current;
    auto emit = [&](SourceRows& r) {
        if (condition_ && !condition_->holds(r)) return;
        for (size_t k = 0; k < orderColumns_.size(); ++k)
            keyValues[k] = &(*r[orderColumns_[k].source])[orderColumns_[k].index];
        keys.add(keyValues);
        results.emplace_back();
        project(r, results.back());
        origins.push_back(current);
    };
    from.scan(
        [&](jet::RowLocator at, std::vector<jet::Value>& values) {
            rows[0] = &values;
            current = at;
            expand(0, rows, emit);
            return true;
        },
        &wanted_[0]);
    std::vector<uint32_t> order = keys.order();
    keepTop(order, &keys);
    for (uint32_t i : order) sink.row(results[i], origins[i]);
}

// ---- grouping, distinct and top ---------------------------------------------

namespace {
const char* const kNotGrouped = "' as part of an aggregate function or in its GROUP BY.";
} // namespace

void SelectExecutor::bindGrouping(const ast::Select& select)
{
    if (!aggregated_) {
        // distinct: the groups are the distinct rows of the select list.
        for (size_t i = 0; i < outputs_.size(); ++i) {
            const OutputColumn& o = outputs_[i];
            const jet::ColumnDef* def = &scope_.sources()[o.source].table->def().columns[o.column];
            if (ValueOrder::classOf(def->type) == ValueClass::Binary)
                throw text_.error("Cannot select DISTINCT the binary or OLE Object field '" + def->utf8Name + "'.",
                                  select.items.front().offset);
            groupColumns_.push_back({o.source, o.column, def});
            outputs_[i].groupPosition = i;
        }
    }
    if (select.having)
        having_ = Condition::bind(
            *select.having, [this](const ast::Operand& operand) { return groupColumn(operand); }, text_,
            "Data type mismatch in criteria expression");
    for (const ast::OrderItem& item : select.orderBy) {
        size_t position = 0;
        if (item.aggregated) {
            position = aggregatePosition(item.aggregate);
        } else if (aggregated_) {
            position = groupColumn(item.column).index;
        } else {
            const Scope::Column c = scope_.resolve(item.column);
            position = groupColumns_.size();
            for (size_t i = 0; i < groupColumns_.size(); ++i)
                if (groupColumns_[i].source == c.source && groupColumns_[i].index == c.index) position = i;
            if (position == groupColumns_.size())
                throw text_.error("ORDER BY clause (" + text_.excerpt(item.column.offset, item.column.end) +
                                      ") conflicts with DISTINCT: order by columns of the select list.",
                                  item.column.offset);
        }
        groupOrder_.push_back(position);
        orderDescending_.push_back(item.descending);
    }
}

Scope::Column SelectExecutor::groupColumn(const ast::Operand& operand)
{
    if (const auto* call = std::get_if<ast::AggregateCall>(&operand)) {
        const size_t position = aggregatePosition(*call);
        return {0, position, &aggregates_[position - groupColumns_.size()].result};
    }
    const auto& ref = std::get<ast::ColumnRef>(operand);
    const Scope::Column c = scope_.resolve(ref);
    for (size_t i = 0; i < groupColumns_.size(); ++i)
        if (groupColumns_[i].source == c.source && groupColumns_[i].index == c.index) return {0, i, c.def};
    throw text_.error("You tried to execute a query that does not include the specified expression '" +
                          text_.excerpt(ref.offset, ref.end) + kNotGrouped,
                      ref.offset);
}

size_t SelectExecutor::aggregatePosition(const ast::AggregateCall& call)
{
    Aggregate a;
    a.function = call.function;
    a.allRows = call.allRows;
    a.result.type = jet::ColumnType::Long;
    a.result.flags = jet::kColumnNullable;
    if (!call.allRows) {
        a.column = scope_.resolve(call.column);
        a.table = scope_.sources()[a.column.source].table;
        const jet::ColumnDef& def = *a.column.def;
        const ValueClass c = ValueOrder::classOf(def.type);
        const std::string quoted = text_.excerpt(call.offset, call.end);
        const bool arithmetic = call.function == ast::AggregateFunction::Sum || call.function == ast::AggregateFunction::Avg;
        if (arithmetic && c != ValueClass::Number)
            throw text_.error("Data type mismatch in '" + quoted + "': sum and avg take a number column, not a " +
                                  ValueOrder::className(c) + ".",
                              call.offset);
        if (call.function != ast::AggregateFunction::Count && c == ValueClass::Binary)
            throw text_.error("Cannot take '" + quoted + "' of the binary or OLE Object field '" + def.utf8Name + "'.",
                              call.offset);
        switch (call.function) {
        case ast::AggregateFunction::Count: break;
        case ast::AggregateFunction::Sum:
            a.result.type = def.type == jet::ColumnType::Currency ? jet::ColumnType::Currency
                            : (def.type == jet::ColumnType::Byte || def.type == jet::ColumnType::Integer ||
                               def.type == jet::ColumnType::Long || def.type == jet::ColumnType::BigInt ||
                               def.type == jet::ColumnType::Boolean)
                                ? jet::ColumnType::BigInt
                                : jet::ColumnType::Double;
            break;
        case ast::AggregateFunction::Avg: a.result.type = jet::ColumnType::Double; break;
        case ast::AggregateFunction::Min:
        case ast::AggregateFunction::Max:
            a.result = def;
            a.result.flags = (def.flags & ~jet::kColumnAutoLong) | jet::kColumnNullable;
            break;
        }
    }
    if (a.function != ast::AggregateFunction::Min && a.function != ast::AggregateFunction::Max)
        a.result.utf8Name.clear();
    for (size_t k = 0; k < aggregates_.size(); ++k) {
        const Aggregate& b = aggregates_[k];
        if (b.function == a.function && b.allRows == a.allRows &&
            (a.allRows || (b.column.source == a.column.source && b.column.index == a.column.index)))
            return groupColumns_.size() + k;
    }
    aggregates_.push_back(std::move(a));
    return groupColumns_.size() + aggregates_.size() - 1;
}

void SelectExecutor::accumulate(const Aggregate& a, Accumulator& acc, const SourceRows& rows) const
{
    if (a.allRows) {
        ++acc.count;
        return;
    }
    const jet::Value& v = (*rows[a.column.source])[a.column.index];
    if (jet::isNull(v)) return;
    ++acc.count;
    switch (a.function) {
    case ast::AggregateFunction::Count: return;
    case ast::AggregateFunction::Sum:
    case ast::AggregateFunction::Avg: {
        const ValueOrder::Number n = ValueOrder::number(v);
        const auto* currency = std::get_if<jet::Currency>(&v);
        // Whole numbers and currency units add exactly until they would overflow.
        if (acc.exact && (currency || n.exact)) {
            int64_t sum = 0;
            if (!__builtin_add_overflow(acc.whole, currency ? currency->units : n.integer, &sum)) {
                acc.whole = sum;
                return;
            }
        }
        if (acc.exact) {
            acc.exact = false;
            acc.real = a.column.def->type == jet::ColumnType::Currency ? double(acc.whole) / 10000.0 : double(acc.whole);
        }
        acc.real += currency ? double(currency->units) / 10000.0 : n.asDouble();
        return;
    }
    case ast::AggregateFunction::Min:
    case ast::AggregateFunction::Max: {
        if (jet::isNull(acc.extreme)) {
            acc.extreme = v;
            return;
        }
        const int order = ValueOrder::compare(v, acc.extreme, ValueOrder::classOf(a.column.def->type));
        if (a.function == ast::AggregateFunction::Min ? order < 0 : order > 0) acc.extreme = v;
        return;
    }
    }
}

jet::Value SelectExecutor::aggregateResult(const Aggregate& a, const Accumulator& acc) const
{
    if (a.function == ast::AggregateFunction::Count) return acc.count;
    if (a.function == ast::AggregateFunction::Min || a.function == ast::AggregateFunction::Max) return acc.extreme;
    if (acc.count == 0) return std::monostate{};
    const bool currency = a.column.def->type == jet::ColumnType::Currency;
    const double total = acc.exact ? (currency ? double(acc.whole) / 10000.0 : double(acc.whole)) : acc.real;
    if (a.function == ast::AggregateFunction::Avg) return total / double(acc.count);
    if (a.result.type == jet::ColumnType::Double || !acc.exact) return total;
    if (currency) return jet::Currency{acc.whole};
    return acc.whole;
}

void SelectExecutor::keepTop(std::vector<uint32_t>& order, const SortKeys* keys) const
{
    if (top_ <= 0 || order.size() <= size_t(top_)) return;
    size_t n = size_t(top_);
    if (keys)
        while (n < order.size() && keys->equalRows(order[n - 1], order[n])) ++n;
    order.resize(n);
}

void SelectExecutor::runGrouped(RowSink& sink)
{
    const size_t grouped = groupColumns_.size();
    std::vector<ValueClass> groupClasses;
    for (const Scope::Column& c : groupColumns_) groupClasses.push_back(ValueOrder::classOf(c.def->type));
    // A group's key: its values' equality keys (texts equal as = finds them).
    auto appendKey = [](std::string& key, const jet::Value& v, ValueClass c) {
        if (jet::isNull(v)) {
            key.push_back('n');
            return;
        }
        const std::string k = ValueOrder::equalityKey(v, c);
        const uint32_t size = uint32_t(k.size());
        key.push_back('v');
        key.append(reinterpret_cast<const char*>(&size), sizeof size);
        key += k;
    };

    std::unordered_map<std::string, uint32_t> groupOf;
    std::vector<std::vector<jet::Value>> groups;
    std::vector<std::vector<Accumulator>> running;
    std::string key;
    auto add = [&](SourceRows& r) {
        if (condition_ && !condition_->holds(r)) return;
        key.clear();
        for (size_t i = 0; i < grouped; ++i)
            appendKey(key, (*r[groupColumns_[i].source])[groupColumns_[i].index], groupClasses[i]);
        const auto found = groupOf.try_emplace(key, uint32_t(groups.size()));
        if (found.second) {
            groups.emplace_back(grouped + aggregates_.size());
            for (size_t i = 0; i < grouped; ++i)
                groups.back()[i] = (*r[groupColumns_[i].source])[groupColumns_[i].index];
            running.emplace_back(aggregates_.size());
        }
        std::vector<Accumulator>& acc = running[found.first->second];
        for (size_t k = 0; k < aggregates_.size(); ++k) accumulate(aggregates_[k], acc[k], r);
    };
    jet::Table& from = *scope_.sources()[0].table;
    SourceRows rows(scope_.sources().size(), nullptr);
    from.scan(
        [&](jet::RowLocator, std::vector<jet::Value>& values) {
            rows[0] = &values;
            expand(0, rows, add);
            return true;
        },
        &wanted_[0]);
    // Aggregates over no group by make one row, also of no rows.
    if (aggregated_ && grouped == 0 && groups.empty()) {
        groups.emplace_back(aggregates_.size());
        running.emplace_back(aggregates_.size());
    }
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t k = 0; k < aggregates_.size(); ++k)
            groups[g][grouped + k] = aggregateResult(aggregates_[k], running[g][k]);

    std::vector<uint32_t> kept;
    SourceRows groupRow(1, nullptr);
    for (uint32_t g = 0; g < groups.size(); ++g) {
        groupRow[0] = &groups[g];
        if (!having_ || having_->holds(groupRow)) kept.push_back(g);
    }

    // The order by's order, else the grouped columns' (ties: only with an order by).
    std::vector<size_t> positions = groupOrder_;
    std::vector<SortKeys::Key> spec;
    for (size_t k = 0; k < groupOrder_.size(); ++k) {
        const size_t p = groupOrder_[k];
        spec.push_back({p < grouped ? groupClasses[p] : ValueOrder::classOf(aggregates_[p - grouped].result.type),
                        orderDescending_[k]});
    }
    if (groupOrder_.empty()) {
        for (size_t i = 0; i < grouped; ++i) {
            positions.push_back(i);
            spec.push_back({groupClasses[i], false});
        }
    }
    SortKeys keys(std::move(spec));
    std::vector<const jet::Value*> keyValues(positions.size());
    for (uint32_t g : kept) {
        for (size_t k = 0; k < positions.size(); ++k) keyValues[k] = &groups[g][positions[k]];
        keys.add(keyValues);
    }
    std::vector<uint32_t> order = keys.order();

    std::vector<jet::Value> out(outputs_.size());
    auto project = [&](uint32_t i) {
        for (size_t j = 0; j < outputs_.size(); ++j) out[j] = groups[kept[i]][outputs_[j].groupPosition];
    };
    if (distinct_ && aggregated_) {
        // distinct over the grouped rows: the first of equal rows stays.
        std::unordered_map<std::string, bool> seen;
        std::vector<uint32_t> unique;
        for (uint32_t i : order) {
            project(i);
            key.clear();
            for (size_t j = 0; j < outputs_.size(); ++j) {
                const size_t p = outputs_[j].groupPosition;
                appendKey(key, out[j], p < grouped ? groupClasses[p]
                                                   : ValueOrder::classOf(aggregates_[p - grouped].result.type));
            }
            if (seen.emplace(key, true).second) unique.push_back(i);
        }
        order = std::move(unique);
    }
    keepTop(order, groupOrder_.empty() ? nullptr : &keys);
    for (uint32_t i : order) {
        project(i);
        sink.row(out, jet::RowLocator{});
    }
}

} // namespace sql
