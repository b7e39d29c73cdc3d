// `jetdb migrate FILE sqlite:OUT`: every table of the corpus with its rows,
// registers made by `jetdb demo` read back with sqlite3 (dates, Chinese
// text, nulls, the autonumber continuing after the highest number the file
// gave out), names and values that look like statements kept as data, an
// existing OUT refused and left as it was, and a failed copy leaving no
// file. migrate is built with the ado layer only: the engine-only builds
// have none to test.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace testsupport;
namespace fs = std::filesystem;

#ifdef JETDB_HAS_MIGRATE

namespace {

std::string sqliteName(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

testsupport::Run migrate(const std::string& file, const std::string& out)
{
    return run(jetdbFor(file) + " migrate " + quote(file) + " " + quote("sqlite:" + out), true);
}

// The files in a folder, by name.
std::vector<std::string> folderFiles(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(JetdbMigrateSqlite, EveryCorpusFileWithEveryRow)
{
    if (!haveSqlite3()) GTEST_SKIP() << "sqlite3 is not here to read the new files";
    for (const std::string& file : accessFiles()) {
        SCOPED_TRACE(file);
        const fs::path dir = scratchDir("JetdbMigrateSqliteCorpus");
        const std::string out = (dir / "out.sqlite").string();
        const testsupport::Run migrated = migrate(file, out);
        ASSERT_EQ(migrated.status, 0) << migrated.output;
        EXPECT_EQ(folderFiles(dir), std::vector<std::string>{"out.sqlite"}) << "no temporary file or journal is left";
        for (const std::string& table : nonEmptyLines(run(jetdbFor(file) + " tables " + quote(file)).output)) {
            const std::size_t rows = nonEmptyLines(run(jetdbFor(file) + " json " + quote(file) + " " + quote(table)).output).size();
            EXPECT_EQ(sqlite3(out, "select count(*) from " + sqliteName(table)).output, std::to_string(rows) + "\n") << table;
        }
    }
}

TEST(JetdbMigrateSqlite, ValuesReadBackAsTheFileHasThem)
{
    if (!haveSqlite3()) GTEST_SKIP() << "sqlite3 is not here to read the new files";
    struct Case {
        std::string file;
        std::string select;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Text, Date/Time, Currency, Yes/No, Double.
        {testData("testV2003.mdb"), "select A, G, H, I, F from Table1 order by A",
         "a|1981-12-12 00:00:00|0|0|0.0\nabcdefg|1974-09-21 00:00:00|3.5|1|444.555\n"},
        {testData("testV2003.mdb"), "select typeof(G), typeof(H), typeof(I) from Table1 where A = 'a'", "text|integer|integer\n"},
        {testData("testUnicodeCompV2003.mdb"), "select Unicode from \"Table\" where ID = 3", "Мир\n"},
        {testData("testEmoticonsV2010.accdb"), "select data from data where key = 128512", "a😀a\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        const fs::path dir = scratchDir("JetdbMigrateSqliteValues");
        const std::string out = (dir / "out.sqlite").string();
        const testsupport::Run migrated = migrate(c.file, out);
        ASSERT_EQ(migrated.status, 0) << migrated.output;
        EXPECT_EQ(sqlite3(out, c.select).output, c.expected);
    }
}

TEST(JetdbMigrateSqlite, ADemoRegisterCarriesOn)
{
    if (!haveSqlite3()) GTEST_SKIP() << "sqlite3 is not here to read the new files";
    // Access 2000 in UTF-16, Access 97 in the Chinese code page.
    for (const std::string format : {"", "--jet3"}) {
        SCOPED_TRACE(format);
        const fs::path dir = scratchDir("JetdbMigrateSqliteDemo");
        const std::string file = (dir / "register.mdb").string(), out = (dir / "register.sqlite").string();
        std::vector<std::string> demo = {jetdb(), "demo", file, "--entries", "30", "--pending", "3"};
        if (!format.empty()) demo.push_back(format);
        ASSERT_EQ(run(demo).status, 0);
        // A row with nulls, and a number the file gave out whose row is gone.
        for (const std::string statement :
             {"insert into all_key (USBKEY_SERIAL, username) values ('USBK-NULLS', null)",
              "insert into all_key (USBKEY_SERIAL) values ('USBK-GONE')", "delete from all_key where USBKEY_SERIAL = 'USBK-GONE'"})
            ASSERT_EQ(run({jetdb(), "sql", file, statement}).status, 0) << statement;

        const testsupport::Run migrated = migrate(file, out);
        ASSERT_EQ(migrated.status, 0) << migrated.output;
        EXPECT_NE(migrated.output.find("all_key: 31 rows"), std::string::npos) << migrated.output;
        const std::vector<std::pair<std::string, std::string>> checks = {
            {"select count(*), count(username), max(id) from all_key", "31|30|31\n"},
            {"select username is null, typeof(username), add_date is not null from all_key where id = 31", "1|null|1\n"},
            {"select add_date, typeof(add_date) from all_key where id = 1", "2024-01-02 08:30:00|text\n"},
            {"select REALNAME, ORGANIZA, KEY_LIMITDATE from SME_KEY_DEPT where KEY_SERIAL = 'A01'",
             "张伟|北京市信息中心|2027-12-31 00:00:00\n"},
            {"select p_name from SME_PROVINCE_LIST order by P_INDEX", "北京市\n上海市\n广东省\n四川省\n"},
            // Numbered after 32, the number of the deleted row; the defaults of the file with it.
            {"insert into all_key (USBKEY_SERIAL) values ('USBK-NEW'); select id, is_del, add_date is not null from all_key "
             "where USBKEY_SERIAL = 'USBK-NEW'",
             "33|1|1\n"},
        };
        for (const auto& [select, expected] : checks) EXPECT_EQ(sqlite3(out, select).output, expected) << select;
    }
}

TEST(JetdbMigrateSqlite, NamesAndValuesThatLookLikeStatementsStayData)
{
    if (!haveSqlite3()) GTEST_SKIP() << "sqlite3 is not here to read the new files";
    const fs::path dir = scratchDir("JetdbMigrateSqliteHostile");
    const std::string file = (dir / "hostile.mdb").string(), schema = (dir / "schema.txt").string();
    const std::string out = (dir / "out.sqlite").string();
    // A table named as SQLite's own table of autonumbers, with an autonumber.
    writeFile(schema, "table t\"x;\n  id long autoincrement\n  n\"1 text(80)\n  primary key (id)\n"
                      "table sqlite_sequence\n  id long autoincrement\n  name text(10)\n");
    ASSERT_EQ(run({jetdb(), "create", file, schema}).status, 0);
    for (const std::string statement : {"insert into [t\"x;] ([n\"1]) values ('''); drop table x; --')",
                                        "insert into [sqlite_sequence] (name) values ('a')"})
        ASSERT_EQ(run({jetdb(), "sql", file, statement}).status, 0) << statement;

    const testsupport::Run migrated = migrate(file, out);
    ASSERT_EQ(migrated.status, 0) << migrated.output;
    EXPECT_NE(migrated.output.find("renamed: table 'sqlite_sequence' is \"_sqlite_sequence\""), std::string::npos)
        << migrated.output;
    EXPECT_EQ(sqlite3(out, "select name from sqlite_master where type = 'table' order by name").output,
              "_sqlite_sequence\nsqlite_sequence\nt\"x;\n");
    EXPECT_EQ(sqlite3(out, "select \"n\"\"1\" from \"t\"\"x;\"").output, "'); drop table x; --\n");
    EXPECT_EQ(sqlite3(out, "insert into _sqlite_sequence (name) values ('b'); select max(id) from _sqlite_sequence").output,
              "2\n");
}

TEST(JetdbMigrateSqlite, AFailedCopyLeavesNoFile)
{
    // Two decimals Access keeps apart, one real in SQLite: its unique index refuses the second row.
    const fs::path dir = scratchDir("JetdbMigrateSqliteFailed");
    const std::string file = (dir / "decimals.mdb").string(), schema = (dir / "schema.txt").string();
    writeFile(schema, "table t\n  n numeric(28,20)\n  unique index byN (n)\n");
    ASSERT_EQ(run({jetdb(), "create", file, schema}).status, 0);
    for (const std::string value : {"1", "1.00000000000000000001"})
        ASSERT_EQ(run({jetdb(), "sql", file, "insert into t (n) values (" + value + ")"}).status, 0);
    const testsupport::Run migrated = migrate(file, (dir / "out.sqlite").string());
    EXPECT_EQ(migrated.status, 1);
    EXPECT_NE(migrated.output.find("table t, row 2: UNIQUE constraint failed"), std::string::npos) << migrated.output;
    EXPECT_EQ(folderFiles(dir), (std::vector<std::string>{"decimals.mdb", "schema.txt"}));
}

TEST(JetdbMigrateSqlite, AnExistingFileIsRefusedAndKept)
{
    const fs::path dir = scratchDir("JetdbMigrateSqliteExisting");
    const std::string out = (dir / "taken.sqlite").string();
    writeFile(out, "not to be written over");
    const testsupport::Run migrated = migrate(testData("testV2003.mdb"), out);
    EXPECT_EQ(migrated.status, 1);
    EXPECT_NE(migrated.output.find("already exists"), std::string::npos) << migrated.output;
    EXPECT_EQ(fileBytes(out), "not to be written over");
    EXPECT_EQ(folderFiles(dir), std::vector<std::string>{"taken.sqlite"});
    const testsupport::Run bare = run({jetdb(), "migrate", testData("testV2003.mdb"), "sqlite:"}, true);
    EXPECT_EQ(bare.status, 2) << bare.output;
}

#endif
