#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>

#include "files_platform.hpp"
#include "posix/fd_io.hpp"
#include "quenor/rt/files.hpp"

namespace quenor::rt {

namespace {

class Fd {
  public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const noexcept { return fd_; }

  private:
    int fd_;
};

tl::unexpected<IoError> last_error() {
    return tl::unexpected(IoError::os(static_cast<std::uint32_t>(errno)));
}

// Creates or truncates the file and lets `fill` write it.
tl::expected<void, IoError> write_straight(const std::string& path, const FileContent& fill) {
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        return last_error();
    }
    detail::FdWriter writer(file.get());
    return fill(writer);
}

} // namespace

tl::expected<std::string, IoError> read_file(std::string_view path) {
    Fd file(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return last_error();
    }
    std::string data;
    // The size is only a hint: the file may grow or shrink while it is read.
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        data.reserve(static_cast<std::size_t>(info.st_size));
    }
    detail::FdReader reader(file.get());
    if (auto done = read_to_end(reader, data); !done) {
        return tl::unexpected(done.error());
    }
    return data;
}

tl::expected<void, IoError> write_file(std::string_view path, std::string_view data) {
    return write_straight(std::string(path),
                          [data](ByteWriter& writer) { return write_all(writer, detail::as_bytes(data)); });
}

namespace detail {

std::uint64_t process_id() noexcept {
    return static_cast<std::uint64_t>(::getpid());
}

tl::expected<Target, IoError> look_at(const std::string& path, const FileContent& fill) {
    // Only a regular file, or nothing yet, is replaced; anything else (a device, a pipe, a
    // directory, a path that cannot be looked at) is written as write_file writes it. A file that
    // could not be written is refused with the error a plain write would give.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return Target::Absent;
        }
    } else if (S_ISREG(info.st_mode)) {
        if (Fd there(::open(path.c_str(), O_WRONLY | O_CLOEXEC)); there.get() < 0) {
            return last_error();
        }
        return Target::File;
    }
    if (auto written = write_straight(path, fill); !written) {
        return tl::unexpected(written.error());
    }
    return Target::Written;
}

tl::expected<NewFile, IoError> NewFile::create(const std::string& path, bool replacing) {
    // A file's mode is checked when it is opened: a file that takes another's mode starts as its
    // owner's alone.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
    if (fd < 0) {
        return last_error();
    }
    return NewFile(fd);
}

bool NewFile::name_taken(const IoError& error) noexcept {
    return error.os_code() == static_cast<std::uint32_t>(EEXIST);
}

NewFile::~NewFile() {
    if (native_ != NONE) {
        ::close(native_);
    }
}

tl::expected<std::size_t, IoError> NewFile::write(std::span<const std::uint8_t> data) {
    return FdWriter(native_).write(data);
}

tl::expected<void, IoError> NewFile::take_protection_of(const std::string& old_path) {
    struct stat old {};
    if (::stat(old_path.c_str(), &old) != 0) {
        return last_error();
    }
    // The owner and group where we may set them: only a privileged user may give a file away,
    // and a group can be given only by one of its members.
    if (::fchown(native_, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM) {
            return last_error();
        }
        if (::fchown(native_, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) {
            return last_error();
        }
    }
    struct stat now {};
    if (::fstat(native_, &now) != 0) {
        return last_error();
    }
    // The permission bits; set-id bits are not carried over to new content. Where the group
    // could not be kept, its bits would let another group in, so they are dropped.
    mode_t mode = old.st_mode & 0777;
    if (now.st_gid != old.st_gid) {
        mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    if (::fchmod(native_, mode) != 0) {
        return last_error();
    }
    return {};
}

tl::expected<void, IoError> NewFile::flush() {
    if (::fsync(native_) != 0) {
        return last_error();
    }
    return {};
}

tl::expected<void, IoError> NewFile::close() {
    if (::close(std::exchange(native_, NONE)) != 0) {
        return last_error();
    }
    return {};
}

tl::expected<void, IoError> move_over(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return last_error();
    }
    // The rename is on disk once its folder is. The file is in place by now, whatever this
    // reports, so a folder that cannot be flushed (some file systems refuse) is no failure.
    std::size_t slash = to.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    if (Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0) {
        (void)::fsync(dir.get());
    }
    return {};
}

bool move_may_pass(const IoError&) noexcept {
    return false;
}

void remove_file(const std::string& path) noexcept {
    ::unlink(path.c_str());
}

} // namespace detail

} // namespace quenor::rt
