// One progress report of a running download reaching the Models window while 200 models are
// installed: only the row being downloaded changes. Figures are per report, repaint included. Run offscreen:
//   QT_QPA_PLATFORM=offscreen ./build/bench/ui/models_window_bench
#include "ModelsWindow.h"

#include "GlossaryStore.h"
#include "HistoryStore.h"
#include "model/ModelEngine.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QStringList installedModels(int count) {
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(QStringLiteral("org-%1/model-%2-4bit").arg(i / 10).arg(i));
    return ids;
}

TranslatorViewModel::Options noServers() {
    TranslatorViewModel::Options options;
    options.ollamaBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    return options;
}

// The shared objects and a shown window: 200 installed models, a recommended one downloading.
struct Scene {
    explicit Scene(int installed) {
        vm.setInstalledModels(installedModels(installed));
        vm.setEngineState(EngineState::ready(QStringLiteral("org-0/model-7-4bit")));
        window.resize(560, 500);
        window.show();
        vm.setInstalledModels(installedModels(installed)); // the opening's rescan found the empty folder
        vm.setIsDownloading(true);
        vm.setDownloadingModelId(QStringLiteral("mlx-community/Qwen3-4B-4bit"));
        vm.setDownloadProgress({0, kTotal});
        QApplication::processEvents();
    }
    static constexpr qint64 kTotal = 2'500'000'000;

    ModelEngine engine{nullptr};
    HistoryStore history;
    GlossaryStore glossary;
    TranslatorViewModel vm{&engine, &history, &glossary, noServers()};
    ModelsWindow window{&vm, 16};
};

// The report and the repaint it causes.
void ProgressUpdate(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    qint64 downloaded = 0;
    for (auto _ : state) {
        downloaded = (downloaded + 1'000'000) % Scene::kTotal;
        scene.vm.setDownloadProgress({downloaded, Scene::kTotal});
        QApplication::processEvents();
    }
}
// With no installed model, the same cost: it does not grow with the list.
BENCHMARK(ProgressUpdate)->Arg(200)->Arg(0)->Unit(benchmark::kMicrosecond);

// For scale: a change of the installed list, which moves rows rather than rebuilding them.
void InstalledListChange(benchmark::State& state) {
    Scene scene(200);
    const QStringList base = installedModels(200);
    bool extra = false;
    for (auto _ : state) {
        extra = !extra;
        scene.vm.setInstalledModels(extra ? base + QStringList{QStringLiteral("zz/new-model")} : base);
        QApplication::processEvents();
    }
}
BENCHMARK(InstalledListChange)->Unit(benchmark::kMicrosecond);

} // namespace
