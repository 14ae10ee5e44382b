/*
 * Picks a subcommand by its first argument and runs it with the rest. One table supplies the names
 * to match, the functions to call and the texts for the command list and each command's help. A
 * missing or unknown command exits with 2 and an exception from a command with 1; otherwise the
 * command's own return value is the exit status.
 */
#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

namespace {

// The help text is printed as it stands, so it must end with its own line feed; the summary gets
// one from the list.
struct Command {
    std::string_view name;
    int (*run)(const std::vector<std::string>&);
    const char* summary;
    const char* help; // usage line, what it does, its options
};

// Listed to the user in this order. The defaults in parentheses are plain text: those of bench
// repeat the fallbacks in benchCommand and must change with them.
constexpr Command kCommands[] = {
    {"generate", generateCommand, "generate text, or token ids, from a prompt",
     "usage: tobrin-llm generate --model DIR (--prompt TEXT | --ids IDS --print-ids) [options]\n"
     "Generates with a model: a prompt through the model's chat template, text out; or token ids in,\n"
     "token ids out.\n"
     "  --model DIR        model folder in the Hub's MLX layout\n"
     "  --prompt TEXT      one user message\n"
     "  --ids IDS          prompt token ids, separated by commas (needs --print-ids)\n"
     "  --print-ids        print the generated ids, comma-separated, instead of text\n"
     "  --max-tokens N     tokens to generate at most (256)\n"
     "  --temperature T    sampling temperature; 0 picks the most likely token (0.6)\n"
     "  --top-p P          keep the smallest set of tokens whose probabilities reach P (1)\n"
     "  --seed N           fixed sampling seed: the same input gives the same tokens\n"},
    {"bench", benchCommand, "measure load, prompt and generation speed",
     "usage: tobrin-llm bench --model DIR [options]\n"
     "Measures a model's load, prompt processing and generation speed on random tokens.\n"
     "  --model DIR          model folder in the Hub's MLX layout\n"
     "  --prompt-tokens N    prompt length (128)\n"
     "  --gen-tokens N       tokens to generate (64)\n"
     "  --threads N          worker threads; 0 uses every core (0)\n"},
    {"tokenize", tokenizeCommand, "print the token ids of a text",
     "usage: tobrin-llm tokenize --model DIR --text TEXT\n"
     "Prints the token ids of TEXT, comma-separated, with the tokenizer's special-token rules.\n"
     "  --model DIR    model folder holding tokenizer.json\n"
     "  --text TEXT    the text to encode\n"},
    {"template", templateCommand, "print the chat template's prompt for a user message",
     "usage: tobrin-llm template --model DIR --user TEXT\n"
     "Prints the prompt that the model's chat template makes of one user message.\n"
     "  --model DIR    model folder holding the chat template\n"
     "  --user TEXT    the user message\n"},
};

// Applied to the first argument only, where a bare "help" cannot be mistaken for an option's
// value.
bool asksForHelp(std::string_view arg) {
    return arg == "--help" || arg == "-h" || arg == "help";
}

void printOverview(std::FILE* out) {
    std::fputs("usage: tobrin-llm COMMAND --model DIR [options]\n"
               "The on-device LLM runtime from the command line.\n\ncommands:\n",
               out);
    // The name is printed with an explicit length because a string_view promises no terminating
    // zero. Names are padded to ten columns, so a longer one would push its summary out of line.
    for (const Command& command : kCommands)
        std::fprintf(out, "  %-10.*s %s\n", int(command.name.size()), command.name.data(), command.summary);
    std::fputs("\ntobrin-llm COMMAND --help shows the command's options.\n", out);
}

} // namespace

int main(int argc, char** argv) {
    // The count is tested first, so that argv[1] is read only when it exists. Help that was asked
    // for goes to standard output with status 0; a missing command gets the same text on standard
    // error with status 2.
    if (argc < 2 || asksForHelp(argv[1])) {
        printOverview(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string_view name = argv[1];
    // Empty when nothing follows the command's name.
    const std::vector<std::string> args(argv + 2, argv + argc);
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [name](const Command& c) { return c.name == name; });
    if (command == std::end(kCommands)) {
        std::fprintf(stderr, "tobrin-llm: unknown command \"%s\"\n\n", argv[1]);
        printOverview(stderr);
        return 2;
    }
    // Looked for before the command runs, so help needs no --model. It counts anywhere, even in
    // the place of a value, but a bare "help" does not: "--prompt help" remains a prompt.
    if (std::any_of(args.begin(), args.end(), [](const std::string& arg) { return arg == "--help" || arg == "-h"; })) {
        std::fputs(command->help, stdout);
        return 0;
    }
    try {
        return command->run(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tobrin-llm: %s\n", e.what());
        return 1;
    }
}
