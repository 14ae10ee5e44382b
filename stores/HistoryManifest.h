#pragma once

#include "GlossaryEntry.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The metadata of one saved translation, kept as "manifest.json" in the entry's folder.
// Character counts are user-perceived characters (grapheme clusters).
struct HistoryManifest {
    QString id; // equals the entry folder's name
    QString createdAt; // RFC 3339, UTC, whole seconds
    QString sourceLang; // English name, or the code when the language table lacks it
    QString sourceCode;
    QString targetLang;
    QString targetCode;
    QString modelName; // label of the engine that translated
    std::optional<QString> sourceFilename;
    qint64 sourceChars = 0;
    qint64 targetChars = 0;
    bool complete = true;
    Glossary glossary; // the pair's glossary at creation
    std::optional<QString> modifiedAt; // set by every target update

    // Pretty-printed UTF-8 JSON with sorted keys; absent optional fields are left out, never null.
    // Written over the file it was read from (stored), the keys Tobrin does not know stay as they
    // were, and so do those of the glossary's entries.
    QByteArray encode(const QByteArray& stored = {}) const;
    // Unknown keys are ignored; a missing or mistyped required key rejects the whole manifest. Takes
    // any bytes and never throws; the caller caps the size it reads.
    static std::optional<HistoryManifest> decode(const QByteArray& bytes);

    friend bool operator==(const HistoryManifest&, const HistoryManifest&) = default;
};
