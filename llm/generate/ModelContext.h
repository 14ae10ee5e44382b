#pragma once

#include <memory>

namespace llm {

class Model;
class Tokenizer;
class InputProcessor;

// Everything a loaded model folder offers. All three parts are immutable and shared: a
// generation keeps its own copies of the pointers, so it may outlive the container.
struct ModelContext {
    std::shared_ptr<const Model> model;
    std::shared_ptr<const Tokenizer> tokenizer;
    std::shared_ptr<const InputProcessor> processor;
};

} // namespace llm
