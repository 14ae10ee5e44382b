// Pasting a long text into the source editor and counting it, and a translation streaming into
// the target editor, as the window does them. Run offscreen:
//   QT_QPA_PLATFORM=offscreen ./build/bench/ui/paste_and_count_bench
#include "BoundTextEditor.h"
#include "TextCounts.h"

#include <QClipboard>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

// About 1 MB of UTF-16 text: paragraphs of mixed Turkish and English prose.
QString longText(qsizetype bytes) {
    const QString paragraph = QStringLiteral(
        "Ak\u015Fam\u0131n serinli\u011Finde kedimle birlikte denizi seyrettik. In the cool of the evening, "
        "we watched the sea together with my cat; the boats came home one by one.\n\n");
    QString text;
    while (text.size() * 2 < bytes)
        text += paragraph;
    return text;
}

void PasteAndCount(benchmark::State& state) {
    const QString text = longText(state.range(0));
    QGuiApplication::clipboard()->setText(text);
    for (auto _ : state) {
        BoundTextEditor editor;
        editor.resize(600, 800);
        editor.paste();
        const TextCounts counts = countText(editor.text());
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PasteAndCount)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void Count(benchmark::State& state) {
    const QString text = longText(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(countText(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Count)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// One streamed snapshot of a long translation reaching the editor: only the new end is laid out,
// so the cost does not grow with what came before.
void StreamSnapshot(benchmark::State& state) {
    BoundTextEditor editor;
    editor.resize(600, 800);
    QString text = longText(state.range(0));
    editor.setText(text);
    for (auto _ : state) {
        text += QStringLiteral(" word");
        editor.setText(text);
    }
}
BENCHMARK(StreamSnapshot)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

} // namespace
