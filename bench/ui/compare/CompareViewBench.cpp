// One streamed snapshot reaching a compare view of three columns with 500 paragraphs each, as the
// window takes it: the view model stores the column, the view shows it at its next refresh, lays
// out what changed and paints what is on screen. Run offscreen:
//   QT_QPA_PLATFORM=offscreen ./build/bench/ui/compare_view_bench
#include "CompareView.h"
#include "EditorFontSize.h"

#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/ModelEngine.h"
#include "TranslatorViewModel.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kParagraphs = 500;

QString column(const QString& engine) {
    QStringList paragraphs;
    for (int i = 0; i < kParagraphs; ++i)
        paragraphs.append(QStringLiteral("%1, paragraph %2: in the cool of the evening we watched the sea together "
                                         "with my cat, and the boats came home one by one.")
                              .arg(engine)
                              .arg(i + 1));
    return paragraphs.join(QStringLiteral("\n\n"));
}

struct Workspace {
    ModelEngine engine{nullptr};
    HistoryStore history;
    GlossaryStore glossary;
    TranslatorViewModel vm{&engine, &history, &glossary, TranslatorViewModel::Options{}};
    EditorFontSize fontSize;
};

// With argument 1 the window also paints what changed, as at its next frame.
void StreamedSnapshot(benchmark::State& state) {
    const bool paint = state.range(0) != 0;
    Workspace workspace;
    TranslatorViewModel& vm = workspace.vm;
    const CompareEngineKey streaming = CompareEngineKey::mlx(QStringLiteral("mlx-community/Qwen3-4B-4bit"));
    QString text = column(QStringLiteral("MLX"));
    vm.setCompareResults({{CompareEngineKey::apple(), {column(QStringLiteral("System")), {}, false, {}}},
                          {streaming, {text, ChunkProgress{3, 4}, true, {}}},
                          {CompareEngineKey::ollama(), {column(QStringLiteral("Ollama")), {}, false, {}}}});
    CompareView view(&vm, &workspace.fontSize);
    view.resize(1280, 800);
    view.show();
    QCoreApplication::processEvents();

    for (auto _ : state) {
        text += QStringLiteral(" word");
        vm.updateCompareOutput(streaming, text, ChunkProgress{3, 4});
        view.flush();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (paint)
            QCoreApplication::processEvents();
    }
    state.SetLabel(paint ? "update, layout and repaint" : "update and layout");
}
BENCHMARK(StreamedSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Entering a view whose columns hold 500 paragraphs each: every row is made once.
void FirstShow(benchmark::State& state) {
    Workspace workspace;
    workspace.vm.setCompareResults(
        {{CompareEngineKey::apple(), {column(QStringLiteral("System")), {}, false, {}}},
         {CompareEngineKey::mlx(QStringLiteral("mlx-community/Qwen3-4B-4bit")), {column(QStringLiteral("MLX")), {}, false, {}}},
         {CompareEngineKey::ollama(), {column(QStringLiteral("Ollama")), {}, false, {}}}});
    for (auto _ : state) {
        CompareView view(&workspace.vm, &workspace.fontSize);
        view.resize(1280, 800);
        view.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(FirstShow)->Unit(benchmark::kMillisecond);

} // namespace
