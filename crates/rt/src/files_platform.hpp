#pragma once

// The steps of replace_file_with (files.cpp) that each platform does its own way. Every failure
// is the system's error.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "quenor/rt/files.hpp"
#include "quenor/rt/io_error.hpp"
#include "quenor/rt/stream.hpp"

namespace quenor::rt::detail {

// Names that a replacement tries for its new file before it gives up; a name is taken when a file
// of that name is there already (one left behind by a run that was ended).
inline constexpr int REPLACEMENT_ATTEMPTS = 8;

// How often, and how far apart, the move into place is tried while another program holds the
// file open (a scanner looking at the fresh file): about a second in all.
inline constexpr int MOVE_ATTEMPTS = 20;
inline constexpr std::chrono::milliseconds MOVE_RETRY_PAUSE{50};

// A path in the folder of `path` for the new file that replaces it, under a name of this process
// that no earlier call gave.
std::string replacement_path(std::string_view path, std::uint64_t process_id);

std::uint64_t process_id() noexcept;

enum class Target : std::uint8_t {
    Absent,  // nothing there yet: the new file is moved into place
    File,    // a file on disk: the new file takes its protection, then replaces it
    Written, // something else (a device, a pipe), which has been written straight, as write_file does
};

// What is at `path`. Anything that is not a file on disk is written by `fill` at once, and the
// outcome of that write is returned. A path that a plain write would refuse (a read-only file, a
// directory, a missing folder) gives the error that the plain write gives.
tl::expected<Target, IoError> look_at(const std::string& path, const FileContent& fill);

// A file of our own, new, open for writing; closed when dropped.
class NewFile final : public ByteWriter {
  public:
#ifdef _WIN32
    using Native = void*; // HANDLE
#else
    using Native = int;
#endif

    // Creates `path`, which must not exist yet. `replacing` says that it will take the protection
    // of a file that is there: until then nobody else can open it (on Windows nobody at all,
    // elsewhere nobody but its owner), so that no handle to its data is had under the protection
    // that a new file gets by default.
    static tl::expected<NewFile, IoError> create(const std::string& path, bool replacing);
    // Whether `error`, from create, says that a file of that name is there already.
    static bool name_taken(const IoError& error) noexcept;

    NewFile(NewFile&& other) noexcept : native_(std::exchange(other.native_, NONE)) {}
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    tl::expected<std::size_t, IoError> write(std::span<const std::uint8_t> data) override;
    // Gives this file what protects the file at `old_path`: who may do what with it, its owner
    // and group where we may set them, and (on Windows) its attributes.
    tl::expected<void, IoError> take_protection_of(const std::string& old_path);
    // Puts what was written on disk.
    tl::expected<void, IoError> flush() override;
    // Closes it now, reporting what the close reports.
    tl::expected<void, IoError> close();

  private:
#ifdef _WIN32
    static constexpr Native NONE = nullptr;
#else
    static constexpr Native NONE = -1;
#endif
    explicit NewFile(Native native) noexcept : native_(native) {}

    Native native_;
};

// Moves the file `from` over `to` in one step, and waits until the move is on disk.
tl::expected<void, IoError> move_over(const std::string& from, const std::string& to);

// Whether a failed move may pass when tried again shortly: another program has one of the two
// files open.
bool move_may_pass(const IoError& error) noexcept;

// Removes a file of ours; what is left cannot be helped.
void remove_file(const std::string& path) noexcept;

} // namespace quenor::rt::detail
