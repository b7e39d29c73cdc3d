// What administrators type in Access's query window, on copies of
// Access-made files: like patterns (compared as = compares texts), between,
// top N with its ties, distinct, and aggregates with group by and having.
#include "SqlTestSupport.h"

#include "jet/Database.h"
#include "sql/LikePattern.h"
#include "sql/Session.h"

#include <gtest/gtest.h>

using namespace sqltest;
using Lines = std::vector<std::string>;

namespace {

// The pattern language alone: both wildcard sets, sets and ranges,
// wildcards taken literally in brackets, case ignored and accents kept as
// Jet's text comparison has them.
TEST(LikePattern, MatchesAsAccessDoes)
{
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        bool matches;
    };
    const Case cases[] = {
        {u"Océ*", u"OCÉ Printing", true},
        {u"Océ%", u"océ", true},
        {u"Océ%", u"Oce Printing", false}, // an accent is not ignored
        {u"a?c", u"ABC", true},
        {u"a_c", u"abbc", false},
        {u"*b*", u"abc", true},
        {u"**", u"", true},
        {u"%", u"", true},
        {u"?", u"", false},
        {u"K-###", u"k-042", true},
        {u"K-###", u"K-04x", false},
        {u"[abc]x", u"Bx", true},
        {u"[!abc]x", u"bx", false},
        {u"[!abc]x", u"dx", true},
        {u"[a-c]*", u"Bravo", true},
        {u"[a-c]*", u"delta", false},
        {u"[0-4]#", u"39", true},
        {u"[0-4]#", u"59", false},
        {u"a[*]", u"a*", true},
        {u"a[*]", u"ab", false},
        {u"50[%]", u"50%", true},
        {u"50[%]", u"500", false},
        {u"[_]x", u"_x", true},
        {u"[[]x]", u"[x]", true},
        {u"[-a]", u"-", true},
        {u"[!]", u"!", true},
        {u"a*b*c", u"aXbYbZc", true},
        {u"a*b*c", u"aXbYbZ", false},
        {u"审核*", u"审核员", true},
        {u"?", u"😀", true}, // one character, two UTF-16 units
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(jet::toUtf8(c.pattern) + " ~ " + jet::toUtf8(c.text));
        EXPECT_EQ(sql::LikePattern::parse(c.pattern).matches(c.text), c.matches);
    }
    for (const char16_t* bad : {u"a[bc", u"[]", u"[z-a]", u"x[!"}) {
        SCOPED_TRACE(jet::toUtf8(bad));
        EXPECT_THROW(sql::LikePattern::parse(bad), sql::LikePattern::Error);
    }
}

