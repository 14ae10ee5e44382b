#include "Commands.h"

#include <cstdio>
#include <exception>
#include <string_view>

namespace {

int usage() {
    std::fputs("usage: tobrin-llm generate|bench|tokenize|template --model DIR [options]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string_view name = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (name == "generate")
            return generateCommand(args);
        if (name == "bench")
            return benchCommand(args);
        if (name == "tokenize")
            return tokenizeCommand(args);
        if (name == "template")
            return templateCommand(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tobrin-llm: %s\n", e.what());
        return 1;
    }
    return usage();
}
