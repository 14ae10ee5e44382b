// The source language follows the typed text after a pause, and a pill names the switch.
#include "TranslatorViewModel.h"

#include "GraphemeClusters.h"
#include "LanguageRecognizer.h"
#include "Logging.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>

namespace {

// Typing into a long text must not count the whole of it at every keystroke: a prefix usually
// decides. Only the prefix's last cluster can end early, so a count beyond the minimum is certain.
bool hasAtLeastGraphemes(const QString& text, qsizetype minimum) {
    if (text.size() < minimum)
        return false;
    const qsizetype prefix = std::min(text.size(), minimum * 16);
    const qsizetype counted = graphemeCount(QStringView(text).first(prefix));
    if (prefix == text.size())
        return counted >= minimum;
    return counted > minimum || graphemeCount(text) >= minimum;
}

} // namespace

void TranslatorViewModel::scheduleLanguageDetection() {
    if (m_detectionTask) {
        m_detectionTask->cancel();
        m_detectionTask.reset();
    }
    if (currentEntryId() || !hasAtLeastGraphemes(sourceText(), kMinimumDetectionLength))
        return;
    m_detectionTask = Flow::create();
    launchDetached(detectSourceLanguage(m_detectionTask, sourceText()), lcApp());
}

QCoro::Task<> TranslatorViewModel::detectSourceLanguage(FlowHandle flow, QString text) {
    QPointer<TranslatorViewModel> self(this);
    co_await sleepFor(m_timings.languageDetectionDelay, flow->token());
    if (!self || flow->isCancelled())
        co_return;
    const std::optional<QString> recognized = co_await LanguageRecognizer::recognize(text);
    // A newer text has a detection of its own.
    if (!self || flow->isCancelled() || !recognized)
        co_return;
    const std::optional<QString> code = supportedDetectedCode(*recognized);
    if (code && *code != Languages::baseLanguageCode(sourceLang()))
        switchSourceLanguage(*code);
}

std::optional<QString> TranslatorViewModel::supportedDetectedCode(const QString& code) {
    const QString candidate = code.startsWith(QLatin1String("zh"))
                                  ? QStringLiteral("zh")
                                  : code.first(std::min<qsizetype>(2, code.size()));
    if (!Languages::isKnownCode(candidate))
        return std::nullopt;
    return candidate;
}

void TranslatorViewModel::switchSourceLanguage(const QString& code) {
    const Language* previous = Languages::find(sourceLang());
    const QString base = Languages::baseLanguageCode(code);
    setSourceLang(code);
    // One language on both sides translates nothing: the target takes the previous source, as Swap does.
    std::optional<QString> targetName;
    if (previous && Languages::baseLanguageCode(previous->code) != base &&
        Languages::baseLanguageCode(targetLang()) == base) {
        setTargetLang(previous->code);
        targetName = previous->native;
    }
    showDetectedLanguagePill(Languages::find(code)->native, targetName);
}

void TranslatorViewModel::showDetectedLanguagePill(const QString& name,
                                                   const std::optional<QString>& targetName) {
    setDetectedTargetLangPill(targetName);
    setDetectedSourceLangPill(name);
    if (m_pillDismissTask)
        m_pillDismissTask->cancel();
    m_pillDismissTask = Flow::create();
    launchDetached(dismissPillLater(m_pillDismissTask), lcApp());
}

QCoro::Task<> TranslatorViewModel::dismissPillLater(FlowHandle flow) {
    QPointer<TranslatorViewModel> self(this);
    co_await sleepFor(m_timings.detectedPillDuration, flow->token());
    if (!self || flow->isCancelled())
        co_return;
    setDetectedTargetLangPill(std::nullopt);
    setDetectedSourceLangPill(std::nullopt);
}
