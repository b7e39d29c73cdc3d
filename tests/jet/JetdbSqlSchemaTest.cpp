// `jetdb schema --sql sqlite|mysql|postgresql`: the statements of every
// corpus file load into SQLite as they are; names keep within each
// database's rules (quotes, MySQL's 64 characters, PostgreSQL's 63 bytes,
// names SQLite keeps for itself) and stay unique; defaults read back from
// SQLite as Access would give them. No MySQL server is here: its
// statements are checked for their names and quoting only.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

std::size_t characters(const std::string& utf8)
{
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// The quoted names of a script, unquoted, skipping its 'text' literals.
std::vector<std::string> quotedNames(const std::string& script, char quote)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char opening = script[i];
        if (opening != quote && opening != '\'') continue;
        std::string inside;
        for (++i; i < script.size(); ++i) {
            if (script[i] == opening) {
                if (i + 1 < script.size() && script[i + 1] == opening) ++i;
                else break;
            }
            inside += script[i];
        }
        if (opening == quote) names.push_back(inside);
    }
    return names;
}

struct Dialect {
    const char* name;
    char quote;
    std::size_t longest; // 0: no limit
    bool countsCharacters;
};
const Dialect kDialects[] = {{"sqlite", '"', 0, false}, {"mysql", '`', 64, true}, {"postgresql", '"', 63, false}};

struct Made {
    std::string file;
    std::string folder;
};

// A file `jetdb create` makes from a schema text.
Made createdFile(const std::string& test, const std::string& schema)
{
    const fs::path dir = scratchDir(test);
    const std::string schemaFile = (dir / "schema.txt").string(), file = (dir / "made.mdb").string();
    writeFile(schemaFile, schema);
    const testsupport::Run created = run({jetdb(), "create", file, schemaFile}, true);
    EXPECT_EQ(created.status, 0) << created.output;
    return {file, dir.string()};
}

// `jetdb schema FILE --sql DIALECT`: the script (standard output) and the
// status; `notes`: its lines on standard error.
Run schemaScript(const std::string& file, const std::string& dialect, std::vector<std::string>* notes = nullptr)
{
    const std::string command = jetdbFor(file) + " schema " + quote(file) + " --sql " + dialect;
    if (notes)
        for (const std::string& line : nonEmptyLines(run(command, true).output))
            if (line.rfind("jetdb schema: ", 0) == 0) notes->push_back(line);
    return run(command);
}

// The script loaded into a new SQLite file; what sqlite3 says (empty when all went in).
std::string loadIntoSqlite(const std::string& script, const std::string& folder, const std::string& name)
{
    const std::string scriptFile = folder + "/" + name + ".sql", database = folder + "/" + name + ".sqlite";
    writeFile(scriptFile, script);
    const testsupport::Run loaded = sqlite3(database, ".read '" + scriptFile + "'");
    return loaded.status == 0 ? loaded.output : "exit " + std::to_string(loaded.status) + ": " + loaded.output;
}

} // namespace

TEST(JetdbSqlSchema, EveryCorpusFileInEveryDialect)
{
    const bool loads = haveSqlite3();
    for (const std::string& file : accessFiles()) {
        SCOPED_TRACE(file);
        const fs::path dir = scratchDir("JetdbSqlSchemaCorpus");
        const std::vector<std::string> tables = nonEmptyLines(run(jetdbFor(file) + " tables " + quote(file)).output);
        for (const Dialect& dialect : kDialects) {
            SCOPED_TRACE(dialect.name);
            const testsupport::Run script = schemaScript(file, dialect.name);
            ASSERT_EQ(script.status, 0) << script.output;
            for (const std::string& name : quotedNames(script.output, dialect.quote)) {
                const std::size_t length = dialect.countsCharacters ? characters(name) : name.size();
                if (dialect.longest) {
                    EXPECT_LE(length, dialect.longest) << name;
                }
            }
            if (std::string(dialect.name) != "sqlite" || !loads) continue;
            EXPECT_EQ(loadIntoSqlite(script.output, dir.string(), "corpus"), "");
            const testsupport::Run made = sqlite3((dir / "corpus.sqlite").string(),
                                     "select count(*) from sqlite_master where type = 'table' and name <> 'sqlite_sequence'");
            EXPECT_EQ(made.output, std::to_string(tables.size()) + "\n");
        }
    }
}

