#include "llm/text/FileText.h"

#include "llm/Error.h"

#include <fstream>

namespace llm {

std::string readFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw Error("cannot read " + path.string());
    std::string text(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
        throw Error("cannot read " + path.string());
    return text;
}

} // namespace llm
