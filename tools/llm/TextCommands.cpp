#include "Commands.h"

#include <cstdio>

int tokenizeCommand(const std::vector<std::string>&) {
    std::fputs("tobrin-llm: tokenize is not built yet\n", stderr);
    return 2;
}

int templateCommand(const std::vector<std::string>&) {
    std::fputs("tobrin-llm: template is not built yet\n", stderr);
    return 2;
}
