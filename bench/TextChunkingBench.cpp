/*
 * Times the text work around a translation: cutting a document into chunks of up to 1000
 * characters, and swapping glossary terms out of a chunk and back in. Each benchmark builds its
 * input before the timed loop, so only the call under test is measured. DoNotOptimize keeps the
 * compiler from dropping results that nothing reads.
 */
#include "GlossaryProtection.h"
#include "TextChunker.h"

#include <benchmark/benchmark.h>

namespace {

const QString kSentence = QStringLiteral("Ayşe Hanım kapıyı açtı ve bahçeye baktı; hava çok güzeldi. ");

// Prose of mixed paragraph lengths (some over the limit), about `bytes` UTF-8 bytes long.
QString prose(qsizetype bytes) {
    QString text;
    // Paragraphs cycle through 1 to 40 sentences of 59 characters each. From 17 sentences on (1003
    // characters) a paragraph no longer fits in one chunk. Whole paragraphs are added, so the text
    // ends at or a little above the requested size.
    for (int paragraph = 0; text.toUtf8().size() < bytes; ++paragraph) {
        text += kSentence.repeated(1 + paragraph % 40);
        text += QStringLiteral("\n\n");
    }
    return text;
}

void BM_ChunkText(benchmark::State& state) {
    const QString text = prose(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(chunkText(text, 1000));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChunkText)
    ->Arg(100 * 1024)
    ->Arg(1024 * 1024)
    ->Arg(5 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond);

// One paragraph without a blank line: everything goes through splitLongParagraph.
void BM_ChunkTextOneParagraph(benchmark::State& state) {
    // The division rounds down to whole sentences: 102400 / 69 bytes gives 1484 repeats, or 102396
    // bytes.
    const QString text = kSentence.repeated(state.range(0) / kSentence.toUtf8().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(chunkText(text, 1000));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChunkTextOneParagraph)->Arg(100 * 1024)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMillisecond);

// 200 entries, a 1000-character chunk in which many of them occur.
struct GlossaryFixture {
    Glossary sorted;
    QString chunk;
    GlossaryFixture() {
        Glossary glossary;
        // The sources share beginnings, as Karakter1 does with Karakter10 and Karakter100, so the
        // order in which terms are tried matters.
        for (int i = 0; i < 200; ++i)
            glossary.append({QStringLiteral("Karakter%1").arg(i), QStringLiteral("Character %1").arg(i)});
        sorted = sortGlossaryByLongestSource(glossary);
        // Steps of 7 spread the terms over the whole glossary. After 196 comes 203, which wraps to
        // Karakter3, so no term repeats within the chunk.
        for (int i = 0; chunk.size() < 1000; i += 7)
            chunk += QStringLiteral("Karakter%1 kapıyı açtı. ").arg(i % 200);
        chunk.truncate(1000);
    }
};

void BM_ProtectGlossary(benchmark::State& state) {
    const GlossaryFixture fixture;
    for (auto _ : state)
        benchmark::DoNotOptimize(protectGlossaryTerms(fixture.chunk, fixture.sorted));
}
BENCHMARK(BM_ProtectGlossary)->Unit(benchmark::kMicrosecond);

void BM_RestoreGlossary(benchmark::State& state) {
    const GlossaryFixture fixture;
    // Protected once, outside the loop, with the same sorted glossary that restoring gets.
    const QString protectedChunk = protectGlossaryTerms(fixture.chunk, fixture.sorted);
    for (auto _ : state)
        benchmark::DoNotOptimize(restoreGlossaryTerms(protectedChunk, fixture.sorted));
}
BENCHMARK(BM_RestoreGlossary)->Unit(benchmark::kMicrosecond);

// The fixture is const, so each iteration sorts the same list, which is already in order.
void BM_SortGlossary(benchmark::State& state) {
    const GlossaryFixture fixture;
    for (auto _ : state)
        benchmark::DoNotOptimize(sortGlossaryByLongestSource(fixture.sorted));
}
BENCHMARK(BM_SortGlossary)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
