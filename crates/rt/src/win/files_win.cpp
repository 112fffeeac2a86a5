#include <windows.h>

#include <aclapi.h>

#include <memory>

#include "files_platform.hpp"
#include "quenor/rt/files.hpp"
#include "quenor/rt/win/handle.hpp"
#include "quenor/rt/wtf8.hpp"
#include "win/handle_io.hpp"

namespace quenor::rt {

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

UniqueHandle open_file(std::string_view path, DWORD access, DWORD disposition, DWORD share = SHARE_ALL) {
    std::u16string wide = utf16_from_wtf8(path);
    return UniqueHandle(CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), access, share, nullptr,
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

namespace detail {

std::uint64_t process_id() noexcept {
    return GetCurrentProcessId();
}

tl::expected<Target, IoError> look_at(const std::string& path, const FileContent& fill) {
    // Opening what is there for writing tells a file on disk from a device or a pipe, and refuses
    // at once, with the error a plain write would give, what could not be written either: a
    // read-only file, a directory, a missing folder.
    UniqueHandle there = open_file(path, GENERIC_WRITE, OPEN_EXISTING);
    if (!there) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return Target::Absent;
        }
        return last_error();
    }
    if (GetFileType(there.get()) == FILE_TYPE_DISK) {
        return Target::File;
    }
    // A pipe may take one client only: this handle is the one to write.
    HandleWriter writer(there.get());
    if (auto written = fill(writer); !written) {
        return tl::unexpected(written.error());
    }
    return Target::Written;
}

tl::expected<NewFile, IoError> NewFile::create(const std::string& path, bool replacing) {
    // The creator of a file gets the access it asks for, whatever the file's security says, so
    // the rights to give it the old file's security can be had here and kept. Shared with nobody
    // while it is open, it cannot be opened under the folder's default security meanwhile.
    UniqueHandle file =
        open_file(path, GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, CREATE_NEW, replacing ? 0 : SHARE_ALL);
    if (!file) {
        return last_error();
    }
    return NewFile(file.release());
}

bool NewFile::name_taken(const IoError& error) noexcept {
    return error.os_code() == ERROR_FILE_EXISTS;
}

NewFile::~NewFile() {
    UniqueHandle owned(native_); // closed here when still open
}

tl::expected<std::size_t, IoError> NewFile::write(std::span<const std::uint8_t> data) {
    return write_handle(native_, data);
}

namespace {

// What a fresh file would not have unless it is given: the old file's look in folder listings.
// Read-only would refuse the write (and is refused before it); the archive flag is set, as any
// write sets it.
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY;

// The answer when the caller may not make that owner or group the file's.
bool owner_refused(DWORD code) noexcept {
    return code == ERROR_INVALID_OWNER || code == ERROR_INVALID_PRIMARY_GROUP ||
           code == ERROR_PRIVILEGE_NOT_HELD;
}

struct LocalFreer {
    void operator()(void* p) const noexcept { LocalFree(p); }
};

} // namespace

tl::expected<void, IoError> NewFile::take_protection_of(const std::string& old_path) {
    UniqueHandle old = open_file(old_path, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (!old) {
        return last_error();
    }
    DWORD volume_flags = 0;
    if (!GetVolumeInformationByHandleW(old.get(), nullptr, 0, nullptr, nullptr, &volume_flags, nullptr, 0)) {
        return last_error();
    }
    // A volume without security (FAT) has none to keep.
    if (volume_flags & FILE_PERSISTENT_ACLS) {
        const SECURITY_INFORMATION owner_group = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
        PSECURITY_DESCRIPTOR raw = nullptr;
        DWORD code = GetSecurityInfo(old.get(), SE_FILE_OBJECT, owner_group | DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, nullptr, nullptr, &raw);
        if (code != ERROR_SUCCESS) {
            return tl::unexpected(IoError::os(code));
        }
        std::unique_ptr<void, LocalFreer> descriptor(raw);
        // The old file's descriptor is set on the new file as it is, with the entries it had from
        // its folder and whether it takes any: the folder is the same one. (SetSecurityInfo would
        // work those out again, and Wine's reports success on a file without applying anything.)
        // Another user's file becomes ours where we may not give it away; the access list, which
        // decides who may read it, is kept all the same.
        if (!SetKernelObjectSecurity(native_, owner_group | DACL_SECURITY_INFORMATION, raw) &&
            !(owner_refused(GetLastError()) &&
              SetKernelObjectSecurity(native_, DACL_SECURITY_INFORMATION, raw))) {
            return last_error();
        }
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(old.get(), &info)) {
        return last_error();
    }
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (info.dwFileAttributes & KEPT_ATTRIBUTES) | FILE_ATTRIBUTE_ARCHIVE;
    if (!SetFileInformationByHandle(native_, FileBasicInfo, &basic, sizeof basic)) {
        return last_error();
    }
    return {};
}

tl::expected<void, IoError> NewFile::flush() {
    if (!FlushFileBuffers(native_)) {
        return last_error();
    }
    return {};
}

tl::expected<void, IoError> NewFile::close() {
    if (!CloseHandle(std::exchange(native_, NONE))) {
        return last_error();
    }
    return {};
}

tl::expected<void, IoError> move_over(const std::string& from, const std::string& to) {
    std::u16string source = utf16_from_wtf8(from);
    std::u16string target = utf16_from_wtf8(to);
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(source.c_str()), reinterpret_cast<LPCWSTR>(target.c_str()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
    return {};
}

bool move_may_pass(const IoError& error) noexcept {
    return error.os_code() == ERROR_SHARING_VIOLATION || error.os_code() == ERROR_ACCESS_DENIED;
}

void remove_file(const std::string& path) noexcept {
    std::u16string wide = utf16_from_wtf8(path);
    DeleteFileW(reinterpret_cast<LPCWSTR>(wide.c_str()));
}

} // namespace detail

} // namespace quenor::rt
