// Crafted templates end with a clear message, in bounded time and memory.
#include "TestData.h"

#include "llm/text/jinja/Template.h"

#include <gtest/gtest.h>

namespace llm {
namespace {

using test::failureOf;

std::string repeat(std::string_view part, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += part;
    return out;
}

// The message is compared whole with what failureOf returns, so "(no failure)" marks a source that
// has to pass.
struct Case {
    std::string name;
    std::string source;
    std::string message;
};

// Each deep enough to overflow the stack of a parser without the bound.
TEST(TemplateLimits, DeepNestingFailsToParse) {
    const std::string tooDeep = "chat template line 2: nested too deeply";
    // Sums, filters, tests, attributes and subscripts look flat, but each link applies to the
    // whole expression before it. A chain of 20,000 links is therefore as deep as 20,000 brackets
    // and must meet the same bound. The same goes for elif, where each branch belongs to the one
    // before.
    const Case cases[] = {
        {"ifs", "\n" + repeat("{% if true %}", 50'000) + repeat("{% endif %}", 50'000), tooDeep},
        {"elifs", "\n{% if false %}" + repeat("{% elif false %}", 50'000) + "{% endif %}", tooDeep},
        {"loops", "\n" + repeat("{% for x in y %}", 20'000) + repeat("{% endfor %}", 20'000), tooDeep},
        {"lists", "\n{{ " + repeat("[", 100'000) + repeat("]", 100'000) + " }}", tooDeep},
        {"dicts", "\n{{ " + repeat("{'a': ", 20'000) + "1" + repeat("}", 20'000) + " }}", tooDeep},
        {"parentheses", "\n{{ " + repeat("(", 20'000) + "1" + repeat(")", 20'000) + " }}", tooDeep},
        {"calls", "\n{{ " + repeat("f(", 20'000) + repeat(")", 20'000) + " }}", tooDeep},
        {"nots", "\n{{ " + repeat("not ", 20'000) + "x }}", tooDeep},
        {"minuses", "\n{{ " + repeat("- ", 20'000) + "1 }}", tooDeep},
        {"filters", "\n{{ x" + repeat(" | trim", 20'000) + " }}", tooDeep},
        {"tests", "\n{{ x" + repeat(" is defined", 20'000) + " }}", tooDeep},
        {"sums", "\n{{ 1" + repeat(" + 1", 20'000) + " }}", tooDeep},
        {"attributes", "\n{{ x" + repeat(".a", 20'000) + " }}", tooDeep},
        {"subscripts", "\n{{ x" + repeat("[0]", 20'000) + " }}", tooDeep},
        {"conditions", "\n{{ 1" + repeat(" if x else 1", 20'000) + " }}", tooDeep},
        {"chained conditions", "\n{{ 1" + repeat(" if x", 20'000) + " }}", tooDeep},
    };
    // The template is built but not rendered, so the error has to come from the parser. Names such
    // as x, y and f need no value for that reason.
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { jinja::Template{c.source}; }), c.message) << c.name;
}

// Close to the bound, which the sanitizer build's larger frames must stand as well.
TEST(TemplateLimits, NestingWellBeyondTheRealTemplatesParsesAndRenders) {
    // 50 ifs around 70 parentheses make 120 levels, statements and expressions together.
    const std::string brackets = repeat("{% if true %}", 50) + "{{ " + repeat("(", 70) + "1" + repeat(")", 70) +
                                 " }}" + repeat("{% endif %}", 50);
    EXPECT_EQ(jinja::Template(brackets).render({}), "1");
    // This nests values rather than source. Each of the 120 passes wraps ns.x in one more list, so
    // its JSON is 120 opening brackets, the digit 1 and 120 closing ones: 241 characters. The
    // comparison then walks both sides to the full depth.
    const std::string values = "{% set ns = namespace(x=1) %}{% for i in range(120) %}{% set ns.x = [ns.x] %}"
                               "{% endfor %}{{ ns.x | tojson | length }} {{ ns.x == ns.x }}";
    EXPECT_EQ(jinja::Template(values).render({}), "241 True");
}

TEST(TemplateLimits, RunawayRendersFailWithTheirLimit) {
    const std::string tooDeep = "chat template line 1: nested too deeply";
    // The bound is 1,048,576 bytes, which is 2 to the power of 20. A text doubled from one letter
    // passes it on the 21st round, long before the loop's 64 are done. Two texts of 600,000 bytes
    // are each allowed, but joining, printing or writing them as JSON gives more than 1,200,000.
    const std::string tooLong = "chat template line 1: a text longer than 1 MiB";
    // A list doubled from one item has 65,536 after 16 rounds and 131,072 after 17, where it
    // fails. The widest range spans about 1.8e19, more than a signed 64-bit integer holds, so its
    // length cannot be had by plain subtraction.
    const std::string tooMany = "chat template line 1: a list of more than 100000 items";
    // Steps bound the time where no single value grows too large: three nested loops of 1000 would
    // make 1,000,000,000 passes. Copying a text of 1,000,000 bytes in 100,000 passes would move
    // 100 GB, so this bound must end that loop as well.
    const std::string tooSlow = "chat template line 1: the template runs too long (over 1000000 steps)";
    // range(100000) is still allowed, as only more items than that fail, so those loops get to
    // test the other bounds. A huge count is no fault by itself: repeating nothing passes. A
    // namespace stored within itself would form a cycle, which a walk that prints or compares
    // values could not finish, so the assignment is refused.
    const Case cases[] = {
        {"huge range", "{% for i in range(10000000000) %}{% endfor %}", tooMany},
        {"widest range", "{{ range(-9223372036854775807, 9223372036854775807, 3) }}", tooMany},
        {"repeated text", "{{ 'x' * 100000000000 }}", tooLong},
        {"repeated nothing", "{{ '' * 1000000000000000000 }}", "(no failure)"},
        {"doubled text", "{% set ns = namespace(s='x') %}{% for i in range(64) %}{% set ns.s = ns.s + ns.s %}{% endfor %}",
         tooLong},
        {"doubled by ~", "{% set ns = namespace(s='x') %}{% for i in range(64) %}{% set ns.s = ns.s ~ ns.s %}{% endfor %}",
         tooLong},
        {"doubled list", "{% set ns = namespace(l=[1]) %}{% for i in range(64) %}{% set ns.l = ns.l + ns.l %}{% endfor %}",
         tooMany},
        {"long output", "{% for i in range(100000) %}{{ 'x' * 1000 }}{% endfor %}", tooLong},
        {"replaced", "{{ ('x' * 1000000).replace('x', 'xx') }}", tooLong},
        {"joined", "{% set s = 'x' * 600000 %}{{ [s, s] | join }}", tooLong},
        {"printed list", "{% set s = 'x' * 600000 %}{{ [s, s] }}", tooLong},
        {"as JSON", "{% set s = 'x' * 600000 %}{{ [s, s] | tojson }}", tooLong},
        {"nested loops", "{% for i in range(1000) %}{% for j in range(1000) %}{% for k in range(1000) %}"
                         "{% endfor %}{% endfor %}{% endfor %}", tooSlow},
        {"copied text", "{% set s = 'x' * 1000000 %}{% for i in range(100000) %}{% set t = s %}{% endfor %}", tooSlow},
        {"growing list of texts", "{% set ns = namespace(s='x' * 1000000, l=[]) %}"
                                  "{% for i in range(100000) %}{% set ns.l = ns.l + [ns.s] %}{% endfor %}", tooSlow},
        {"deep list", "{% set ns = namespace(x=[]) %}{% for i in range(100000) %}{% set ns.x = [ns.x] %}{% endfor %}",
         tooDeep},
        {"deep dict", "{% set ns = namespace(x={}) %}{% for i in range(100000) %}{% set ns.x = {'a': ns.x} %}{% endfor %}",
         tooDeep},
        {"namespace in itself", "{% set ns = namespace(a=none) %}{% set ns.a = [ns] %}",
         "chat template line 1: a namespace cannot hold another namespace"},
        {"recursive macro", "{% macro f() %}{{ f() }}{% endmacro %}{{ f() }}", tooDeep},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { jinja::Template(c.source).render({}); }), c.message) << c.name;
}

TEST(TemplateLimits, AStopEndsTheRenderAtItsNextStep) {
    std::stop_source stop;
    // The template itself calls cancel on its first pass, so the stop arrives in the middle of a
    // render without a second thread. The call returns normally, and it is the renderer that has
    // to notice the request. The function holds a reference to the stop source, which is why that
    // is declared first.
    const jinja::Object variables{{"cancel", jinja::Value(jinja::Function([&stop](jinja::Arguments&) {
                                       stop.request_stop();
                                       return jinja::Value();
                                   }))}};
    const jinja::Template endless("{% for i in range(1000) %}{% for j in range(1000) %}x\n{{ cancel() }}"
                                  "{% endfor %}{% endfor %}");
    EXPECT_EQ(failureOf([&] { endless.render(variables, stop.get_token()); }), "chat template line 2: stopped");
}

} // namespace
} // namespace llm
