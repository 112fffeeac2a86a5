#include <windows.h>

#include "quenor/rt/files.hpp"
#include "quenor/rt/win/handle.hpp"
#include "quenor/rt/wtf8.hpp"
#include "win/handle_io.hpp"

namespace quenor::rt {

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

UniqueHandle open_file(std::string_view path, DWORD access, DWORD disposition) {
    std::u16string wide = utf16_from_wtf8(path);
    return UniqueHandle(CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), access, SHARE_ALL, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

} // namespace

tl::expected<std::string, IoError> read_file(std::string_view path) {
    UniqueHandle file = open_file(path, GENERIC_READ, OPEN_EXISTING);
    if (!file) {
        return tl::unexpected(IoError::os(GetLastError()));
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
        return tl::unexpected(IoError::os(GetLastError()));
    }
    detail::HandleWriter writer(file.get());
    return write_all(writer, detail::as_bytes(data));
}

} // namespace quenor::rt
