#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenor::rt {

enum class IoErrorKind : std::uint8_t {
    Interrupted,
    UnexpectedEof,
    WriteZero,
    BrokenPipe,
    InvalidInput,
    Other,
};

// Fixed texts of the input/output layer.
inline constexpr std::string_view UNEXPECTED_EOF_TEXT = "unexpected end of file";
inline constexpr std::string_view FILL_WHOLE_BUFFER_TEXT = "failed to fill whole buffer";
inline constexpr std::string_view WRITE_WHOLE_BUFFER_TEXT = "failed to write whole buffer";

// An input/output failure: an operating-system error code, or a kind with an optional fixed
// message. The text is rendered only where it is shown.
class IoError {
  public:
    // An operating-system error (GetLastError on Windows, errno elsewhere).
    static IoError os(std::uint32_t code) noexcept;
    // The kind alone; its text is the kind's own description.
    static IoError of_kind(IoErrorKind kind) noexcept { return IoError(kind, std::nullopt, {}); }
    // A kind with a fixed message; `message` must outlive the error (a constant).
    static IoError with_message(IoErrorKind kind, std::string_view message) noexcept {
        return IoError(kind, std::nullopt, message);
    }

    IoErrorKind kind() const noexcept { return kind_; }
    std::optional<std::uint32_t> os_code() const noexcept { return code_; }

    // "<system message> (os error N)", the fixed message, or the kind's description.
    std::string text() const;

  private:
    IoError(IoErrorKind kind, std::optional<std::uint32_t> code, std::string_view message) noexcept
        : kind_(kind), code_(code), message_(message) {}

    IoErrorKind kind_;
    std::optional<std::uint32_t> code_;
    std::string_view message_;
};

// The kind that an operating-system error code stands for.
IoErrorKind kind_of_os_error(std::uint32_t code) noexcept;

// The system's message for an error code followed by " (os error N)".
std::string os_error_text(std::uint32_t code);

// The description of a kind ("unexpected end of file" for UnexpectedEof).
std::string_view kind_description(IoErrorKind kind) noexcept;

} // namespace quenor::rt
