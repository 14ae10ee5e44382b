/*
 * Checks how a chat template is found in a model folder, parsed and rendered, and pins the Jinja
 * dialect by exact output. The folder tests write small files into a temporary directory, load it
 * with ChatTemplate::fromFolder and compare the rendered text or the error. The Jinja tests skip
 * the folder and run tables of source and expected text through jinja::Template with no variables.
 * Failures surface as llm::Error, and the tests read its message because that is what tells a user
 * which file, line or construct is at fault.
 */
#include "TestData.h"

#include "llm/Error.h"
#include "llm/text/ChatTemplate.h"
#include "llm/text/Tokenizer.h"
#include "llm/text/jinja/Template.h"

#include <gtest/gtest.h>

#include <fstream>

namespace llm {
namespace {

// The directory carries the name of the running test, so tests of this fixture can run in parallel
// processes without deleting each other's files.
class ModelFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("tobrin-chat-template-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that crashed never reached TearDown. Its leftovers must go first, since an old
        // chat_template.jinja would win over the config a test writes.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    // The stream is a temporary, so the file is flushed and closed before the next statement reads
    // it. Opening it truncates, so a second write to the same name replaces the first.
    void write(const std::string& name, const std::string& text) { std::ofstream(m_dir / name) << text; }
    // Loads the folder afresh on each call, so a test can rewrite a file and render again. With no
    // template, value() throws and the test fails.
    std::string renderOne() {
        return ChatTemplate::fromFolder(m_dir).value().render({{"user", "Hi"}}, {"<s>", "</s>", true});
    }
    std::filesystem::path m_dir;
};

TEST_F(ModelFolder, TemplateFileWinsOverTheConfig) {
    write("tokenizer_config.json", R"({"chat_template": "config"})");
    // Besides the precedence, this shows that the bos token reaches the template and that the
    // file's final newline is dropped from the output.
    write("chat_template.jinja", "{{ bos_token }}file {{ messages[0].content }}\n");
    EXPECT_EQ(renderOne(), "<s>file Hi");
}

TEST_F(ModelFolder, ConfigGivesAStringOrTheDefaultOfNamedTemplates) {
    // One message has the length 1, so "1" proves that the string was run as a template and not
    // handed back as text.
    write("tokenizer_config.json", R"({"chat_template": "{{ messages | length }}"})");
    EXPECT_EQ(renderOne(), "1");
    // The default stands second on purpose: taking the first entry of the list would give "tools".
    write("tokenizer_config.json",
          R"({"chat_template": [{"name": "tool_use", "template": "tools"}, {"name": "default", "template": "plain"}]})");
    EXPECT_EQ(renderOne(), "plain");
}

TEST_F(ModelFolder, NoTemplateIsNullopt) {
    // Having no template is a normal result, both for an empty folder and for a config without the
    // key. Only a template that is present but broken throws.
    EXPECT_FALSE(ChatTemplate::fromFolder(m_dir));
    write("tokenizer_config.json", R"({"bos_token": "<s>"})");
    EXPECT_FALSE(ChatTemplate::fromFolder(m_dir));
}

TEST_F(ModelFolder, ATemplateThatDoesNotParseIsAnErrorNamingTheFile) {
    // The loop has no endfor. Parsing happens inside fromFolder, so the error comes at load and
    // not at the first render.
    write("chat_template.jinja", "{% for m in messages %}{{ m.content }}");
    try {
        ChatTemplate::fromFolder(m_dir);
        ADD_FAILURE() << "an unterminated loop parsed";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("chat_template.jinja"), std::string::npos) << e.what();
    }
}

// The template of a model that crashed the app at every start: 20 KB, 10,000 levels deep.
TEST_F(ModelFolder, ADeeplyNestedTemplateIsAnErrorNamingTheFile) {
    // The brackets sit inside a JSON string, so the JSON itself is shallow and it is the template
    // parser that has to stop. The message therefore gives the config's path and then the line
    // within the template.
    write("tokenizer_config.json",
          R"({"chat_template": "{{ )" + std::string(10'000, '[') + std::string(10'000, ']') + R"( }}"})");
    EXPECT_EQ(test::failureOf([&] { ChatTemplate::fromFolder(m_dir); }),
              (m_dir / "tokenizer_config.json").string() + ": chat template line 1: nested too deeply");
}

TEST_F(ModelFolder, DeeplyNestedJsonIsAnError) {
    // Here the JSON itself is 1,000,000 levels deep, under a key that has nothing to do with the
    // template. The bound thus holds for the whole document and not just for the fields that are
    // used.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    write("tokenizer_config.json", R"({"chat_template": "x", "extra": )" + deep + "}");
    EXPECT_EQ(test::failureOf([&] { ChatTemplate::fromFolder(m_dir); }),
              (m_dir / "tokenizer_config.json").string() + " is nested too deeply");
    // fromJson gets texts and knows no path, so its errors use the bare file names: the first
    // argument is reported as tokenizer.json, the second as tokenizer_config.json.
    EXPECT_EQ(test::failureOf([&] { Tokenizer::fromJson(R"({"model": {"type": "BPE"}})", R"({"extra": )" + deep + "}"); }),
              "tokenizer_config.json is nested too deeply");
    EXPECT_EQ(test::failureOf([&] { Tokenizer::fromJson(R"({"normalizer": )" + deep + "}", ""); }),
              "tokenizer.json is nested too deeply");
}

TEST(ChatTemplate, RaiseExceptionFailsWithTheTemplatesOwnMessage) {
    const auto gemma = ChatTemplate::fromSource(test::readFixture("templates/gemma3.jinja"));
    try {
        // The template demands that roles alternate from the user on, so an assistant message in
        // first place makes it raise. The message is compared whole: no file or line may be put in
        // front of it.
        gemma.render({{"assistant", "first"}}, {"<bos>", "<eos>", true});
        ADD_FAILURE() << "a chat starting with the model rendered";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Conversation roles must alternate user/assistant/user/assistant/...");
    }
}

TEST(ChatTemplate, GenerationPromptFollowsTheContext) {
    const auto gemma = ChatTemplate::fromSource(test::readFixture("templates/gemma3.jinja"));
    // The template trims " Hi \n" to "Hi". With the last context field false, the text ends after
    // the user's turn and no model turn is opened.
    EXPECT_EQ(gemma.render({{"user", " Hi \n"}}, {"<bos>", "<eos>", false}), "<bos><start_of_turn>user\nHi<end_of_turn>\n");
}

// Constructs the real templates rely on, each against what Python's Jinja prints.
TEST(Jinja, Expressions) {
    // Some results differ from what C++ would give. Integer division rounds down, so -7 // 2 is
    // -4, and -7 % 3 is 2, with the sign of the divisor. Slices count characters and not bytes, so
    // 'héllo'[1:3] is "él". split(',') keeps the empty field between two commas, while split()
    // without an argument drops runs of spaces. default replaces only an undefined value unless
    // its second argument is true, which makes it replace the empty string too. An if without else
    // prints nothing when false.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{{ 'a,b,,c'.split(',') }}", "['a', 'b', '', 'c']"},
        {"{{ '  x y  '.split() | join('|') }}", "x|y"},
        {"{{ '\\n\\nx\\n'.strip('\\n') }}|{{ 'xxaxx'.lstrip('x') }}|{{ 'xxaxx'.rstrip('x') }}", "x|axx|xxa"},
        {"{{ 'abc'.startswith('ab') }} {{ 'abc'.endswith(('x', 'c')) }}", "True True"},
        {"{{ 'aXa'.replace('a', 'b') | upper }} {{ 'ÇA' | lower }}", "BXB ça"},
        {"{{ [1, 2, 3, 4][::-1] }} {{ [1, 2, 3, 4][1:-1] }} {{ 'héllo'[1:3] }} {{ 'héllo'[-1] }}", "[4, 3, 2, 1] [2, 3] él o"},
        {"{{ 7 // 2 }} {{ -7 // 2 }} {{ -7 % 3 }} {{ 7 / 2 }} {{ 2 * 3 + 1 }}", "3 -4 2 3.5 7"},
        {"{{ 'x' ~ 1 ~ none }} {{ 'b' in 'abc' }} {{ 2 not in [1, 3] }}", "x1None True True"},
        {"{{ undefined_name | default('d') }}{{ undefined_name }}|{{ '' | default('e', true) }}", "d|e"},
        {"{{ {'b': 1, 'a': [true, none, 'é']} | tojson }}", "{\"b\": 1, \"a\": [true, null, \"é\"]}"},
        {"{{ {'a': 1} | tojson(indent=2) }}", "{\n  \"a\": 1\n}"},
        {"{{ 'yes' if 1 > 2 else 'no' }}{{ 'never' if false }}", "no"},
        {"{{ x is defined }} {{ none is none }} {{ 'a' is string }} {{ {} is mapping }} {{ 3 is odd }} {{ 4 is divisibleby 2 }}",
         "False True True True True True"},
        {"{% for k, v in {'a': 1, 'b': 2}.items() %}{{ k }}={{ v }};{% endfor %}", "a=1;b=2;"},
        {"{{ [{'r': 'u', 'n': 1}, {'r': 'a', 'n': 2}, {'r': 'u', 'n': 3}] | selectattr('r', 'equalto', 'u') | map(attribute='n') | list }}",
         "[1, 3]"},
        {"{{ [1, 2] | first }}{{ [1, 2] | last }}{{ 'abc' | length }}{{ [3] | reverse | list }}", "123[3]"},
    };
    // Rendering with no variables is what makes x and undefined_name undefined in the cases above.
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(jinja::Template(source).render({}), expected) << source;
}

