#include <fcntl.h>
#include <sys/stat.h>

#include <string>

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

IoError last_error() {
    return IoError::os(static_cast<std::uint32_t>(errno));
}

} // namespace

tl::expected<std::string, IoError> read_file(std::string_view path) {
    Fd file(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return tl::unexpected(last_error());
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
    Fd file(::open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        return tl::unexpected(last_error());
    }
    detail::FdWriter writer(file.get());
    return write_all(writer, detail::as_bytes(data));
}

} // namespace quenor::rt
