#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "quenor/inspect/diff.hpp"

namespace quenor::inspect {

// Receives each report line, line feed included, as soon as it is complete.
using LineSink = std::function<void(std::string_view)>;

// The text report's count of changes: a signed 32-bit counter whose overflow is the fatal end.
class ChangeCounter {
  public:
    explicit ChangeCounter(std::int32_t start = 0) noexcept : count_(start) {}
    void add_one() noexcept;
    std::int32_t value() const noexcept { return count_; }

  private:
    std::int32_t count_;
};

// One line per change and per changed field, then "{} cambio(s)". Names, keys and values are
// shown text (json::write_shown_text): nothing from a snapshot can break or rewrite a line.
void write_text_report(const DiffResult& result, const LineSink& sink);
void write_text_report(const DiffResult& result, const LineSink& sink, ChangeCounter& counter);

// The whole result as one line of compact JSON, without its line feed.
std::string json_report(const DiffResult& result);

// The reports on standard output; a failed write is the fatal end.
void write_text_report(const DiffResult& result);
void write_json_report(const DiffResult& result);

} // namespace quenor::inspect
