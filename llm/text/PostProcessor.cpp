/*
 * Places fixed special token ids around the ids of an encoded text. The constructor folds the
 * post_processor config into one flat template, in which kSequence marks where the text's ids go,
 * and apply fills in that template. With a null config the template is kSequence alone, and the
 * ids pass through unchanged.
 */
#include "llm/text/PostProcessor.h"

#include "llm/Error.h"

namespace llm {

namespace {

constexpr std::string_view kWhere = "tokenizer.json post_processor";

} // namespace

PostProcessor::PostProcessor(const json::json& config) {
    if (!config.is_null())
        add(config);
}

void PostProcessor::add(const json::json& config) {
    const std::string type = json::type(config, kWhere);
    if (type == "Sequence") {
        for (const auto& step : json::member(config, "processors", kWhere))
            add(step);
    } else if (type == "ByteLevel") {
        // Only moves offsets; ids are unchanged.
    } else if (type == "TemplateProcessing") {
        const json::json& specials = json::member(config, "special_tokens", kWhere);
        // Built apart from m_template, because the loop still copies the old template wherever the
        // sequence item stands.
        std::vector<int32_t> result;
        for (const auto& item : json::member(config, "single", kWhere)) {
            if (item.contains("Sequence")) {
                if (json::string(item["Sequence"], "id", kWhere) != "A")
                    throw Error(std::string(kWhere) + ": the single template may only hold sequence A");
                // A later template in a sequence wraps what the earlier ones made.
                result.insert(result.end(), m_template.begin(), m_template.end());
            } else if (item.contains("SpecialToken")) {
                const std::string name = json::string(item["SpecialToken"], "id", kWhere);
                const auto it = specials.find(name);
                if (it == specials.end())
                    throw Error(std::string(kWhere) + ": special token \"" + name + "\" has no ids");
                // One special token may stand for several ids, which are added in their listed
                // order.
                for (const auto& id : json::member(*it, "ids", kWhere))
                    result.push_back(id.get<int32_t>());
            } else {
                throw Error(std::string(kWhere) + ": template item " + item.dump() + " is not supported");
            }
        }
        // With -1 as kSequence, a first template of id 1 and the sequence gives {1, -1}; a second
        // one of the sequence and id 2 then gives {1, -1, 2}.
        m_template = std::move(result);
    } else {
        json::unsupported(kWhere, type);
    }
}

std::vector<int32_t> PostProcessor::apply(std::vector<int32_t> ids) const {
    if (m_template.size() == 1 && m_template[0] == kSequence)
        return ids;
    std::vector<int32_t> out;
    out.reserve(ids.size() + m_template.size());
    // The template {1, -1, 2} and the ids {5, 6} give {1, 5, 6, 2}.
    for (const int32_t item : m_template) {
        if (item == kSequence)
            out.insert(out.end(), ids.begin(), ids.end());
        else
            out.push_back(item);
    }
    return out;
}

} // namespace llm