TEST(Jinja, Statements) {
    // A loop's filter applies before the counters: with 2 left out of [1, 2, 3], loop.length is 2
    // and the output "1/2,2/2". A set inside a loop stays in it, so v is still 1 afterwards, while
    // a namespace field outlives each pass: 0 + 1 + 2 gives 3. In the first whitespace case the
    // indent before each tag and the newline after it vanish, but the text line "  b\n" keeps
    // both.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{% for x in [1, 2, 3] if x != 2 %}{{ loop.index }}/{{ loop.length }}{{ ',' if not loop.last }}{% endfor %}", "1/2,2/2"},
        {"{% for x in [] %}x{% else %}empty{% endfor %}", "empty"},
        {"{% for x in [1, 2, 3] %}{% if x == 2 %}{% continue %}{% endif %}{% if x == 3 %}{% break %}{% endif %}{{ x }}{% endfor %}", "1"},
        {"{% set ns = namespace(n=0) %}{% for x in [1, 2] %}{% set ns.n = ns.n + x %}{% endfor %}{{ ns.n }}", "3"},
        {"{% set v = 1 %}{% for x in [1] %}{% set v = 2 %}{% endfor %}{{ v }}", "1"},
        {"{% if false %}a{% elif true %}b{% else %}c{% endif %}", "b"},
        {"{% macro greet(name, end='!') %}Hi {{ name }}{{ end }}{% endmacro %}{{ greet('Ada') }} {{ greet('Bo', end='?') }}", "Hi Ada! Hi Bo?"},
        {"{% set block %}in{{ 1 }}{% endset %}[{{ block }}]", "[in1]"},
        // Whitespace: trim_blocks and lstrip_blocks, "-" markers, and the final newline dropped.
        {"a\n  {% if true %}\n  b\n  {% endif %}\nc\n", "a\n  b\nc"},
        {"a  {{- ' b ' -}}  c {# note #} d", "a b c  d"},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(jinja::Template(source).render({}), expected) << source;
}

