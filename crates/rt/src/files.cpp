#include <atomic>

#include "quenor/rt/files.hpp"
#include "replacement.hpp"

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

tl::expected<void, IoError> replace_file(std::string_view path, std::string_view data) {
    return replace_file_with(path, [data](ByteWriter& writer) {
        return write_all(writer, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    });
}

} // namespace quenor::rt
