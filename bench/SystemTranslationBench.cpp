// Time for the system translation service (Apertium, English → Spanish) to translate one chunk
// of 1000 characters, the largest chunk a translation run sends. Each iteration starts Apertium
// as the application does.
#include "SystemTranslationSession.h"

#include "AwaitTask.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

QString thousandCharacterChunk() {
    const QString prose = QStringLiteral(
        "The old house stood at the end of the road, and nobody had lived there for many years. "
        "In the evening the wind came down from the hills and moved the shutters. "
        "My grandmother said that the garden had once been full of roses and apple trees. "
        "We walked through the empty rooms, and our steps were loud on the wooden floor. ");
    QString chunk;
    while (chunk.size() < 1000)
        chunk += prose;
    return chunk.first(1000);
}

void translateChunk(benchmark::State& state) {
    SystemTranslationSession session({QStringLiteral("en"), QStringLiteral("es")});
    awaitTask(session.prepare());
    const QString chunk = thousandCharacterChunk();
    for (auto _ : state)
        benchmark::DoNotOptimize(awaitTask(session.translate(chunk)));
    state.counters["chars/s"] =
        benchmark::Counter(double(chunk.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(translateChunk)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
