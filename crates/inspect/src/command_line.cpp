#include "quenor/inspect/cli.hpp"

namespace quenor::inspect {

namespace {

bool is_blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

} // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
    std::vector<std::u16string> words;
    std::size_t at = 0;
    if (line.empty()) {
        return words;
    }

    // The program: quotes group, backslashes are path separators.
    std::u16string program;
    bool quoted = false;
    for (; at < line.size() && (quoted || !is_blank(line[at])); ++at) {
        if (line[at] == u'"') {
            quoted = !quoted;
        } else {
            program += line[at];
        }
    }
    words.push_back(std::move(program));

    std::u16string word;
    bool in_word = false;
    quoted = false;
    while (at < line.size()) {
        char16_t c = line[at];
        if (is_blank(c) && !quoted) {
            if (in_word) {
                words.push_back(std::move(word));
                word.clear();
                in_word = false;
            }
            ++at;
            continue;
        }
        in_word = true;
        if (c == u'\\') {
            std::size_t run = 0;
            while (at < line.size() && line[at] == u'\\') {
                ++run;
                ++at;
            }
            if (at < line.size() && line[at] == u'"') {
                // 2n backslashes and a quote: n backslashes, the quote delimits; 2n+1: a literal quote.
                word.append(run / 2, u'\\');
                if (run % 2 == 1) {
                    word += u'"';
                    ++at;
                }
            } else {
                word.append(run, u'\\');
            }
            continue;
        }
        if (c == u'"') {
            if (quoted && at + 1 < line.size() && line[at + 1] == u'"') {
                // "" inside quotes is a literal quote.
                word += u'"';
                at += 2;
                continue;
            }
            quoted = !quoted;
            ++at;
            continue;
        }
        word += c;
        ++at;
    }
    if (in_word) {
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace quenor::inspect
