#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>

#include "posix/fd_io.hpp"
#include "quenor/rt/files.hpp"
#include "replacement.hpp"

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
    // Closes it now; false with errno set when the close reported a failure.
    bool close() noexcept { return ::close(std::exchange(fd_, -1)) == 0; }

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

tl::expected<void, IoError> replace_file_with(std::string_view path, const FileContent& fill) {
    const std::string target(path);
    // Only a regular file, or nothing yet, is replaced; anything else (a device, a pipe, a
    // directory, a path that cannot be looked at) is written as write_file writes it. A file that
    // could not be written is refused with the error a plain write would give.
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return write_straight(target, fill);
        }
    } else if (!S_ISREG(info.st_mode)) {
        return write_straight(target, fill);
    } else if (Fd there(::open(target.c_str(), O_WRONLY | O_CLOEXEC)); there.get() < 0) {
        return last_error();
    }

    std::string temp;
    int fd = -1;
    for (int attempt = 1; fd < 0; ++attempt) {
        temp = detail::replacement_path(path, static_cast<std::uint64_t>(::getpid()));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == detail::REPLACEMENT_ATTEMPTS)) {
            return last_error();
        }
    }
    Fd file(fd);
    detail::FdWriter writer(file.get());
    tl::expected<void, IoError> done = fill(writer);
    if (done && ::fsync(file.get()) != 0) {
        done = last_error();
    }
    if (!file.close() && done) {
        done = last_error();
    }
    if (done && ::rename(temp.c_str(), target.c_str()) != 0) {
        done = last_error();
    }
    if (!done) {
        ::unlink(temp.c_str());
    }
    return done;
}

} // namespace quenor::rt
