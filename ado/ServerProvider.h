#pragma once

#include "ado/EDatabaseError.h"

#include <QSqlError>

#include "ado/Provider.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSqlDatabase;
class QSqlQuery;
class QSqlRecord;
typedef struct pg_conn PGconn; // libpq's session

// A database server through Qt's SQL drivers:
//   Provider=PostgreSQL;Data Source=HOST;Location=DATABASE;User ID=USER;Password=PASSWORD;Port=5432
// (QPSQL; HOST may be the folder of the server's Unix socket; Initial
// Catalog may stand for Location), and an ODBC data source
//   Provider=MSDASQL;Extended Properties="DSN=NAME;..."
// (QODBC; the statements go to it unchanged). PostgreSQL gets the program's
// Access SQL through PostgresDialect.
//
// A record's tag is the value of its table's primary key (one whole-number
// column, in the select's columns); records without one cannot be changed.
// Each statement is a transaction of its own unless a transaction runs.
class ServerProvider : public Provider {
public:
    static bool serves(const QString& providerName);
    static QString providerNames(); // for messages

    explicit ServerProvider(const QMap<QString, QString>& parts);
    ~ServerProvider() override;

    void connect(const QString& userName, const QString& password) override;
    void query(const QString& statement, const sql::ParameterValues& parameters, RowTarget& target) override;
    int64_t execute(const QString& statement, const sql::ParameterValues& parameters) override;
    void updateRow(const QString& table, uint64_t tag,
                   const std::vector<std::pair<QString, base::Value>>& columns) override;
    void deleteRow(const QString& table, uint64_t tag) override;
    void checkConnection() override;
    bool supportsTransactions() const override { return true; }
    // On PostgreSQL the transaction's id is taken at its begin: a commit
    // whose connection is lost asks a new session what became of it.
    void beginTransaction() override;
    // Throws EDatabaseError when the server refused the commit, or lost the
    // connection and did not commit; ECommitInDoubt when the connection was
    // lost and nothing could tell afterwards (the server cannot be reached,
    // an ODBC data source).
    void commitTransaction() override;
    void rollbackTransaction() override;
    bool isConnectionFault(const std::exception& error) const override;
    // PostgreSQL ranks the texts itself, in the database's collation, so
    // that a sort made here agrees with its `order by`; an ODBC data source
    // leaves them to the engine's order.
    std::optional<std::vector<uint32_t>> rankTexts(const std::vector<std::u16string_view>& texts) override;
    bool ranksTexts() const override { return isPostgres(); }
    // libpq's handle of the open session behind Qt's driver (null when
    // closed or not PostgreSQL), for a tool that speaks the server's own
    // protocol inside the running transaction: jetdb migrate sends its rows
    // with COPY on it.
    PGconn* postgresSession();
    void readRecords(TagWalk& rest, std::size_t count, RowTarget& target) override;

    // Records a plain select gives at once; the rest stay on the server
    // until the dataset reaches them.
    static constexpr std::size_t kFirstRecords = 1024;

private:
    class HeldListing;
    std::vector<TFieldDef> fieldDefsOf(const QSqlRecord& record, const QString& fromTable, bool onlyTable,
                                       const QString& keyColumn, int& keyField) const;
    // The query's rows to the target, tagged by their key (see above).
    void appendRows(QSqlQuery& query, int keyField, std::size_t fieldCount, uint64_t& position, RowTarget& target);
    // `unordered`: the statement without its closing `order by`, for its count.
    void queryInSteps(const QString& statement, const QString& unordered, const QString& fromTable, bool onlyTable,
                      const QString& keyColumn, RowTarget& target);
    void closeListing(HeldListing& listing);

    bool isPostgres() const { return m_driver == QLatin1String("QPSQL"); }
    // The session, ready for a statement: a listing's commit still running
    // on it (see queryInSteps) is waited for first.
    QSqlDatabase database();
    // Waits for the commit that keeps a listing's rows, if one is running;
    // a listing the server did not keep learns why.
    void awaitListingCommit();
    QString serverStatement(const QString& accessStatement) const;
    QString tableName(const QString& table) const;
    // The primary key column of a table when it is a single column; empty otherwise.
    QString keyColumnOf(const QString& table);
    // Runs a prepared statement; throws EDatabaseError naming the statement.
    void run(QSqlQuery& query);
    // Runs an Access statement (prepared, with its parameters bound, when it
    // has any); false with the error in the query when the driver refuses it.
    bool runStatement(QSqlQuery& query, const QString& statement, const sql::ParameterValues& parameters);
    [[noreturn]] void fail(const QString& what, const QString& driverText, bool connectionLost,
                           EDatabaseError::Kind kind = EDatabaseError::Kind::Other);
    // A statement's failure, classified by the server's SQLSTATE.
    [[noreturn]] void failOn(const QString& what, const QSqlError& error);
    QString scrubbed(const QString& driverText) const;
    // What became of a transaction whose commit lost the connection, asked
    // in a new session (which then serves on).
    enum class Outcome { Committed, Aborted, Unknown };
    Outcome outcomeOfLostCommit(qint64 transaction);

    QMap<QString, QString> m_parts;
    QString m_driver;
    QString m_connectionName;
    QStringList m_secrets;                 // passwords, scrubbed from the driver's messages
    QMap<QString, QString> m_keyColumns;   // table (lower case) -> key column
    bool m_connectionLost = false;
    qint64 m_transactionId = 0;            // txid_current() of the running transaction (PostgreSQL)
    int m_session = 0;                     // counts the sessions opened (a held cursor lives in one)
    // The commit sent for the listing last opened, whose result has not been
    // read yet; the listing, while it lives.
    bool m_listingCommitRunning = false;
    HeldListing* m_committingListing = nullptr;
    // What listings given in steps reach the provider through while it lives.
    std::shared_ptr<ServerProvider*> m_self = std::make_shared<ServerProvider*>(this);
};
