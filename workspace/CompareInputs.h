#pragma once

#include "GlossaryEntry.h"
#include "TextChunker.h"

#include <QString>

// What every column of one compare run translates, prepared once and shared by the columns.
struct CompareInputs {
    QList<TextChunk> chunks;
    Glossary glossary;  // the pair's entries, in the store's order
    QString sourceName; // English language names, for the prompts
    QString targetName;
    QString sourceCode; // language codes, for Ollama
    QString targetCode;
    QString ollamaModel; // the selected Ollama model when the run started; empty when none
};
