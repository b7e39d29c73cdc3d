#pragma once
// What the tests of a register on a PostgreSQL server share.

#include "AppTestSupport.h"
#include "PostgresServer.h"

#include <QProcess>

// A register of `entries` (the last `pending` not exported) made in `folder`
// and moved by `jetdb migrate` into a new database `database` of `server`, as
// an administrator moves one. Its connection string; empty, with the reason
// in `error`, when a step fails.
inline QString serverRegister(PostgresServer& server, RegisterFolder& folder, const QString& database, int entries,
                              int pending, QString* error)
{
    if (!folder.makeRegister(entries, pending, error) || !server.createDatabase(database, error)) return {};
    const QString connection = server.connectionString(database);
    QProcess jetdb;
    jetdb.start(QStringLiteral(JETDB_PATH), {QStringLiteral("migrate"), folder.database(), connection});
    if (!jetdb.waitForFinished(120000) || jetdb.exitCode() != 0) {
        *error = QStringLiteral("jetdb migrate: ") + QString::fromUtf8(jetdb.readAllStandardError());
        return {};
    }
    return connection;
}