namespace {

// Access keeps names to 64 characters: MySQL takes them whole, PostgreSQL
// only 63 bytes (SqlDialectTest has longer names, as no Access file holds).
const std::string kTable = "RegisterOfIssuedUsbKeysForTheWholeProvinceAndEveryCityInItsCount";
const std::string kLongA(64, 'a');
const std::string kLongB = std::string(63, 'a') + "b"; // alike in its first 63 bytes
std::string chinese(int count)
{
    std::string name;
    for (int i = 0; i < count; ++i) name += i % 2 ? "记" : "登";
    return name;
}
const std::string kChinese = chinese(64); // 192 bytes

// Names at and past each database's limits, a quote of each kind, an index
// named as MySQL names a primary key, a table named as SQLite's own.
std::string namesSchema()
{
    return "table " + kTable + "\n"
           "  id long autoincrement\n"
           "  " + kLongA + " text(10)\n"
           "  " + kLongB + " text(10)\n"
           "  " + kChinese + " text(10)\n"
           "  a\"b`c text(10)\n"
           "  note memo\n"
           "  primary key (id)\n"
           "  index Primary (" + kLongA + ")\n"
           "  index byNote (note)\n"
           "table sqlite_keys\n"
           "  serial text(20)\n";
}

} // namespace

TEST(JetdbSqlSchema, NamesKeepWithinEachDatabasesRules)
{
    const Made made = createdFile("JetdbSqlSchemaNames", namesSchema());

    std::vector<std::string> notes;
    const testsupport::Run mysql = schemaScript(made.file, "mysql", &notes);
    ASSERT_EQ(mysql.status, 0) << mysql.output;
    std::set<std::string> names;
    const std::string create = mysql.output.substr(0, mysql.output.find(") character set utf8mb4;"));
    for (const std::string& name : quotedNames(create, '`')) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{kTable, "id", kLongA, kLongB, kChinese, "a\"b`c", "note"})) << create;
    EXPECT_NE(mysql.output.find("`a\"b``c` varchar(10)"), std::string::npos) << mysql.output;
    EXPECT_NE(mysql.output.find("`id` int auto_increment,"), std::string::npos) << mysql.output;
    EXPECT_NE(mysql.output.find("on `" + kTable + "` (`note`(255))"), std::string::npos)
        << "an index takes a prefix of a long text in MySQL: " << mysql.output;
    EXPECT_FALSE(std::regex_search(mysql.output, std::regex("create index `primary`", std::regex::icase))) << mysql.output;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("jetdb schema: renamed: index 'Primary' of table"), std::string::npos) << notes[0];

    notes.clear();
    const testsupport::Run postgres = schemaScript(made.file, "postgresql", &notes);
    ASSERT_EQ(postgres.status, 0);
    names.clear();
    for (const std::string& name : quotedNames(postgres.output, '"')) {
        EXPECT_LE(name.size(), 63u) << name;
        names.insert(name);
    }
    // The table, both long columns, the Chinese one, and the indexes named after the table.
    EXPECT_EQ(notes.size(), 6u);
    // With id, a"b`c, note, the key, the sequence and the second table and its column.
    EXPECT_EQ(names.size(), 13u) << postgres.output;

    if (!haveSqlite3()) GTEST_SKIP() << "sqlite3 is not here to load the statements";
    const testsupport::Run sqlite = schemaScript(made.file, "sqlite");
    ASSERT_EQ(loadIntoSqlite(sqlite.output, made.folder, "names"), "");
    const std::string database = made.folder + "/names.sqlite";
    const testsupport::Run columns = sqlite3(database, "select name from pragma_table_info('" + kTable + "') order by cid");
    EXPECT_EQ(columns.output, "id\n" + kLongA + "\n" + kLongB + "\n" + kChinese + "\na\"b`c\nnote\n");
    EXPECT_EQ(sqlite3(database, "select name from sqlite_master where name like '%sqlite_keys'").output, "_sqlite_keys\n");
}

