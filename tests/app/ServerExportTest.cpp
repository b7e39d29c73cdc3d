// Exports as operators run them on a register kept on a PostgreSQL server
// (a throwaway cluster of the test's own, the register moved there by
// jetdb migrate), every actor a process: two and three exporters beside
// another program that inserts, takes and deletes entries; the server
// stopped at each step of a save; the exporter killed at each step; a commit
// whose answer never comes back. Afterwards every entry that was pending is
// in exactly one whole export file and marked exported, or not marked and in
// no file.
#include "AppTestSupport.h"
#include "ExportFiles.h"

#include "ServerRegister.h"

#include <QDir>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QStringList kSteps{QStringLiteral("claimed"), QStringLiteral("synced"), QStringLiteral("marked"),
                         QStringLiteral("committed"), QStringLiteral("published")};

// What a scenario left: files, entries delivered, and what breaks the promise.
struct Tally {
    int rounds = 0;
    int pending = 0;    // entries pending before the exports
    int files = 0;
    int exported = 0;   // pending before, marked by the exports and in one file
    int duplicates = 0; // in more than one file
    int lost = 0;       // marked by the exports but in no file
    QStringList problems;

    void report(const char* scenario) const
    {
        qInfo("%s: %d rounds, %d entries pending at the start, %d files, %d exported, %d duplicates, %d lost", scenario, rounds,
              pending, files, exported, duplicates, lost);
    }
};

} // namespace

class ServerExportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PostgresServer> m_server;
    int m_databases = 0;
    QString m_database;

    // A register of `entries` (the last `pending` not exported) moved into a
    // new database; its connection string.
    QString serverRegister(RegisterFolder& folder, int entries, int pending)
    {
        m_database = QStringLiteral("export%1").arg(++m_databases);
        QString error;
        const QString connection = ::serverRegister(*m_server, folder, m_database, entries, pending, &error);
        if (connection.isEmpty()) qWarning() << error;
        return connection;
    }
    QString psql(const QString& statement) const { return m_server->psql(m_database, statement); }

    // is_del of every entry, by id, as the server has them.
    QMap<int, int> states() const
    {
        QMap<int, int> states;
        for (const QString& line : psql(QStringLiteral("select id, is_del from all_key")).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList cells = line.split(u'|');
            if (cells.size() == 2) states[cells[0].toInt()] = cells[1].toInt();
        }
        return states;
    }

    // The promise, after exports to `targets`: every file there whole and
    // valid, no entry in two files, every entry in a file marked and never
    // one the other program took, every entry the exports marked in a file.
    void tallyRound(const QMap<int, int>& before, const QStringList& targets, const QSet<int>& takenByOther,
                    const QString& round, Tally& tally) const
    {
        ++tally.rounds;
        QHash<int, int> inFiles;
        for (const QString& target : targets) {
            if (!QFile::exists(target)) continue;
            QString problem;
            const QList<int> ids = idsOfExportFile(target, &problem);
            if (!problem.isEmpty()) tally.problems << round + QStringLiteral(": ") + problem;
            ++tally.files;
            for (int id : ids) ++inFiles[id];
        }
        const QMap<int, int> after = states();
        for (auto it = before.begin(); it != before.end(); ++it)
            if (it.value() == 1) ++tally.pending;
        for (auto it = inFiles.begin(); it != inFiles.end(); ++it) {
            if (it.value() > 1) {
                ++tally.duplicates;
                tally.problems << QStringLiteral("%1: entry %2 is in %3 files").arg(round).arg(it.key()).arg(it.value());
            }
            if (takenByOther.contains(it.key()))
                tally.problems << QStringLiteral("%1: entry %2, taken by the other program, is in a file").arg(round).arg(it.key());
            if (after.value(it.key()) != 2)
                tally.problems << QStringLiteral("%1: entry %2 is in a file but not marked").arg(round).arg(it.key());
        }
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (it.value() != 2 || before.value(it.key(), 1) == 2) continue;
            if (inFiles.contains(it.key())) {
                ++tally.exported;
            } else {
                ++tally.lost;
                tally.problems << QStringLiteral("%1: entry %2 is marked but in no file").arg(round).arg(it.key());
            }
        }
    }

    static QByteArray waitForLine(QProcess& process, const QByteArray& start, int ms = 60000)
    {
        QByteArray said;
        for (QDeadlineTimer limit(ms); !said.contains(start) && !limit.hasExpired();) {
            process.waitForReadyRead(100);
            said += process.readAllStandardOutput();
        }
        return said;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<PostgresServer>();
        if (!m_server->installed()) QSKIP(qPrintable(m_server->whyUnavailable()));
        QVERIFY2(m_server->available(), qPrintable(m_server->whyUnavailable()));
    }
    void cleanupTestCase() { m_server.reset(); }
    void init()
    {
        // A test that failed with the server stopped leaves it stopped.
        if (!m_server->available()) QVERIFY(m_server->start());
    }

    // Two, then three operators export (each twice, looking at the text a
    // moment first) while the program that issues keys inserts entries and
    // takes or deletes pending ones, three rounds each.
    void exportersBesideAnotherWriterDeliverEveryEntryOnce_data()
    {
        QTest::addColumn<int>("exporters");
        QTest::newRow("two exporters") << 2;
        QTest::newRow("three exporters") << 3;
    }
    void exportersBesideAnotherWriterDeliverEveryEntryOnce()
    {
        QFETCH(int, exporters);
        QRandomGenerator rng(quint32(7 + exporters));
        Tally tally;
        for (int round = 0; round < 3; ++round) {
            RegisterFolder folder;
            const QString connection = serverRegister(folder, 3000, 400);
            const QMap<int, int> before = states();
            QVERIFY(!before.isEmpty());
            std::vector<std::unique_ptr<QProcess>> running;
            QStringList targets;
            for (int e = 0; e < exporters; ++e) {
                const QString first = folder.filePath(QStringLiteral("op%1-a.xml").arg(e));
                const QString second = folder.filePath(QStringLiteral("op%1-b.xml").arg(e));
                targets << first << second;
                running.push_back(std::make_unique<QProcess>());
                running.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
                running.back()->start(QStringLiteral("sh"),
                                      {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" \"$2\" $4; \"$0\" \"$1\" \"$3\" $4"),
                                       QStringLiteral(EXPORT_PROBE_PATH), connection, first, second,
                                       QStringLiteral("wait:%1").arg(150 + 120 * e)});
            }
            QList<int> pending;
            for (auto it = before.begin(); it != before.end(); ++it)
                if (it.value() == 1) pending << it.key();
            QSet<int> taken;
            for (int step = 0; step < 45; ++step) {
                const int pick = pending[int(rng.bounded(quint32(pending.size())))];
                switch (step % 3) {
                case 0:
                    psql(QStringLiteral("insert into all_key (usbkey_serial, username) values ('NEW-%1', 'issuer')").arg(step));
                    break;
                case 1:
                    if (psql(QStringLiteral("with t as (update all_key set is_del = 3 where id = %1 and is_del = 1 "
                                            "returning id) select count(*) from t").arg(pick)) == QLatin1String("1"))
                        taken << pick;
                    break;
                default:
                    if (psql(QStringLiteral("with t as (delete from all_key where id = %1 and is_del = 1 returning id) "
                                            "select count(*) from t").arg(pick)) == QLatin1String("1"))
                        taken << pick;
                    break;
                }
            }
            for (auto& process : running) {
                QVERIFY(process->waitForFinished(120000));
                QCOMPARE(process->exitCode(), 0);
            }
            tallyRound(before, targets, taken, QStringLiteral("round %1").arg(round), tally);
            QVERIFY2(QDir(folder.path()).entryList({QStringLiteral("*.partial-*")}).isEmpty(), "a temporary file was left");
        }
        tally.report(QTest::currentDataTag());
        QVERIFY2(tally.problems.isEmpty(), qPrintable(tally.problems.mid(0, 10).join(u'\n')));
        QVERIFY(tally.exported > 0);
    }

    // The server stopped at once (as by a crash) and started again while a
    // save waits at each of its steps, then the save goes on: before the
    // commit it fails and leaves nothing marked and no file; after the
    // commit its file holds exactly the marked entries.
    void serverStoppedAtEachStepOfTheSave()
    {
        Tally tally;
        for (const QString& step : kSteps) {
            RegisterFolder folder;
            const QString connection = serverRegister(folder, 2000, 300);
            const QMap<int, int> before = states();
            const QString target = folder.filePath(QStringLiteral("export.xml"));
            QProcess probe;
            probe.start(QStringLiteral(EXPORT_PROBE_PATH), {connection, target, QStringLiteral("pause:") + step});
            const QByteArray said = waitForLine(probe, "at ");
            QVERIFY2(said.startsWith("at " + step.toLatin1()), qPrintable(step + QStringLiteral(": ") + QString::fromLatin1(said)));
            QVERIFY(m_server->stop());
            QVERIFY(m_server->start());
            probe.write("go\n");
            QVERIFY(probe.waitForFinished(60000));
            const QString error = QString::fromLocal8Bit(probe.readAllStandardError());
            if (!error.isEmpty()) qInfo("%s: %s", qPrintable(step), qPrintable(error.trimmed()));
            const bool afterCommit = kSteps.indexOf(step) >= kSteps.indexOf(QStringLiteral("committed"));
            QCOMPARE(probe.exitCode(), afterCommit ? 0 : 1);
            QCOMPARE(QFile::exists(target), afterCommit);
            // The commit that lost the server is resolved by asking it once
            // it is back: not committed, so no file is kept.
            if (step == QLatin1String("marked"))
                QVERIFY2(error.contains(QLatin1String("the server did not commit them")), qPrintable(error));
            QVERIFY(QDir(folder.path()).entryList({QStringLiteral("export.xml.partial-*")}).isEmpty());
            tallyRound(before, {target}, {}, step, tally);
            int stillPending = 0;
            for (int state : states()) stillPending += state == 1;
            QCOMPARE(stillPending, afterCommit ? 0 : 300);
        }
        tally.report("server stopped at each step");
        QVERIFY2(tally.problems.isEmpty(), qPrintable(tally.problems.join(u'\n')));
    }

    // The server stopped while a save waits with its entries marked, and
    // still down when the save commits: nothing can tell whether the server
    // committed, so the file is kept under its temporary name and the error
    // says where; once the server is back the entries are pending and the
    // kept file holds exactly them.
    void commitWhileTheServerIsDownIsInDoubt()
    {
        RegisterFolder folder;
        const QString connection = serverRegister(folder, 500, 40);
        const QMap<int, int> before = states();
        const QString target = folder.filePath(QStringLiteral("export.xml"));
        QProcess probe;
        probe.start(QStringLiteral(EXPORT_PROBE_PATH), {connection, target, QStringLiteral("pause:marked")});
        QVERIFY(waitForLine(probe, "at ").startsWith("at marked"));
        QVERIFY(m_server->stop());
        probe.write("go\n");
        QVERIFY(probe.waitForFinished(60000));
        QVERIFY(m_server->start());
        const QString error = QString::fromLocal8Bit(probe.readAllStandardError());
        QCOMPARE(probe.exitCode(), 1);
        QVERIFY(!QFile::exists(target));
        const QStringList kept = QDir(folder.path()).entryList({QStringLiteral("export.xml.partial-*")});
        QCOMPARE(kept.size(), 1);
        QVERIFY2(error.contains(QLatin1String("could not be asked")) && error.contains(kept[0]), qPrintable(error));
        QString problem;
        QList<int> inKept = idsOfExportFile(folder.filePath(kept[0]), &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        std::sort(inKept.begin(), inKept.end());
        QList<int> pending;
        const QMap<int, int> after = states();
        for (auto it = after.begin(); it != after.end(); ++it)
            if (it.value() == 1) pending << it.key();
        QCOMPARE(inKept, pending);
        QCOMPARE(pending.size(), 40);
        Tally tally;
        tallyRound(before, {target}, {}, QStringLiteral("in doubt"), tally);
        QVERIFY2(tally.problems.isEmpty(), qPrintable(tally.problems.join(u'\n')));
    }

    // The commit reaches the server, which commits, but its answer is lost
    // with the connection: the save asks the server, learns that its
    // entries are marked, and gives the file its name.
    void commitWhoseAnswerIsLostIsAskedFor()
    {
#ifndef PG_COMMIT_CUT_PROXY_PATH
        QSKIP("the socket go-between needs Qt Network");
#else
        RegisterFolder folder;
        const QString direct = serverRegister(folder, 500, 40);
        const QMap<int, int> before = states();
        const QString proxyFolder = folder.filePath(QStringLiteral("proxy"));
        QDir().mkpath(proxyFolder);
        QProcess proxy;
        proxy.start(QStringLiteral(PG_COMMIT_CUT_PROXY_PATH), {proxyFolder, m_server->socketFolder()});
        QVERIFY(waitForLine(proxy, "listening", 10000).contains("listening"));
        const QString target = folder.filePath(QStringLiteral("export.xml"));
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(EXPORT_PROBE_PATH),
                    {QString(direct).replace(m_server->socketFolder(), proxyFolder), target});
        QVERIFY(probe.waitForFinished(60000));
        QVERIFY(waitForLine(proxy, "cut", 1000).contains("cut"));
        proxy.kill();
        proxy.waitForFinished();
        Tally tally;
        tallyRound(before, {target}, {}, QStringLiteral("answer lost"), tally);
        QVERIFY2(tally.problems.isEmpty(), qPrintable(tally.problems.mid(0, 3).join(u'\n')));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray("marked 40 taken 0 file yes"));
        QString problem;
        QCOMPARE(idsOfExportFile(target, &problem).size(), 40);
        QCOMPARE(psql(QStringLiteral("select count(*) from all_key where is_del = 1")), QStringLiteral("0"));
        QVERIFY(QDir(folder.path()).entryList({QStringLiteral("export.xml.partial-*")}).isEmpty());
