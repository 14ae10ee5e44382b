#include "llm/text/FileText.h"

#include "llm/Error.h"

#include <fstream>
#include <sstream>

namespace llm {

std::string readFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw Error("cannot read " + path.string());
    return text.str();
}

} // namespace llm
