#include "quenor/rt/files.hpp"

#include <atomic>
#include <thread>

#include "files_platform.hpp"

namespace quenor::rt {

namespace detail {

std::string replacement_path(std::string_view path, std::uint64_t process_id) {
    static std::atomic<unsigned> serial{0};
#ifdef _WIN32
    std::size_t folder = path.find_last_of("\\/");
    if (folder == std::string_view::npos && path.size() >= 2 && path[1] == ':') {
        folder = 1; // a drive-relative path such as C:snap.json
    }
#else
    std::size_t folder = path.rfind('/');
#endif
    std::string temp(path.substr(0, folder == std::string_view::npos ? 0 : folder + 1));
    temp += ".quenor-";
    temp += std::to_string(process_id);
    temp += '-';
    temp += std::to_string(serial.fetch_add(1));
    temp += ".tmp";
    return temp;
}

} // namespace detail

namespace {

// A new file beside `path` under a name that no other file has; `temp` gets that name.
tl::expected<detail::NewFile, IoError> create_replacement(std::string_view path, bool replacing,
                                                          std::string& temp) {
    for (int attempt = 1;; ++attempt) {
        temp = detail::replacement_path(path, detail::process_id());
        auto file = detail::NewFile::create(temp, replacing);
        if (file || !detail::NewFile::name_taken(file.error()) || attempt == detail::REPLACEMENT_ATTEMPTS) {
            return file;
        }
    }
}

tl::expected<void, IoError> move_into_place(const std::string& temp, const std::string& target) {
    for (int attempt = 1;; ++attempt) {
        auto moved = detail::move_over(temp, target);
        if (moved || attempt == detail::MOVE_ATTEMPTS || !detail::move_may_pass(moved.error())) {
            return moved;
        }
        std::this_thread::sleep_for(detail::MOVE_RETRY_PAUSE);
    }
}

} // namespace

tl::expected<void, IoError> replace_file_with(std::string_view path, const FileContent& fill) {
    const std::string target(path);
    auto there = detail::look_at(target, fill);
    if (!there) {
        return tl::unexpected(there.error());
    }
    if (*there == detail::Target::Written) {
        return {};
    }

    std::string temp;
    const bool replacing = *there == detail::Target::File;
    auto file = create_replacement(target, replacing, temp);
    if (!file) {
        return tl::unexpected(file.error());
    }
    // Nobody may gain access to the data by the replacement: the new file, which nobody else can
    // open yet, is protected as the old one is before a byte of the data is in it.
    tl::expected<void, IoError> done =
        replacing ? file->take_protection_of(target) : tl::expected<void, IoError>{};
    if (done) {
        done = fill(*file);
    }
    if (done) {
        done = file->flush();
    }
    if (auto closed = file->close(); !closed && done) {
        done = closed;
    }
    // One move: `path` holds either the old file or the whole new one.
    if (done) {
        done = move_into_place(temp, target);
    }
    if (!done) {
        detail::remove_file(temp);
    }
    return done;
}

tl::expected<void, IoError> replace_file(std::string_view path, std::string_view data) {
    return replace_file_with(path, [data](ByteWriter& writer) {
        return write_all(writer, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    });
}

} // namespace quenor::rt
