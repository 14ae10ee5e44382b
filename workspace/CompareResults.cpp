// What compare mode gives back: paragraphs or whole columns into the target, and further installed
// MLX models as columns of their own.
#include "TranslatorViewModel.h"

#include "CodePointOrder.h"
#include "Logging.h"
#include "Paragraphs.h"

#include <QPointer>

#include <algorithm>

void TranslatorViewModel::useCompareParagraph(const CompareEngineKey& key, qint64 index) {
    if (!m_compareResults.contains(key))
        return;
    // Counted as the compare view counts its rows, so the paragraph taken is the one on the row.
    const QStringList column = Paragraphs::split(m_compareResults.value(key).text);
    if (index < 0 || index >= column.size()) {
        useCompareResult(key);
        return;
    }
    putTargetParagraph(index, column[index]);
    scheduleAutoSave();
}

void TranslatorViewModel::putTargetParagraph(qint64 index, const QString& paragraph) {
    if (const auto replaced = Paragraphs::replace(targetText(), index, paragraph))
        setTargetText(replaced->text);
}

void TranslatorViewModel::useCompareResult(const CompareEngineKey& key) {
    if (!m_compareResults.contains(key))
        return;
    setTargetText(m_compareResults.value(key).text);
    scheduleAutoSave();
}

QStringList TranslatorViewModel::installedModelsNotInCompare() const {
    QStringList models;
    for (const QString& id : installedModels()) {
        if (!m_compareResults.contains(CompareEngineKey::mlx(id)))
            models.append(id);
    }
    std::sort(models.begin(), models.end(), codePointLess);
    return models;
}

void TranslatorViewModel::addModelToCompare(const QString& modelId) {
    const CompareEngineKey key = CompareEngineKey::mlx(modelId);
    if (!compareMode() || m_compareResults.contains(key))
        return;
    // Registered like the run's columns, so that Cancel stops the load's follow-up and the run too.
    const FlowHandle flow = Flow::create();
    registerCompareTask(key, flow);
    launchDetached(addCompareModel(key, flow), lcApp());
}

QCoro::Task<> TranslatorViewModel::addCompareModel(CompareEngineKey key, FlowHandle flow) {
    QPointer<TranslatorViewModel> self(this);
    changeCompareColumn(key, [](CompareOutput& column) { column = CompareOutput{{}, {}, true, {}}; });
    setIsTranslating(true);
    {
        // The load waits until no column generates with the model it replaces.
        const OnDeviceQueue::Turn turn = co_await takeOnDeviceTurn(flow);
        if (!self || flow->isCancelled())
            co_return;
        co_await loadMLXModelInTurn(key.modelId);
        if (!self || flow->isCancelled())
            co_return;
        const EngineState state = engineState();
        if (state.is(EngineState::Kind::Ready) && state.modelName() == key.modelId)
            co_await runCompareColumn(key, compareInputs(), flow);
        else
            markCompareLoadFailed(key);
    }
    if (!self || flow->isCancelled())
        co_return;
    releaseCompareTask(key, flow);
    if (!anyCompareColumnRunning())
        setIsTranslating(false);
}

void TranslatorViewModel::markCompareLoadFailed(const CompareEngineKey& key) {
    const std::optional<QString> loadError = lastError();
    endCompareColumn(key, loadError && !loadError->isEmpty() ? *loadError : tr("Couldn't load this model."));
}
