#pragma once

#include "ChunkRequest.h"
#include "TranslationStream.h"

#include <functional>

// Opens an engine's translation stream for one request.
using StreamOpener = std::function<TranslationStream(ChunkRequest)>;

// The engine's translation of a chunk with the chunk's paragraphs (Paragraphs). A language model
// may merge paragraphs or add blank lines, which would shift every later row of the review and
// the compare view. So when the final answer has not as many paragraphs as the chunk, a chunk of
// several paragraphs is asked for again one paragraph at a time, and the answers follow each
// other one blank line apart; an answer that still has more paragraphs than its source keeps its
// lines, its blank lines taken for line breaks. Should a paragraph's answer come back empty, the
// engine's first answer stands. Streams snapshots as an engine does, failing as `open`'s streams
// fail; stopping the reading stops the engine's stream.
TranslationStream paragraphTranslation(ChunkRequest request, StreamOpener open);
