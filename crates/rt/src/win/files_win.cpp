#include <windows.h>

#include "quenor/rt/files.hpp"
#include "quenor/rt/win/handle.hpp"
#include "quenor/rt/wtf8.hpp"
#include "replacement.hpp"
#include "win/handle_io.hpp"

namespace quenor::rt {

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

UniqueHandle open_file(std::string_view path, DWORD access, DWORD disposition) {
    std::u16string wide = utf16_from_wtf8(path);
    return UniqueHandle(CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), access, SHARE_ALL, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

tl::unexpected<IoError> last_error() {
    return tl::unexpected(IoError::os(GetLastError()));
}

} // namespace

tl::expected<std::string, IoError> read_file(std::string_view path) {
    UniqueHandle file = open_file(path, GENERIC_READ, OPEN_EXISTING);
    if (!file) {
        return last_error();
    }
    std::string data;
    // The size is only a hint: the file may grow or shrink while it is read.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 && size.QuadPart < (LONGLONG{1} << 31)) {
        data.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    detail::HandleReader reader(file.get());
    if (auto done = read_to_end(reader, data); !done) {
        return tl::unexpected(done.error());
    }
    return data;
}

tl::expected<void, IoError> write_file(std::string_view path, std::string_view data) {
    UniqueHandle file = open_file(path, GENERIC_WRITE, CREATE_ALWAYS);
    if (!file) {
        return last_error();
    }
    detail::HandleWriter writer(file.get());
    return write_all(writer, detail::as_bytes(data));
}

tl::expected<void, IoError> replace_file_with(std::string_view path, const FileContent& fill) {
    // Opening what is there for writing tells a file on disk from a device or a pipe, and refuses
    // at once, with the error a plain write would give, what could not be written either: a
    // read-only file, a directory, a missing folder.
    if (UniqueHandle there = open_file(path, GENERIC_WRITE, OPEN_EXISTING)) {
        if (GetFileType(there.get()) != FILE_TYPE_DISK) {
            detail::HandleWriter writer(there.get());
            return fill(writer);
        }
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return last_error();
    }

    std::u16string temp;
    UniqueHandle file;
    for (int attempt = 1; !file; ++attempt) {
        std::string name = detail::replacement_path(path, GetCurrentProcessId());
        file = open_file(name, GENERIC_WRITE, CREATE_NEW);
        if (!file && (GetLastError() != ERROR_FILE_EXISTS || attempt == detail::REPLACEMENT_ATTEMPTS)) {
            return last_error();
        }
        temp = utf16_from_wtf8(name);
    }
    auto* temp_name = reinterpret_cast<LPCWSTR>(temp.c_str());
    detail::HandleWriter writer(file.get());
    tl::expected<void, IoError> done = fill(writer);
    if (done && !FlushFileBuffers(file.get())) {
        done = last_error();
    }
    if (!file.close() && done) {
        done = last_error();
    }
    // One rename: `path` holds either the old file or the whole new one. It waits until the
    // rename is on disk.
    std::u16string target = utf16_from_wtf8(path);
    if (done && !MoveFileExW(temp_name, reinterpret_cast<LPCWSTR>(target.c_str()),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        done = last_error();
    }
    if (!done) {
        DeleteFileW(temp_name);
    }
    return done;
}

} // namespace quenor::rt
