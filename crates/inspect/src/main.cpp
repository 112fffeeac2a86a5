#include <exception>
#include <string>

#include <quenor/rt/fatal.hpp>
#include <quenor/rt/stdio.hpp>

#include "quenor/inspect/cli.hpp"
#include "quenor/inspect/commands.hpp"

namespace quenor::inspect {

namespace {

constexpr std::string_view ERROR_LINE_PREFIX = "error: ";
constexpr int STATUS_OK = 0;
constexpr int STATUS_RUN_TIME_ERROR = 1;

template <class Error> int status_of(const tl::expected<void, Error>& outcome) {
    if (outcome) {
        return STATUS_OK;
    }
    std::string line(ERROR_LINE_PREFIX);
    line += outcome.error().text();
    line += '\n';
    rt::print(rt::StdStream::Err, line);
    return STATUS_RUN_TIME_ERROR;
}

int run(const Cli& cli) {
    if (const auto* snapshot = std::get_if<SnapshotCommand>(&cli)) {
        return status_of(run_snapshot(snapshot->out));
    }
    const auto& diff = std::get<DiffCommand>(cli);
    return status_of(run_diff(diff.old_path, diff.new_path, diff.json));
}

} // namespace

int inspect_main(std::span<const std::string> words) {
    try {
        auto cli = parse_cli(words);
        if (!cli) {
            rt::print(cli.error().stream, cli.error().text);
            return cli.error().status;
        }
        return run(*cli);
    } catch (const std::bad_alloc&) {
        rt::fatal("memory exhausted");
    } catch (const std::exception& error) {
        // Only a broken invariant gets here: errors are values.
        std::string diagnostic = "unexpected exception: ";
        diagnostic += error.what();
        rt::fatal(diagnostic);
    }
}

int inspect_main() {
    return inspect_main(command_line_words());
}

} // namespace quenor::inspect
