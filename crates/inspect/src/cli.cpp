#include "quenor/inspect/cli.hpp"

#include <algorithm>
#include <sstream>

#include <CLI/CLI.hpp>

#include <quenor/rt/fatal.hpp>
#include <quenor/rt/text.hpp>
#include <quenor/rt/wtf8.hpp>

namespace quenor::inspect {

namespace {

constexpr std::string_view ABOUT = "Inspección del sistema de Quenor";
constexpr std::string_view HELP_FLAG = "-h,--help";
constexpr std::string_view HELP_FLAG_TEXT = "Print help";
constexpr std::string_view VERSION_FLAG = "-V,--version";
constexpr std::string_view VERSION_FLAG_TEXT = "Print version";

constexpr std::string_view SNAPSHOT = "snapshot";
constexpr std::string_view SNAPSHOT_ABOUT = "Toma una instantánea (procesos, servicios, drivers, inicio "
                                            "automático, tareas, conexiones) y la guarda en JSON";
constexpr std::string_view OUT_OPTION = "--out";
constexpr std::string_view OUT_VALUE = "OUT";
constexpr std::string_view OUT_TEXT = "Archivo de salida";

constexpr std::string_view DIFF = "diff";
constexpr std::string_view DIFF_ABOUT =
    "Compara dos instantáneas y muestra lo que apareció, desapareció o cambió";
constexpr std::string_view OLD_ARG = "OLD";
constexpr std::string_view OLD_TEXT = "Instantánea anterior";
constexpr std::string_view NEW_ARG = "NEW";
constexpr std::string_view NEW_TEXT = "Instantánea nueva";
constexpr std::string_view JSON_FLAG = "--json";
// The flag's name as the parser reports a value given to it.
constexpr const char* JSON_NAME = "json";
constexpr std::string_view JSON_TEXT = "Salida en JSON";

constexpr std::string_view HELP = "help";
constexpr std::string_view HELP_ABOUT = "Print this message or the help of the given subcommand(s)";
constexpr std::string_view HELP_ARG = "SUBCOMMAND";

// The parser's own English texts.
constexpr std::string_view MISSING_VALUE = "a value is required for '{}' but none was supplied";
constexpr std::string_view UNKNOWN_SUBCOMMAND = "The subcommand was not found: {}";
constexpr std::string_view HELP_HINT = "Run with --help for more information.\n";

constexpr int STATUS_OK = 0;
constexpr int STATUS_USAGE = 2;

std::string str(std::string_view text) {
    return std::string(text);
}

const CLI::Formatter& formatter(const CLI::App& app) {
    const auto* standard = dynamic_cast<const CLI::Formatter*>(app.get_formatter().get());
    if (standard == nullptr) {
        rt::fatal("command line without its formatter");
    }
    return *standard;
}

// The message, the usage line of the command concerned and the hint, on standard error.
CliExit usage_error(const CLI::App& app, const CLI::App& concerned, std::string_view message) {
    std::string name = app.get_name();
    if (&concerned != &app) {
        name += ' ';
        name += concerned.get_name();
    }
    std::string text(message);
    text += '\n';
    text += formatter(app).make_usage(&concerned, name);
    text += HELP_HINT;
    return CliExit{STATUS_USAGE, rt::StdStream::Err, std::move(text)};
}

CliExit help_of(const CLI::App& app, const CLI::App& shown, rt::StdStream stream, int status) {
    std::string name = app.get_name();
    if (&shown != &app) {
        name += ' ';
        name += shown.get_name();
    }
    return CliExit{status, stream, formatter(app).make_help(&shown, name, CLI::AppFormatMode::Normal)};
}

const CLI::App& selected(const CLI::App& app) {
    auto chosen = app.get_subcommands();
    return chosen.empty() ? app : *chosen.front();
}

std::string single_value(const CLI::App& command, std::string_view name) {
    const auto& results = command.get_option(str(name))->results();
    return results.empty() ? std::string() : results.front();
}

// The words after the subcommand's name, or none when the name is not there.
std::span<const std::string> words_after(std::span<const std::string> words, std::string_view command) {
    if (words.empty()) {
        return {};
    }
    auto at = std::find(words.begin() + 1, words.end(), command);
    return at == words.end() ? std::span<const std::string>()
                             : std::span<const std::string>(at + 1, words.end());
}

// The parser lets a flag take "--json=true"; the flag takes no value at all. Before "diff"
// only options that end the parse can stand, and before "--" every "--json=" word is the flag.
bool json_given_a_value(std::span<const std::string> words) {
    std::span<const std::string> args = words_after(words, DIFF);
    for (auto at = args.begin(); at != args.end() && *at != "--"; ++at) {
        if (at->starts_with(str(JSON_FLAG) + "=")) {
            return true;
        }
    }
    return false;
}

// "--out=" is an empty value, which the parser would take as no value at all. A word right
// after "--out" is that option's value, whatever it looks like.
bool out_given_empty(std::span<const std::string> words) {
    std::span<const std::string> args = words_after(words, SNAPSHOT);
    for (auto at = args.begin(); at != args.end() && *at != "--"; ++at) {
        if (*at == OUT_OPTION) {
            if (++at == args.end()) {
                break;
            }
        } else if (*at == str(OUT_OPTION) + "=") {
            return true;
        }
    }
    return false;
}

CliExit empty_out(const CLI::App& app, const CLI::App& command) {
    return usage_error(app, command,
                       rt::fill_text(MISSING_VALUE, {str(OUT_OPTION) + " <" + str(OUT_VALUE) + ">"}));
}

tl::expected<Cli, CliExit> matched(const CLI::App& app, std::span<const std::string> words) {
    const CLI::App& command = selected(app);
    if (command.get_name() == SNAPSHOT) {
        SnapshotCommand snapshot{single_value(command, OUT_OPTION)};
        if (snapshot.out.empty() || out_given_empty(words)) {
            return tl::unexpected(empty_out(app, command));
        }
        return snapshot;
    }
    if (command.get_name() == DIFF) {
        if (json_given_a_value(words)) {
            return tl::unexpected(
                usage_error(app, command, CLI::ArgumentMismatch::FlagOverride(JSON_NAME).what()));
        }
        DiffCommand diff{single_value(command, OLD_ARG), single_value(command, NEW_ARG),
                         command.get_option(str(JSON_FLAG))->count() > 0};
        for (auto [value, name] : {std::pair{&diff.old_path, OLD_ARG}, std::pair{&diff.new_path, NEW_ARG}}) {
            if (value->empty()) {
                return tl::unexpected(
                    usage_error(app, command, rt::fill_text(MISSING_VALUE, {"<" + str(name) + ">"})));
            }
        }
        return diff;
    }
    // help, with the names of the subcommands to show.
    const CLI::App* shown = &app;
    for (const std::string& name : command.get_option(str(HELP_ARG))->results()) {
        const CLI::App* next = nullptr;
        for (const CLI::App* sub : shown->get_subcommands({})) {
            if (sub->get_name() == name) {
                next = sub;
            }
        }
        if (next == nullptr) {
            return tl::unexpected(usage_error(app, command, rt::fill_text(UNKNOWN_SUBCOMMAND, {name})));
        }
        shown = next;
    }
    return tl::unexpected(help_of(app, *shown, rt::StdStream::Out, STATUS_OK));
}

} // namespace

std::unique_ptr<CLI::App> cli_command() {
    auto app = std::make_unique<CLI::App>(str(ABOUT), str(COMMAND_NAME));
    // Subcommands copy the help flag when they are made, so it comes first.
    app->set_help_flag(str(HELP_FLAG), str(HELP_FLAG_TEXT));
    app->set_version_flag(str(VERSION_FLAG), str(COMMAND_NAME) + " " + str(VERSION), str(VERSION_FLAG_TEXT));
    app->require_subcommand(1);
    // Only the names of the table are options: a word that begins with "/" is a path, in Windows
    // builds too. Subcommands copy the setting when they are made.
    app->allow_windows_style_options(false);

    CLI::App* snapshot = app->add_subcommand(str(SNAPSHOT), str(SNAPSHOT_ABOUT));
    snapshot->add_option(str(OUT_OPTION))->description(str(OUT_TEXT))->type_name(str(OUT_VALUE))->required();

    CLI::App* diff = app->add_subcommand(str(DIFF), str(DIFF_ABOUT));
    diff->add_option(str(OLD_ARG))->description(str(OLD_TEXT))->type_name("")->required();
    diff->add_option(str(NEW_ARG))->description(str(NEW_TEXT))->type_name("")->required();
    diff->add_flag(str(JSON_FLAG))->description(str(JSON_TEXT))->disable_flag_override();

    CLI::App* help = app->add_subcommand(str(HELP), str(HELP_ABOUT));
    help->add_option(str(HELP_ARG))
        ->type_name("")
        ->expected(0, CLI::detail::expected_max_vector_size)
        ->allow_extra_args();
    return app;
}

std::string program_name(std::string_view first_word) {
    std::size_t start = first_word.find_last_of("\\/");
    std::string_view name = start == std::string_view::npos ? first_word : first_word.substr(start + 1);
    if (start == std::string_view::npos && name.size() >= 2 && name[1] == ':') {
        name.remove_prefix(2); // a drive-relative path such as C:tool.exe
    }
    return name.empty() ? str(COMMAND_NAME) : rt::wtf8_lossy(name);
}

tl::expected<Cli, CliExit> parse_cli(std::span<const std::string> words) {
    std::unique_ptr<CLI::App> app = cli_command();
    app->name(program_name(words.empty() ? std::string_view() : std::string_view(words.front())));
    if (words.size() <= 1) {
        return tl::unexpected(help_of(*app, *app, rt::StdStream::Err, STATUS_USAGE));
    }
    // The parser takes the words after the program, last first.
    std::vector<std::string> args(words.rbegin(), words.rend() - 1);
    try {
        app->parse(args);
    } catch (const CLI::CallForHelp&) {
        return tl::unexpected(help_of(*app, selected(*app), rt::StdStream::Out, STATUS_OK));
    } catch (const CLI::CallForVersion& version) {
        return tl::unexpected(CliExit{STATUS_OK, rt::StdStream::Out, version.what() + std::string("\n")});
    } catch (const CLI::ParseError& error) {
        const CLI::App& command = selected(*app);
        if (command.get_name() == SNAPSHOT && out_given_empty(words)) {
            return tl::unexpected(empty_out(*app, command));
        }
        return tl::unexpected(usage_error(*app, command, error.what()));
    }
    return matched(*app, words);
}

} // namespace quenor::inspect
