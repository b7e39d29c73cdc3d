// A dataset lists a table in an index's order a few rows at a time: the
// locators the walk gives, however its steps fall, are those a sort of the
// rows gives; it goes on after this session's own changes, stops when
// another writer changed the file, and an index short of its table makes
// the listing scan instead.
#include "SqlTestSupport.h"
#include "TestSupport.h"

#include "jet/Database.h"
#include "jet/Pager.h"
#include "jet/Table.h"
#include "sql/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

using namespace sqltest;

namespace {

// A sink that takes locators the way a dataset does.
struct Listing : sql::RowSink {
    std::vector<uint32_t> rows;
    uint64_t total = 0;
    std::optional<sql::LocatorWalk> rest;  // none: every locator came at once

    void columns(const std::vector<sql::ResultColumn>&) override {}
    void row(const std::vector<jet::Value>&, jet::RowLocator) override { ADD_FAILURE() << "a row instead of locators"; }
    bool takesLocators() const override { return true; }
    void locators(std::vector<uint32_t> all) override
    {
        rows = std::move(all);
        total = rows.size();
    }
    bool takesLocatorWalk() const override { return true; }
    void locatorWalk(std::vector<uint32_t> first, uint64_t count, sql::LocatorWalk walk) override
    {
        rows = std::move(first);
        total = count;
        rest = std::move(walk);
    }
};

// The rows' locators in the order a sort of the decoded rows gives (equal
// keys in table order): what the walk must give.
std::vector<uint32_t> sortedLocators(jet::Database& db, const std::string& statement)
{
    std::vector<uint32_t> out;
    for (const jet::RowLocator& at : query(db, statement).origins) out.push_back(at.packed());
    return out;
}

// Walks to the end in steps of `step`; false when a step was refused.
bool walkToEnd(sql::Session& session, Listing& listing, size_t step, uint64_t changeCount)
{
    while (listing.rest && !listing.rest->rows.finished)
        if (!session.walkLocators(*listing.rest, changeCount, step, listing.rows)) return false;
    return true;
}

std::string makeRegister(const std::string& test, int entries)
{
    const std::string file = (scratchDir(test) / "register.mdb").string();
    std::filesystem::remove(file);
    int rc = 0;
    const std::string out = runJetdb("demo " + testsupport::quote(file) + " --entries " + std::to_string(entries), &rc);
    EXPECT_EQ(rc, 0) << out;
    return file;
}

std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

TEST(LocatorWalk, StepsGiveWhatASortGives)
{
    struct Case {
        std::string file;   // an Access-made file, or "" for a register of 3,000 entries
        std::string statement;
    };
    const std::vector<Case> cases = {
        // A descending Long index, two levels, with a tail page.
        {"compIndexTestV2003.mdb", "select * from Table1 order by CD_AGENTE"},
        {"compIndexTestV2003.mdb", "select * from Table1 order by CD_AGENTE desc"},
        // Equal keys keep the table's order either way.
        {"indexTestV2003.mdb", "select * from Table1 order by otherfk1 desc"},
        {"indexTestV2003.mdb", "select * from Table1 order by otherfk1"},
        {"fixedTextTestV2010.accdb", "select * from users order by i_user_id desc"},
        {"", "select * from all_key order by id desc"},
        {"", "select * from all_key order by id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.statement);
        const std::string file = c.file.empty() ? makeRegister(testName(), 3000) : scratchCopy(c.file, testName());
        auto db = jet::Database::open(file, jet::Pager::Access::ReadWrite);
        sql::Session session(*db);
        const std::vector<uint32_t> expected = sortedLocators(*db, c.statement);
        ASSERT_FALSE(expected.empty());
        Listing listing;
        session.query(c.statement, listing);
        ASSERT_TRUE(listing.rest.has_value()) << "the index was not walked";
        EXPECT_EQ(listing.total, expected.size());
        ASSERT_LE(listing.rows.size(), expected.size());
        EXPECT_TRUE(std::equal(listing.rows.begin(), listing.rows.end(), expected.begin()));
        // The same walk from its start, in steps of every size.
        for (size_t step : {size_t(1), size_t(2), size_t(5), size_t(1000)}) {
            SCOPED_TRACE(step);
            Listing steps;
            steps.rest = *listing.rest;
            steps.rest->given = 0;
            steps.rest->rows = jet::IndexWalk{};
            steps.rest->rows.descending = listing.rest->rows.descending;
            ASSERT_TRUE(walkToEnd(session, steps, step, session.changeCount()));
            EXPECT_EQ(steps.rows, expected);
        }
    }
}

// The session's own deletes between steps (a dataset deleting a record it
// shows) may rewrite the tree: the walk finds its place again by key.
TEST(LocatorWalk, GoesOnAfterTheSessionsOwnDeletes)
{
    const std::string file = makeRegister(testName(), 3000);
    auto db = jet::Database::open(file, jet::Pager::Access::ReadWrite);
    sql::Session session(*db);
    const std::vector<uint32_t> expected = sortedLocators(*db, "select * from all_key order by id desc");
    Listing listing;
    session.query("select * from all_key order by id desc", listing);
    ASSERT_TRUE(listing.rest.has_value());
    ASSERT_LT(listing.rows.size(), expected.size());
    // Delete rows given already: one by one, then many in one statement.
    const size_t given = listing.rows.size();
    for (size_t i = 0; i < 20; ++i) session.deleteRow("all_key", jet::RowLocator::fromPacked(listing.rows[i * 7]));
    ASSERT_GT(session.execute("delete from all_key where id > " + std::to_string(3000 - given + 50)), 500);
    ASSERT_TRUE(walkToEnd(session, listing, 100, session.changeCount()));
    EXPECT_EQ(listing.rows, expected);
}

// Another writer's commit: the walk does not go on over the new state.
TEST(LocatorWalk, StopsWhenTheFileChanged)
{
    const std::string file = makeRegister(testName(), 3000);
    auto db = jet::Database::open(file, jet::Pager::Access::ReadWrite);
    sql::Session session(*db);
    Listing listing;
    session.query("select * from all_key order by id desc", listing);
    ASSERT_TRUE(listing.rest.has_value());
    const uint64_t listedAt = session.changeCount();
    {
        auto other = jet::Database::open(file, jet::Pager::Access::ReadWrite);
        sql::Session(*other).execute("delete from all_key where id < 100");
    }
    const std::vector<uint32_t> before = listing.rows;
    EXPECT_FALSE(session.walkLocators(*listing.rest, listedAt, 100, listing.rows));
    EXPECT_EQ(listing.rows, before);
}

// A table whose definition counts more rows than its index holds (a count
// that drifted): the walk finds it out at its end, and the listing made
// again scans the table, giving every row.
TEST(LocatorWalk, AnIndexShortOfItsTableListsByAScan)
{
    const std::string file = makeRegister(testName(), 3000);
    uint32_t definitionPage = 0;
    size_t pageSize = 0, countOffset = 0;
    {
        auto db = jet::Database::open(file, jet::Pager::Access::ReadOnly);
        definitionPage = db->table("all_key").def().firstPage;
        pageSize = db->pager().format().pageSize;
        countOffset = db->pager().format().tdef.rowCount;
    }
    {
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(std::streamoff(definitionPage * pageSize + countOffset));
        const uint32_t claimed = 3001;
        const char le[4] = {char(claimed & 0xff), char(claimed >> 8 & 0xff), 0, 0};
        bytes.write(le, 4);
    }
    auto db = jet::Database::open(file, jet::Pager::Access::ReadWrite);
    ASSERT_EQ(db->table("all_key").def().rowCount, 3001u);
    sql::Session session(*db);
    Listing listing;
    session.query("select * from all_key order by id desc", listing);
    ASSERT_TRUE(listing.rest.has_value());
    EXPECT_EQ(listing.total, 3001u);
    EXPECT_FALSE(walkToEnd(session, listing, 1000, session.changeCount()));
    Listing again;
    session.query("select * from all_key order by id desc", again);
    EXPECT_FALSE(again.rest.has_value());
    EXPECT_EQ(again.rows, sortedLocators(*db, "select * from all_key order by id desc"));
    EXPECT_EQ(again.rows.size(), 3000u);
}

} // namespace