TEST(JetdbSqlSchema, DefaultsAsSqliteGivesThem)
{
    if (!haveSqlite3()) GTEST_SKIP() << "sqlite3 is not here to load the statements";
    struct Case {
        std::string column;   // its line in the schema file
        std::string name;
        std::string expected; // the new row's value, a regular expression
    };
    const std::string date = "[0-9]{4}-[0-9]{2}-[0-9]{2}";
    const std::vector<Case> cases = {
        {"quoted text(40) default 'it''s \\ \"x\"'", "quoted", "it's \\\\ \"x\""},
        {"memoed memo default \"a\"\"b\"", "memoed", "a\"b"},
        {"numbered text(10) default 7", "numbered", "7"},
        {"negative long default -12", "negative", "-12"},
        {"ratio double default 1.5", "ratio", "1\\.5"},
        {"amount currency default 12.5", "amount", "12\\.5"},
        {"flag boolean default True", "flag", "1"},
        {"unset boolean", "unset", "0"},
        {"yes integer default Yes", "yes", "-1"},
        {"fixed datetime default #2021-03-04 05:06:07#", "fixed", "2021-03-04 05:06:07"},
        {"stamp datetime default Now()", "stamp", date + " [0-9]{2}:[0-9]{2}:[0-9]{2}"},
        {"today datetime default =Date()", "today", date + " 00:00:00"},
        {"g guid default GenGUID()", "g", "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}"},
        {"sum long default 1+2", "sum", "NULL"}, // left out, with a warning
    };
    std::string schema = "table t\n  id long autoincrement\n";
    for (const Case& c : cases) schema += "  " + c.column + "\n";
    const Made made = createdFile("JetdbSqlSchemaDefaults", schema + "  primary key (id)\n");

    std::vector<std::string> notes;
    const testsupport::Run script = schemaScript(made.file, "sqlite", &notes);
    ASSERT_EQ(script.status, 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("warning: table 't', column 'sum': its default value '1+2' is left out"), std::string::npos)
        << notes[0];
    ASSERT_EQ(loadIntoSqlite(script.output, made.folder, "defaults"), "");
    const std::string database = made.folder + "/defaults.sqlite";
    ASSERT_EQ(sqlite3(database, "insert into t default values; insert into t default values; select max(id) from t").output,
              "2\n");
    for (const Case& c : cases) {
        const testsupport::Run value = sqlite3(database, "select \"" + c.name + "\" from t where id = 1");
        EXPECT_TRUE(std::regex_match(value.output, std::regex(c.expected + "\n"))) << c.column << ": " << value.output;
    }
}

TEST(JetdbSqlSchema, MysqlKeepsTheTextsOfAWideTableOutOfTheRow)
{
    // 70 columns of 255 characters: 71,540 bytes in utf8mb4, past MySQL's 65,535 a row.
    std::string schema = "table wide\n  id long autoincrement\n";
    for (int i = 0; i < 70; ++i) schema += "  t" + std::to_string(i) + " text(255)\n";
    schema += "  primary key (id)\n  index byFirst (t0)\ntable narrow\n  t0 text(255)\n";
    const Made made = createdFile("JetdbSqlSchemaWide", schema);
    const testsupport::Run mysql = schemaScript(made.file, "mysql");
    ASSERT_EQ(mysql.status, 0);
    EXPECT_NE(mysql.output.find("  `t69` text,"), std::string::npos) << mysql.output;
    EXPECT_NE(mysql.output.find("on `wide` (`t0`(255))"), std::string::npos) << "a text column is indexed by a prefix";
    EXPECT_NE(mysql.output.find("create table `narrow` (\n  `t0` varchar(255)\n)"), std::string::npos) << mysql.output;
}