#endif
    }

    // The exporter killed at each step: the server ends its session and
    // undoes what was not committed.
    void exporterKilledAtEachStep()
    {
        Tally tally;
        for (const QString& step : kSteps) {
            RegisterFolder folder;
            const QString connection = serverRegister(folder, 2000, 300);
            const QMap<int, int> before = states();
            const QString target = folder.filePath(QStringLiteral("export.xml"));
            QProcess probe;
            probe.start(QStringLiteral(EXPORT_PROBE_PATH), {connection, target, step});
            const QByteArray said = waitForLine(probe, "at ");
            QVERIFY2(said.startsWith("at " + step.toLatin1()), qPrintable(step + QStringLiteral(": ") + QString::fromLatin1(said)));
            probe.kill();
            probe.waitForFinished(-1);
            // The server notices the session is gone and rolls it back.
            QList<int> pending, marked;
            for (QDeadlineTimer limit(10000);;) {
                pending.clear();
                marked.clear();
                const QMap<int, int> after = states();
                for (auto it = after.begin(); it != after.end(); ++it) {
                    if (it.value() == 1) pending << it.key();
                    if (it.value() == 2 && before.value(it.key()) == 1) marked << it.key();
                }
                if (psql(QStringLiteral("select count(*) from pg_stat_activity where datname = '%1' and pid <> "
                                        "pg_backend_pid()").arg(m_database)) == QLatin1String("0") || limit.hasExpired())
                    break;
                QThread::msleep(50);
            }
            const bool afterCommit = kSteps.indexOf(step) >= kSteps.indexOf(QStringLiteral("committed"));
            QCOMPARE(pending.size(), afterCommit ? 0 : 300);
            QCOMPARE(QFile::exists(target), step == QLatin1String("published"));
            if (afterCommit) {
                // Under the temporary name when the kill came before the rename.
                const QStringList partial = QDir(folder.path()).entryList({QStringLiteral("export.xml.partial-*")});
                const QString whole = QFile::exists(target) ? target : folder.filePath(partial.value(0));
                QString problem;
                QCOMPARE(idsOfExportFile(whole, &problem), marked);
                QVERIFY2(problem.isEmpty(), qPrintable(problem));
                tallyRound(before, {whole}, {}, step, tally);
            } else {
                tallyRound(before, {target}, {}, step, tally);
            }
        }
        tally.report("exporter killed at each step");
        QVERIFY2(tally.problems.isEmpty(), qPrintable(tally.problems.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(ServerExportTest)
#include "ServerExportTest.moc"
