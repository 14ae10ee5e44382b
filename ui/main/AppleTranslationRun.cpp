#include "AppleTranslationRun.h"

#include "system/AppleTranslationEngine.h"
#include "DescribedError.h"
#include "GlossaryProtection.h"
#include "Logging.h"
#include "SystemTranslationSession.h"
#include "TextChunker.h"
#include "TranslatorViewModel.h"

#include <QPointer>

namespace {

// Entries with an empty source protect nothing and must restore nothing either: their
// placeholders keep their numbers but map to themselves.
Glossary restorableGlossary(Glossary sorted) {
    for (qsizetype k = 0; k < sorted.size(); ++k) {
        if (sorted[k].source.isEmpty())
            sorted[k].target = glossaryPlaceholder(k);
    }
    return sorted;
}

} // namespace

AppleTranslationRun::AppleTranslationRun(TranslatorViewModel* vm, QObject* parent)
    : QObject(parent), m_vm(vm), m_service(vm->appleEngine()->service()) {
    AppleTranslationEngine* engine = vm->appleEngine();
    connect(engine, &AppleTranslationEngine::triggerCountChanged, this, &AppleTranslationRun::requestChanged);
    connect(engine, &AppleTranslationEngine::configurationChanged, this, &AppleTranslationRun::requestChanged);
}

AppleTranslationRun::~AppleTranslationRun() {
    if (m_flow)
        m_flow->cancel();
}

void AppleTranslationRun::requestChanged() {
    if (m_flow) {
        m_flow->cancel();
        m_flow.reset();
    }
    // A request raises the trigger count and sets the configuration: one run for both.
    if (m_startQueued)
        return;
    m_startQueued = true;
    QMetaObject::invokeMethod(this, &AppleTranslationRun::startIfRequested, Qt::QueuedConnection);
}

void AppleTranslationRun::startIfRequested() {
    m_startQueued = false;
    const std::optional<SystemTranslationConfiguration> configuration = m_vm->appleEngine()->configuration();
    if (!configuration)
        return;
    m_flow = Flow::create();
    launchDetached(run(m_flow, *configuration), lcAppleTranslation());
}

QCoro::Task<> AppleTranslationRun::run(FlowHandle flow, SystemTranslationConfiguration configuration) {
    const QPointer<TranslatorViewModel> vm(m_vm);
    // A configuration left over from an earlier run translates nothing.
    if (!vm->isTranslating() || !(vm->useAppleTranslation() || vm->compareMode()))
        co_return;
    // The whole run writes where compare mode pointed when it began.
    const bool compare = vm->compareMode();
    SystemTranslationSession session(std::move(configuration), m_service);
    try {
        co_await session.prepare();
        if (!vm)
            co_return;
        // The source, the languages and the glossary as they are now; later edits do not reach this run.
        const RunInput input = vm->runInput();
        const QList<TextChunk> chunks = chunkText(input.sourceText, int(TranslatorViewModel::kChunkLimit));
        const Glossary glossary = sortGlossaryByLongestSource(input.glossary);
        const Glossary restoring = restorableGlossary(glossary);
        const qint64 count = chunks.size();
        QString translated;
        for (qint64 i = 0; i < count; ++i) {
            if (flow->isCancelled())
                co_return;
            if (compare)
                vm->updateCompareOutput(CompareEngineKey::apple(), translated, ChunkProgress{i, count});
            else
                vm->setTranslationProgress(ChunkProgress{i, count});
            const QString text =
                co_await session.translate(protectGlossaryTerms(chunks[i].text, glossary), flow->token());
            // An answer that arrives after a cancel, or after a newer run started, is dropped.
            if (!vm || flow->isCancelled())
                co_return;
            translated = translationPrefix(translated, chunks[i], input.targetLang) +
                         restoreGlossaryTerms(text, restoring);
            if (compare)
                vm->updateCompareOutput(CompareEngineKey::apple(), translated, ChunkProgress{i, count});
            else
                vm->setTargetText(translated);
        }
        if (flow->isCancelled())
            co_return;
        if (compare)
            vm->finishAppleCompare(std::nullopt);
        else
            vm->appleTranslationFinished(input);
    } catch (...) {
        if (!vm || flow->isCancelled())
            co_return;
        const QString message = describeError(std::current_exception());
        if (compare) {
            vm->finishAppleCompare(message);
            co_return;
        }
        vm->setLastError(message);
        vm->setIsTranslating(false);
        vm->setTranslationProgress(std::nullopt);
        vm->appleEngine()->setConfiguration(std::nullopt);
    }
}
