// Any input decodes or fails with a value; what decodes is written back in a form that decodes to
// the same envelope.

#include <quenor/proto/proto.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenor::proto;
    auto envelope = decode_envelope(std::span<const std::uint8_t>(data, size));
    if (!envelope) {
        if (envelope.error().text().empty()) {
            std::abort();
        }
        return 0;
    }
    std::vector<std::uint8_t> out;
    encode_envelope(*envelope, out);
    auto again = decode_envelope(out);
    if (!again || !(*again == *envelope) || out.size() != envelope_encoded_len(*envelope)) {
        std::abort();
    }
    return 0;
}