class AccessQueryTest : public ::testing::Test {
protected:
    // indexTestV2003.mdb's Table1 (id, otherfk1, otherfk2, data, otherfk3):
    //   0,0,10,baz0,0 / 1,1,11,baz11,0 / 2,1,11,baz11-2,0 / 3,2,13,baz13,0
    // and in a copy Table2 (id, data) with texts of other cases and accents:
    //   0 foo0, 1 foo1, 2 foo2, 10 OCÉ Printing, 11 océ, 12 Oce, 13 50%, 14 null
    void SetUp() override
    {
        const std::string file =
            scratchCopy("indexTestV2003.mdb", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        db = jet::Database::open(file, jet::Pager::Access::ReadWrite);
        sql::Session session(*db);
        session.execute("insert into Table2 (id, data) values (10, 'OCÉ Printing')");
        session.execute("insert into Table2 (id, data) values (11, 'océ')");
        session.execute("insert into Table2 (id, data) values (12, 'Oce')");
        session.execute("insert into Table2 (id, data) values (13, '50%')");
        session.execute("insert into Table2 (id, data) values (14, null)");
    }
    Lines ids(const std::string& table, const std::string& where)
    {
        return query(*db, "select id from " + table + " where " + where).column(0);
    }
    std::unique_ptr<jet::Database> db;
};

TEST_F(AccessQueryTest, LikeAndBetweenInWhereClauses)
{
    struct Case {
        const char* table;
        const char* where;
        Lines ids;
    };
    const Case cases[] = {
        {"Table2", "data like 'Océ%'", {"10", "11"}},
        {"Table2", "data like 'OCE*'", {"12"}},
        {"Table2", "data not like 'o*'", {"0", "1", "2", "13"}}, // null is neither
        {"Table2", "data like '50[%]'", {"13"}},
        {"Table2", "data like 'foo#' and not data like '*[!0-1]'", {"0", "1"}},
        {"Table2", "data like null", {}},
        {"Table1", "data like 'BAZ1_'", {"1", "3"}},
        {"Table1", "data like 'BAZ1?*'", {"1", "2", "3"}},
        {"Table1", "data like 'baz1[1-2]-#'", {"2"}},
        {"Table1", "id between 1 and 2", {"1", "2"}},
        {"Table1", "id not between 1 and 2", {"0", "3"}},
        {"Table1", "data between 'BAZ11' and 'baz13' and id between 2 and 9", {"2", "3"}},
        {"Table1", "id between 2 and 1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(ids(c.table, c.where), c.ids);
    }
    // A pattern given as a parameter means what the same literal means.
    sql::ParameterValues pattern = {{"", jet::fromUtf8("océ*")}};
    EXPECT_EQ(query(*db, "select id from Table2 where data like ?", pattern).column(0), (Lines{"10", "11"}));
}

TEST_F(AccessQueryTest, TopDistinctAndAggregates)
{
    struct Case {
        const char* statement;
        Lines rows;
    };
    const Case cases[] = {
        // top N: the first N rows; with an order by also those that tie with the Nth.
        {"select top 2 id from Table1", {"0", "1"}},
        {"select top 2 id from Table1 order by otherfk1", {"0", "1", "2"}},
        {"select top 1 id from Table1 order by otherfk1 desc, id", {"3"}},
        {"select top 10 id from Table1 where id > 1", {"2", "3"}},
        {"select top 1 a.id, b.data from Table1 a inner join Table3 b on a.otherfk2 = b.id order by b.data desc",
         {"3|bar13"}},
        // distinct: texts equal as = finds them; the rows in the columns' order.
        {"select distinct otherfk2, otherfk3 from Table1", {"10|0", "11|0", "13|0"}},
        {"select distinct otherfk1 from Table1 order by otherfk1 desc", {"2", "1", "0"}},
        {"select distinct top 2 otherfk2 from Table1 order by otherfk2", {"10", "11"}},
        // aggregates over all rows make one row, also over none.
        {"select count(*), count(data), sum(id), min(data), max(data), avg(id) from Table1",
         {"4|4|6|baz0|baz13|1.5"}},
        {"select count(*), count(data), sum(id), min(data) from Table1 where id > 9", {"0|0|null|null"}},
        {"select count(data), count(*) from Table2", {"7|8"}},
        // group by: one row per group, in the grouped columns' order unless ordered.
        {"select otherfk1, count(*), max(data) from Table1 group by otherfk1", {"0|1|baz0", "1|2|baz11-2", "2|1|baz13"}},
        {"select otherfk2, sum(otherfk1) as s from Table1 group by otherfk2 order by sum(otherfk1) desc, otherfk2",
         {"11|2", "13|2", "10|0"}},
        {"select otherfk1 from Table1 group by otherfk1 having count(*) > 1", {"1"}},
        {"select otherfk1, min(id) from Table1 group by otherfk1 having max(data) like 'BAZ1*' and otherfk1 <> 2",
         {"1|1"}},
        {"select top 1 otherfk1, count(*) from Table1 group by otherfk1 order by count(*)", {"0|1", "2|1"}},
        {"select a.otherfk1, count(b.id) from Table1 a left join Table3 b on a.otherfk2 = b.id and b.id > 11 "
         "group by a.otherfk1",
         {"0|0", "1|0", "2|1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(query(*db, c.statement).lines(), c.rows);
    }
    // Aggregates are named as Access names them; a group's row is no row of the table.
    Result r = query(*db, "select otherfk1, count(*), sum(id) as total from Table1 group by otherfk1");
    EXPECT_EQ(r.names(), (Lines{"otherfk1", "Expr1000", "total"}));
    EXPECT_EQ(r.cols[1].type, jet::ColumnType::Long);
    EXPECT_TRUE(r.cols[0].baseTable.empty());
}

// The sinks of the data layer take cheaper paths (stored rows, the order
// afterwards, locators only); top N holds on each of them.
TEST_F(AccessQueryTest, TopHoldsOnEveryPathOfTheDataLayer)
{
    struct Sink : Result {
        int kind = 0; // 0 plain, 1 row views, 2 order afterwards, 3 locators
        std::vector<uint32_t> positions;
        bool takesRowViews() const override { return kind == 1; }
        bool takesOrder() const override { return kind == 2; }
        void order(std::vector<uint32_t> p) override { positions = std::move(p); }
        bool takesLocators() const override { return kind == 3; }
        void locators(std::vector<uint32_t> rows) override { positions = std::move(rows); }
    };
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        for (const auto& [statement, ids] : {std::pair<const char*, Lines>{"select top 2 * from Table1", {"0", "1"}},
                                             {"select top 2 * from Table1 order by otherfk1 desc", {"3", "1", "2"}},
                                             {"select top 1 * from Table1 where id > 0 order by id", {"1"}}}) {
            SCOPED_TRACE(statement);
            Sink sink;
            sink.kind = kind;
            sql::Session(*db).query(statement, sink);
            EXPECT_TRUE(sink.positions.empty());
            EXPECT_EQ(sink.column(0), ids);
        }
    }
}

TEST_F(AccessQueryTest, RefusedStatementsSayWhy)
{
    struct Case {
        const char* statement;
        const char* message;
    };
    const Case cases[] = {
        {"select top * from Table1", "The TOP clause needs a whole number of rows"},
        {"select top 0 id from Table1", "The TOP clause needs a whole number of rows"},
        {"select top 5 percent id from Table1", "PERCENT is not supported"},
        {"select * from Table1 where data like 'a[bc'", "the '[' at character 2 has no closing ']'"},
        {"select * from Table1 where data like '[z-a]'", "has its ends reversed"},
        {"select * from Table1 where data like id", "LIKE takes a text pattern"},
        {"select * from Table1 where id like '1*'", "LIKE compares a text with a text pattern, not a number"},
        {"select * from Table1 where id between 1", "Between operator without And"},
        {"select data, count(*) from Table1", "does not include the specified expression 'data'"},
        {"select * from Table1 group by id", "Cannot select every column (*) with GROUP BY"},
        {"select id from Table1 where count(*) > 1", "Cannot have aggregate function in WHERE clause"},
        {"select sum(data) from Table1", "sum and avg take a number column"},
        {"select distinct otherfk1 from Table1 order by id", "ORDER BY clause (id) conflicts with DISTINCT"},
        {"select otherfk1 from Table1 group by otherfk1 having data = 'x'", "does not include the specified expression"},
        {"select upper(data) from Table1", "Undefined function 'upper'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        try {
            query(*db, c.statement);
            ADD_FAILURE() << "no error";
        } catch (const sql::SqlError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
