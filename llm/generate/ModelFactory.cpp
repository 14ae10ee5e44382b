/*
 * Builds one shared container from a model folder: the weights load first, then the tokenizer,
 * then the chat template. The container is assembled last, so an exception in an earlier step
 * reaches the caller with no half-filled container.
 */
#include "llm/generate/ModelFactory.h"

#include "llm/Error.h"
#include "llm/generate/InputProcessor.h"
#include "llm/generate/Model.h"
#include "llm/text/Tokenizer.h"

namespace llm {

std::shared_ptr<ModelContainer> ModelFactory::load(const ModelConfiguration& configuration,
                                                   const ProgressCallback& progress) {
    const std::filesystem::path& dir = configuration.directory;
    if (!std::filesystem::is_directory(dir))
        throw Error("Model folder not found: " + dir.string());
    // The weights are most of the work; the tokenizer and template take the last tenth.
    auto model = Model::load(dir, [&](double fraction) {
        // Calling an empty std::function throws, hence the test. A weight fraction of 0.5 is
        // passed on as 0.45.
        if (progress)
            progress(0.9 * fraction);
    });
    auto tokenizer = Tokenizer::fromFolder(dir);
    auto processor = std::make_shared<const InputProcessor>(tokenizer, ChatTemplate::fromFolder(dir));
    if (progress)
        progress(1.0);
    return std::make_shared<ModelContainer>(ModelContext{std::move(model), std::move(tokenizer), std::move(processor)});
}

} // namespace llm