TEST(Jinja, FaultsNameTheirLine) {
    // The second field is a fragment to be found in the message, not the whole of it. Leading
    // newlines move the fault to a later line, so a constant line number would fail. The integer
    // lies above 9223372036854775807, the largest 64-bit one. In the last case the closing quote
    // comes after two of the four hex digits, so the escape must stop there.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"x\n{% include 'other' %}", "line 2: the 'include' tag is not supported"},
        {"{{ 'a' | shout }}", "the filter 'shout' is not supported"},
        {"{% if true %}x", "expected"},
        {"{{ 'a' + 1 }}", "cannot apply '+'"},
        {"\n\n{{ missing.attribute }}", "line 3"},
        {"{{ 'unterminated }}", "unterminated string"},
        {"{{ 99999999999999999999 }}", "integer 99999999999999999999 is out of range"},
        {"{{ \"\\uzzzz\" }}", "bad \\u escape"},
        {"{{ \"\\u12\" }}", "bad \\u escape"},
    };
    for (const auto& [source, named] : cases) {
        try {
            // Parse and render share the try block, since a fault may show up in either.
            jinja::Template(source).render({});
            ADD_FAILURE() << "accepted: " << source;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << source << " → " << e.what();
        }
    }
}

} // namespace
} // namespace llm
