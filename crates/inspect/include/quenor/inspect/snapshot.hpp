#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quenor/inspect/item.hpp"
#include "quenor/json/json.hpp"
#include "quenor/rt/io_error.hpp"

namespace quenor::inspect {

inline constexpr std::string_view FORMAT_ID = "quenor-inspect/1";

// The snapshot file's record, fields in file order.
struct Snapshot {
    std::string format;
    std::uint64_t taken_unix = 0;
    std::map<std::string, std::vector<Item>> categories;
    std::map<std::string, std::string> errors;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Why a snapshot file could not be loaded: the file could not be read, or it is not a snapshot.
class SnapshotError {
  public:
    SnapshotError(rt::IoError error) : error_(error) {}
    SnapshotError(json::Error error) : error_(std::move(error)) {}

    const std::variant<rt::IoError, json::Error>& error() const noexcept { return error_; }
    // The input/output layer's text, or the reader's with its position.
    std::string text() const;

  private:
    std::variant<rt::IoError, json::Error> error_;
};

// The file's text: pretty JSON, without a line feed after the closing brace.
std::string snapshot_text(const Snapshot& snapshot);

// A snapshot from a file's text (an object of the four fields, or an array of them in order).
tl::expected<Snapshot, json::Error> read_snapshot(std::string_view text);

// Writes the text to `path` as it is made, replacing any file there only once the new one is
// complete (rt::replace_file_with): a failed save leaves an earlier file as it was.
tl::expected<void, rt::IoError> save_snapshot(const Snapshot& snapshot, std::string_view path);

tl::expected<Snapshot, SnapshotError> load_snapshot(std::string_view path);

// The JSON form of an item, {"key":...,"attrs":{...}}: compact, appended to `out`, or in the
// writer's layout.
void write_item_json(std::string& out, const Item& item);
void write_item_json(json::Writer& writer, const Item& item);

} // namespace quenor::inspect
