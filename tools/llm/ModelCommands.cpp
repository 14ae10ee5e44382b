#include "Commands.h"

#include <cstdio>

int generateCommand(const std::vector<std::string>&) {
    std::fputs("tobrin-llm: generate is not built yet\n", stderr);
    return 2;
}

int benchCommand(const std::vector<std::string>&) {
    std::fputs("tobrin-llm: bench is not built yet\n", stderr);
    return 2;
}
