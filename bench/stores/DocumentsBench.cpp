// Importing and exporting a 1 MB document through the converter (LibreOffice's start-up
// included), and recognising the language of 1 MB of text. Each conversion also reports the
// longest time the event loop went without turning meanwhile: the window's worst stall.
//   ./build/bench/stores/documents_bench
#include "AwaitTask.h"
#include "DocumentConverter.h"
#include "EventLoopStalls.h"
#include "Flow.h"
#include "ImportExport.h"
#include "LanguageRecognizer.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using ImportExport::ExportFormat;

constexpr qsizetype kDocumentBytes = 1 << 20;

// About 1 MB of UTF-8: paragraphs of Greek prose.
QString longText() {
    const QString paragraph = QStringLiteral(
        "Στη δροσιά του απογεύματος, κοιτούσαμε τη θάλασσα με τη γάτα μου. Οι βάρκες γύριζαν μία μία "
        "στο λιμάνι, και τα κύματα ψιθύριζαν στην άμμο.");
    QString text;
    while (text.toUtf8().size() + paragraph.toUtf8().size() + 2 < kDocumentBytes)
        text += paragraph + QStringLiteral("\n\n");
    return text;
}

const QTemporaryDir& folder() {
    static const QTemporaryDir dir;
    return dir;
}

void reportStall(benchmark::State& state, double worst) {
    state.counters["worst_stall_ms"] = worst;
}

void ExportDocument(benchmark::State& state) {
    const auto format = static_cast<ExportFormat>(state.range(0));
    const QString text = longText();
    const QString destination = folder().filePath("out." + ImportExport::formatText(format));
    double worst = 0;
    for (auto _ : state)
        worst = std::max(worst, longestStallMs(ImportExport::exportDocument(text, destination, format)));
    reportStall(state, worst);
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}

void ImportDocument(benchmark::State& state) {
    const auto format = static_cast<ExportFormat>(state.range(0));
    const QString source = folder().filePath("in." + ImportExport::formatText(format));
    awaitTask(ImportExport::exportDocument(longText(), source, format), std::chrono::minutes(10));
    double worst = 0;
    for (auto _ : state)
        worst = std::max(worst, longestStallMs(ImportExport::readFile(source)));
    reportStall(state, worst);
    state.SetBytesProcessed(state.iterations() * kDocumentBytes);
}

// The same wait with nothing to do: the stalls a busy machine causes by itself.
void Idle(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state)
        worst = std::max(worst, longestStallMs(sleepFor(std::chrono::seconds(5), {})));
    reportStall(state, worst);
}

void RecogniseLanguage(benchmark::State& state) {
    const QString text = longText();
    for (auto _ : state)
        benchmark::DoNotOptimize(LanguageRecognizer::dominantLanguage(text));
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}

void registerConversions() {
    for (const ExportFormat format : {ExportFormat::docx, ExportFormat::rtf, ExportFormat::txt}) {
        const std::string name = ImportExport::formatText(format).toStdString();
        // Conversions take seconds: a few rounds are enough.
        const int rounds = format == ExportFormat::txt ? 20 : 3;
        benchmark::RegisterBenchmark(("Import/" + name).c_str(), ImportDocument)
            ->Arg(int(format))
            ->Iterations(rounds)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Export/" + name).c_str(), ExportDocument)
            ->Arg(int(format))
            ->Iterations(rounds)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("Idle/5s", Idle)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("RecogniseLanguage/1MB", RecogniseLanguage)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    // Preferences of its own: the converter is the one just built, never the user's setting.
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brimlake"));
    QCoreApplication::setApplicationName(QStringLiteral("Tobrin"));
    QSettings().setValue(QLatin1String(DocumentConverter::kPathSetting), QStringLiteral(TOBRIN_CONVERTER));
    registerConversions();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
