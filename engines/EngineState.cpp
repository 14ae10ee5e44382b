/*
 * Builds engine states as plain values and renders them as text; one string holds either the model
 * name or the failure message, and the kind tells which.
 */
#include "EngineState.h"

EngineState EngineState::loading(QString modelName, double progress) {
    return {Kind::Loading, std::move(modelName), progress};
}

// Progress is 0 outside loading because equality compares it too, so ready states naming the same
// model are equal.
EngineState EngineState::ready(QString modelName) { return {Kind::Ready, std::move(modelName), 0}; }

EngineState EngineState::translating(QString modelName) {
    return {Kind::Translating, std::move(modelName), 0};
}

EngineState EngineState::failed(QString message) { return {Kind::Failed, std::move(message), 0}; }

QString EngineState::toString() const {
    // Without a default case, compilers can warn about an unhandled new kind.
    switch (m_kind) {
    case Kind::Loading:
        return QStringLiteral("loading(modelName: \"%1\", progress: %2)").arg(m_text).arg(m_progress);
    case Kind::Ready:
        return QStringLiteral("ready(modelName: \"%1\")").arg(m_text);
    case Kind::Translating:
        return QStringLiteral("translating(modelName: \"%1\")").arg(m_text);
    case Kind::Failed:
        return QStringLiteral("failed(\"%1\")").arg(m_text);
    case Kind::Empty:
        break;
    }
    return QStringLiteral("empty");
}
