// An Ollama server that lists this many models, as the user meets it: the Models window opened
// (with the refresh of the list that its opening starts) and scrolled through, the model menu
// given the list and popped up, and all the models chosen from by name. Reports the time until the window or the menu is on screen and the
// longest time the event loop went without turning (the worst frame the user saw). Run offscreen,
// one size at a time:
//   QT_QPA_PLATFORM=offscreen ./build/bench/ui/long_ollama_list_bench --benchmark_filter=/100000
#include "EngineStatusLine.h"
#include "EventLoopStalls.h"
#include "HttpTestServer.h"
#include "MainWindowSetup.h"
#include "ModelsWindow.h"
#include "OllamaModelChooser.h"
#include "TranslateBar.h"

#include "AwaitTask.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using namespace std::chrono_literals;

// /api/tags with this many models of about 120 bytes each, as Ollama writes them.
class ServedList {
public:
    explicit ServedList(int models) {
        m_body = R"({"models":[)";
        for (int i = 0; i < models; ++i) {
            m_body += (i ? "," : "") + std::string(R"({"name":"library-model-)") + std::to_string(i) +
                      R"(:latest","size":4920734000,"details":{"family":"llama","parameter_size":"8.0B"}})";
        }
        m_body += "]}";
        m_http.server().Get("/api/tags", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_body, "application/json");
        });
        m_http.start();
    }
    QUrl url() const { return m_http.url(QString()); }
    double megabytes() const { return double(m_body.size()) / 1e6; }

private:
    std::string m_body;
    HttpTestServer m_http;
};

// The main window of a user whose Ollama lists the models, as start-up leaves it.
struct Scene {
    explicit Scene(int models) : list(models), shown(list.url()) {
        QSettings().setValue(QStringLiteral("hasLaunchedBefore"), true);
        shown.window.resize(1200, 800);
        shown.window.show();
        awaitTask(shown.vm.refreshOllamaStatus());
        QApplication::processEvents();
    }
    ServedList list;
    MainWindowSetup shown;
};

// A task runs at once up to its first wait, before the loop that times it has started.
QCoro::Task<> intoTimedLoop() { co_await sleepFor(10ms, {}); }

QCoro::Task<> untilTrue(const bool& flag) {
    for (int waited = 0; !flag && waited < 600; ++waited)
        co_await sleepFor(100ms, {});
}

// Every vertical scroll bar of the window from the top to the end in twenty jumps.
QCoro::Task<> scrollThrough(QWidget* window) {
    for (QScrollBar* bar : window->findChildren<QScrollBar*>()) {
        if (bar->orientation() != Qt::Vertical)
            continue;
        for (int jump = 0; jump < 20; ++jump) {
            bar->setValue(bar->maximum() * jump / 19);
            co_await sleepFor(20ms, {});
        }
    }
}

// Runs the flow, which times how long its window or menu took to come on screen, and reports that
// and the worst frame.
void reportOpening(benchmark::State& state, const std::function<QCoro::Task<>(double& openMs)>& flow) {
    double worst = 0, openMs = 0;
    for (auto _ : state)
        worst = std::max(worst, longestStallMs(flow(openMs)));
    state.counters["open_ms"] = openMs;
    state.counters["worst_stall_ms"] = worst;
}

QCoro::Task<> openModelsWindow(TranslatorViewModel& vm, double& openMs, int& shownModels) {
    co_await intoTimedLoop();
    bool refreshed = false;
    QObject::connect(&vm, &TranslatorViewModel::ollamaModelsChanged, &vm, [&refreshed] { refreshed = true; });
    QElapsedTimer clock;
    clock.start();
    ModelsWindow window(&vm);
    window.show();
    QApplication::processEvents();
    openMs = double(clock.nsecsElapsed()) / 1e6;
    co_await untilTrue(refreshed); // the list the opening asked for
    co_await sleepFor(200ms, {});
    co_await scrollThrough(&window);
    shownModels = int(vm.ollamaModels().size());
    QObject::disconnect(&vm, &TranslatorViewModel::ollamaModelsChanged, &vm, nullptr);
}

void ModelsWindowOpen(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    int shownModels = 0;
    reportOpening(state, [&](double& openMs) { return openModelsWindow(scene.shown.vm, openMs, shownModels); });
    state.counters["listed_models"] = shownModels;
    state.counters["list_mb"] = scene.list.megabytes();
}
BENCHMARK(ModelsWindowOpen)->Arg(1000)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The list arrives (as a refresh brings it), then the menu is popped up and put away.
QCoro::Task<> popUpMenu(Scene& scene, double& openMs) {
    co_await intoTimedLoop();
    TranslatorViewModel& vm = scene.shown.vm;
    const QList<OllamaEngine::OllamaModel> models = vm.ollamaModels();
    vm.setOllamaModels({});
    co_await sleepFor(100ms, {});
    vm.setOllamaModels(models);
    co_await sleepFor(100ms, {});
    EngineStatusLine* line = scene.shown.window.translateBar()->statusLine();
    QElapsedTimer clock;
    clock.start();
    line->menu()->popup(line->menuButton()->mapToGlobal(QPoint(0, 0)));
    QApplication::processEvents();
    openMs = double(clock.nsecsElapsed()) / 1e6;
    co_await sleepFor(200ms, {});
    line->menu()->hide();
    co_await sleepFor(100ms, {});
}

void ModelMenu(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    reportOpening(state, [&](double& openMs) { return popUpMenu(scene, openMs); });
    QMenu* menu = scene.shown.window.translateBar()->statusLine()->menu();
    state.counters["menu_items"] = double(menu->actions().size());
}
BENCHMARK(ModelMenu)->Arg(1000)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// "All Ollama Models…" from the menu, then a filter typed one letter at a time.
QCoro::Task<> chooseFromAll(Scene& scene, double& openMs) {
    co_await intoTimedLoop();
    EngineStatusLine* line = scene.shown.window.translateBar()->statusLine();
    const QList<QAction*> actions = line->menu()->actions();
    QElapsedTimer clock;
    clock.start();
    actions.at(EngineStatusLine::kMenuOllamaModels + 1)->trigger();
    QApplication::processEvents();
    openMs = double(clock.nsecsElapsed()) / 1e6;
    auto* chooser = qobject_cast<OllamaModelChooser*>(line->ollamaChooser());
    for (const QChar letter : QStringLiteral("model-4242")) {
        co_await sleepFor(150ms, {});
        chooser->filterField()->setText(chooser->filterField()->text() + letter);
    }
    co_await sleepFor(200ms, {});
    chooser->reject();
    co_await sleepFor(100ms, {});
}

void AllOllamaModels(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    reportOpening(state, [&](double& openMs) { return chooseFromAll(scene, openMs); });
}
BENCHMARK(AllOllamaModels)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
