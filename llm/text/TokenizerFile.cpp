/*
 * Parses tokenizer.json through SAX callbacks, so the large vocabulary and merge lists never
 * become JSON nodes. A mode decides where each event goes: into the document tree, the vocab list
 * or the merges list. The mode leaves Tree when model.vocab opens as an object or model.merges as
 * an array, and returns when that container closes. In Tree mode a stack of open containers tells
 * where the next value belongs. Errors leave the parser as exceptions.
 */
#include "llm/text/TokenizerFile.h"

#include "llm/Error.h"

namespace llm {

namespace {

using json::json;

constexpr std::string_view kWhere = "tokenizer.json model";

// Builds the JSON tree, except that model.vocab and model.merges are streamed into the lists.
class Reader : public nlohmann::json_sax<json> {
public:
    explicit Reader(TokenizerFile& file) : m_file(file) {}

    bool null() override { return value(json()); }
    bool boolean(bool b) override { return value(json(b)); }
    // In Vocab mode a number is the id of the token that key() has just stored in m_key.
    bool number_integer(number_integer_t i) override {
        if (m_mode == Mode::Vocab)
            return vocabId(i);
        return value(json(i));
    }
    bool number_unsigned(number_unsigned_t u) override {
        // The parser reports non-negative integers here. One too large for int64_t, such as 2^63,
        // becomes -1 rather than wrapping to an unrelated id.
        if (m_mode == Mode::Vocab)
            return vocabId(u > INT64_MAX ? -1 : static_cast<int64_t>(u));
        return value(json(u));
    }
    bool number_float(number_float_t f, const string_t&) override {
        if (m_mode != Mode::Tree)
            fail("vocab ids and merges must be integers and strings");
        return value(json(f));
    }
    bool string(string_t& s) override {
        if (m_mode == Mode::Merges) {
            // Depth 1 is the merges array itself, where a merge is one string "a b"; depth 2 is
            // inside a pair written ["a", "b"]. A third string in a pair falls through to the
            // failure.
            if (m_mergeDepth == 1)
                return mergeText(s);
            if (m_mergeDepth == 2 && m_pair.size() < 2) {
                m_pair.push_back(std::move(s));
                return true;
            }
            fail("merge " + std::to_string(m_file.merges.size()) + " is not a pair of tokens");
        }
        if (m_mode == Mode::Vocab)
            fail("vocab ids must be integers");
        return value(json(std::move(s)));
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (m_mode != Mode::Tree)
            fail("vocab and merges hold no objects");
        // No node is made and nothing is pushed for the vocabulary, so end_object must leave the
        // stack alone when it closes.
        if (isModelMember("vocab")) {
            m_mode = Mode::Vocab;
            m_file.hasVocab = true;
            return true;
        }
        json* created = place(json::object());
        m_stack.push_back(created);
        return true;
    }
    bool key(string_t& k) override {
        if (m_mode == Mode::Vocab) {
            m_key = std::move(k);
            return true;
        }
        // With only the root open, this key names a top-level member. It is kept apart because
        // m_key is overwritten by the keys nested below.
        if (m_stack.size() == 1)
            m_topKey = k;
        m_key = std::move(k);
        return true;
    }
    bool end_object() override {
        if (m_mode == Mode::Vocab) {
            m_mode = Mode::Tree;
            return true;
        }
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (m_mode == Mode::Merges) {
            if (++m_mergeDepth > 2)
                fail("merge " + std::to_string(m_file.merges.size()) + " is not a pair of tokens");
            m_pair.clear();
            return true;
        }
        if (m_mode == Mode::Vocab)
            fail("vocab ids must be integers");
        if (isModelMember("merges")) {
            m_mode = Mode::Merges;
            m_mergeDepth = 1;
            m_file.hasMerges = true;
            return true;
        }
        json* created = place(json::array());
        m_stack.push_back(created);
        return true;
    }
    bool end_array() override {
        if (m_mode == Mode::Merges) {
            // The test sees the depth before the decrement: 2 closes a pair and stores it, 1
            // closes the whole list. For [["a","b"]] the depth runs 1, 2, 1, 0.
            if (m_mergeDepth-- == 2) {
                if (m_pair.size() != 2)
                    fail("merge " + std::to_string(m_file.merges.size()) + " is not a pair of tokens");
                m_file.merges.push_back({std::move(m_pair[0]), std::move(m_pair[1])});
            } else {
                m_mode = Mode::Tree;
            }
            return true;
        }
        m_stack.pop_back();
        return true;
    }
    // Throwing is what reports bad syntax, since parse() ignores the result of sax_parse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        throw Error(std::string("tokenizer.json is not valid JSON: ") + e.what());
    }

private:
    enum class Mode { Tree, Vocab, Merges };

    [[noreturn]] static void fail(const std::string& what) { throw Error(std::string(kWhere) + ": " + what); }

    // The value about to open is model.vocab or model.merges.
    bool isModelMember(std::string_view name) const {
        // Two open containers are the root and one of its members, so a "vocab" nested deeper, or
        // under another member, stays in the tree.
        return m_stack.size() == 2 && m_topKey == "model" && m_key == name;
    }

    json* place(json v) {
        // Only containers add depth. The limit bounds m_stack and the height of the finished tree.
        if (v.is_structured() && m_stack.size() >= llm::json::kMaxDepth)
            throw Error("tokenizer.json is nested too deeply");
        if (m_stack.empty()) {
            m_file.document = std::move(v);
            return &m_file.document;
        }
        // Pointers on m_stack stay valid as arrays grow: a parent receives its next child only
        // after the previous one has closed, so a reallocation moves no container that is still
        // open.
        json& parent = *m_stack.back();
        if (parent.is_object()) {
            // A repeated key overwrites the earlier value.
            json& slot = parent[m_key];
            slot = std::move(v);
            return &slot;
        }
        parent.push_back(std::move(v));
        return &parent.back();
    }

    bool value(json v) {
        place(std::move(v));
        return true;
    }

    bool vocabId(int64_t id) {
        // Moving m_key out is fine because the next key() assigns it anew. Repeated tokens stay as
        // separate entries, in file order.
        m_file.vocab.emplace_back(std::move(m_key), id);
        return true;
    }

    // "a b": files written this way never hold a plain space inside a token.
    bool mergeText(const std::string& text) {
        const size_t space = text.find(' ');
        if (space == std::string::npos || text.find(' ', space + 1) != std::string::npos)
            fail("merge \"" + text + "\" is not two tokens");
        m_file.merges.push_back({text.substr(0, space), text.substr(space + 1)});
        return true;
    }

    TokenizerFile& m_file;
    // The open containers from the root inwards, pointing into m_file.document.
    std::vector<json*> m_stack;
    std::string m_key;
    std::string m_topKey;
    Mode m_mode = Mode::Tree;
    int m_mergeDepth = 0;
    std::vector<std::string> m_pair;
};

} // namespace

TokenizerFile TokenizerFile::parse(std::string_view text) {
    TokenizerFile file;
    Reader reader(file);
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    return file;
}

} // namespace llm
