// The export of 100,000 pending entries, step by step: reading them, building
// the text, showing it in the text box, writing the GBK file and marking; and
// the export dialog's own "数据导出" on the register USBKEY_BENCH_DB names
// (every entry pending, as bench/run makes them), with the process's peak
// memory beside the size of the file it saves.
#include "ado/TADOConnection.h"
#include "ado/TADOQuery.h"
#include "app/UImport.h"
#include "bench/PeakMemory.h"
#include "data/GbkTextFile.h"
#include "data/RegisterExport.h"
#include "data/RegisterStatements.h"

#include <QApplication>
#include <QFile>
#include "app/TMemo.h"
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

constexpr int kEntries = 100000;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The register with every entry pending, made once.
const QString& pendingRegister()
{
    static const QString path = [] {
        QString file = folder().filePath(QStringLiteral("pending.mdb"));
        QProcess::execute(QStringLiteral(JETDB_PATH), {QStringLiteral("demo"), file, QStringLiteral("--entries"),
                                                       QString::number(kEntries), QStringLiteral("--pending"),
                                                       QString::number(kEntries)});
        return file;
    }();
    return path;
}

void connect(TADOConnection& connection, const QString& file)
{
    connection.setConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file);
    connection.setLoginPrompt(false);
    connection.setKeepConnection(false);
}

RegisterExport::Listing buildListing()
{
    TADOConnection connection;
    connect(connection, pendingRegister());
    TADOQuery pending;
    pending.setConnection(&connection);
    pending.setSQLText(RegisterStatements::pendingEntries());
    pending.Open();
    return *RegisterExport::fromDataSet(pending);
}

void BM_ReadPending(benchmark::State& state)
{
    TADOConnection connection;
    connect(connection, pendingRegister());
    for (auto _ : state) {
        TADOQuery pending;
        pending.setConnection(&connection);
        pending.setSQLText(RegisterStatements::pendingEntries());
        pending.Open();
        benchmark::DoNotOptimize(pending.RecordCount());
    }
}

void BM_BuildText(benchmark::State& state)
{
    TADOConnection connection;
    connect(connection, pendingRegister());
    TADOQuery pending;
    pending.setConnection(&connection);
    pending.setSQLText(RegisterStatements::pendingEntries());
    pending.Open();
    for (auto _ : state) {
        auto listing = RegisterExport::fromDataSet(pending);
        benchmark::DoNotOptimize(listing->text.fileBytes().size());
    }
}

void BM_ShowInTextBox(benchmark::State& state)
{
    const ExportText text = buildListing().text;
    for (auto _ : state) {
        TMemo memo;
        memo.resize(406, 193);
        memo.setExportText(text);
        memo.viewport()->grab(); // its first picture
        benchmark::DoNotOptimize(memo.blockCount());
    }
}

void BM_WriteGbkFile(benchmark::State& state)
{
    const ExportText text = buildListing().text;
    const QString target = folder().filePath(QStringLiteral("export.xml"));
    for (auto _ : state) GbkTextFile::Staged(target, text.fileBytes()).publish();
    state.counters["bytes"] = double(QFile(target).size());
}

void BM_MarkExported(benchmark::State& state)
{
    const QString copy = folder().filePath(QStringLiteral("mark.mdb"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(copy);
        QFile::copy(pendingRegister(), copy);
        TADOConnection connection;
        connect(connection, copy);
        TADOQuery mark;
        mark.setConnection(&connection);
        std::vector<qint64> ids(kEntries);
        std::iota(ids.begin(), ids.end(), qint64(1));
        RegisterStatements::markExported(mark, ids);
        state.ResumeTiming();
        benchmark::DoNotOptimize(mark.ExecSQL());
    }
}

// The dialog's build and show of every pending entry, as the operator's
// click runs it; the GBK file it would save is written afterwards, untimed,
// for its size (file_MB) and so that the peak (peak_MB) covers the save.
void BM_ExportInWindow(benchmark::State& state)
{
    const char* given = std::getenv("USBKEY_BENCH_DB");
    if (!given) {
        state.SkipWithError("USBKEY_BENCH_DB not set");
        return;
    }
    TADOConnection connection;
    connect(connection, QString::fromLocal8Bit(given));
    const QString target = folder().filePath(QStringLiteral("window-export.xml"));
    for (auto _ : state) {
        TFrmImport dialog(&connection, nullptr);
        dialog.Button1Click();
        state.PauseTiming();
        GbkTextFile::Staged(target, dialog.Memo1->exportText().fileBytes()).publish();
        state.counters["rows"] = double(dialog.Memo1->blockCount());
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(QFile(target).size()) / 1e6;
    state.counters["peak_MB"] = peakMB();
}

} // namespace

BENCHMARK(BM_ReadPending)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowInTextBox)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteGbkFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkExported)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportInWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
