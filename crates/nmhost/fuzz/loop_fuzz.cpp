// The native-messaging loop over in-memory standard streams and a fake exchange. The first
// byte picks how the exchange answers (the fitting body, an error text, or a body of another
// kind); the rest is standard input. The loop must end, write whole frames only, never more
// replies than requests, one exchange at most per reply, and every reply must be a JSON object
// that opens with "ok".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quenor/json/json.hpp"
#include "quenor/nmhost/host.hpp"

namespace {

using namespace quenor;

struct Input final : rt::ByteReader {
    std::span<const std::uint8_t> rest;
    std::size_t chunk = 0;
    tl::expected<std::size_t, rt::IoError> read(std::span<std::uint8_t> buf) override {
        std::size_t n = std::min({buf.size(), rest.size(), chunk});
        std::copy_n(rest.begin(), n, buf.begin());
        rest = rest.subspan(n);
        return n;
    }
};

struct Output final : rt::ByteWriter {
    std::vector<std::uint8_t> bytes;
    tl::expected<std::size_t, rt::IoError> write(std::span<const std::uint8_t> data) override {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return data.size();
    }
};

proto::ResponseBody fitting(const proto::RequestBody& request) {
    if (request.is<proto::CheckSiteRequest>()) {
        return proto::SiteVerdict{true, "bloqueado \"x\"\n"};
    }
    if (request.is<proto::GetWebBlocklistRequest>()) {
        return proto::WebBlocklist{{"a.example", "b\xc3\xa9.example", ""}};
    }
    return proto::Empty{};
}

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    Input in;
    in.rest = std::span(data + 1, size - 1);
    in.chunk = (mode >> 4) == 0 ? SIZE_MAX : (mode >> 4);
    Output out;
    std::size_t exchanges = 0;
    nmhost::Exchange exchange =
        [&](proto::RequestBody request) -> tl::expected<proto::ResponseBody, std::string> {
        ++exchanges;
        switch (mode % 3) {
        case 0: return fitting(request);
        case 1: return tl::unexpected(std::string("sin conexión con Quenor: x (os error 2)"));
        default: return proto::ResponseBody{proto::ErrorResponse{}};
        }
    };
    nmhost::host_main(in, out, exchange);

    // Requests that the input held whole, counted by their length prefixes.
    std::size_t requests = 0;
    for (std::size_t pos = 1; pos + 4 <= size; ++requests) {
        std::uint32_t len = data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16 |
                            static_cast<std::uint32_t>(data[pos + 3]) << 24;
        if (len > nmhost::MAX_REQUEST_BYTES || len > size - pos - 4) {
            break;
        }
        pos += 4 + len;
    }
    std::size_t replies = 0;
    for (std::size_t pos = 0; pos < out.bytes.size(); ++replies) {
        check(pos + 4 <= out.bytes.size());
        const auto* b = out.bytes.data() + pos;
        std::uint32_t len = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        check(len <= out.bytes.size() - pos - 4);
        auto reply = json::parse(std::string_view(reinterpret_cast<const char*>(b + 4), len));
        check(reply && reply->root().is_object() && reply->root().size() > 0 &&
              reply->root().member_name(0) == "ok" && reply->root().member_value(0).is_bool());
        pos += 4 + len;
    }
    check(replies == requests && exchanges <= replies);
    return 0;
}
