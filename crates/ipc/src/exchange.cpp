#include <utility>

#include "quenor/brand/brand.hpp"
#include "quenor/ipc/ipc.hpp"
#include "quenor/rt/overload.hpp"
#include "quenor/rt/text.hpp"

namespace quenor::ipc {

std::string IpcError::text() const {
    return std::visit(rt::Overload{
                          [](const Io& e) { return std::string(IO_PREFIX) + e.error.text(); },
                          [](const PipeTaken& e) { return rt::fill_text(PIPE_TAKEN_TEXT, {e.name}); },
                          [](const Frame& e) { return e.error.text(); },
                          [](const Codec& e) { return e.error.text(); },
                          [](const Unexpected&) { return std::string(UNEXPECTED_TEXT); },
                          [](const Closed&) { return std::string(CLOSED_TEXT); },
                      },
                      v_);
}

std::string ConnectError::text() const {
    return std::string(PREFIX) +
           std::visit(rt::Overload{
                          [](const rt::IoError& e) { return e.text(); },
                          [](const NotTheService& e) {
                              return rt::fill_text(NOT_THE_SERVICE_TEXT, {e.pipe_name, e.service_name});
                          },
                      },
                      v_);
}

ServiceEndpoint service_endpoint(std::string_view identity_text) {
    auto brand = brand::load_brand(identity_text);
    if (!brand) {
        return {std::string(DEFAULT_PIPE_NAME), std::string(DEFAULT_SERVICE_NAME)};
    }
    return {std::move(brand->windows.pipe_name), std::move(brand->windows.service_name)};
}

ServiceEndpoint service_endpoint() {
    return service_endpoint(brand::BRAND_TOML);
}

tl::expected<proto::ResponseBody, std::string> ipc_call(proto::RequestBody body,
                                                        std::chrono::milliseconds reply_limit) {
    return ipc_call_on(service_endpoint(), std::move(body), reply_limit);
}

tl::expected<proto::ResponseBody, std::string> take_response(proto::Envelope reply) {
    auto* response = reply.payload ? reply.payload->get_if<proto::Response>() : nullptr;
    if (response == nullptr || !response->body || reply.request_id > REQUEST_ID) {
        return tl::unexpected(IpcError(IpcError::Unexpected{}).text());
    }
    if (auto* refusal = response->body->get_if<proto::ErrorResponse>()) {
        return tl::unexpected(std::move(refusal->message));
    }
    return std::move(*response->body);
}

namespace {

tl::expected<proto::Envelope, IpcError> send_and_receive(Connection& conn, proto::RequestBody body) {
    std::vector<std::uint8_t> encoded;
    {
        proto::Envelope request{proto::SCHEMA_VERSION, REQUEST_ID, proto::Request{std::move(body)}};
        const std::uint64_t len = proto::envelope_encoded_len(request);
        if (len > MAX_FRAME_BYTES) {
            return tl::unexpected(
                IpcError::Codec{proto::CodecError{proto::CodecError::TooLarge{len, MAX_FRAME_BYTES}}});
        }
        encoded.reserve(static_cast<std::size_t>(len));
        proto::encode_envelope(request, encoded);
    }
    auto written = write_frame(conn, encoded);
    std::vector<std::uint8_t>().swap(encoded);
    if (!written) {
        return tl::unexpected(IpcError::Io{written.error()});
    }
    auto frame = read_frame(conn);
    if (!frame) {
        return tl::unexpected(IpcError::Frame{std::move(frame.error())});
    }
    if (!frame->has_value()) {
        return tl::unexpected(IpcError::Closed{});
    }
    auto reply = proto::decode_envelope(**frame);
    if (!reply) {
        return tl::unexpected(IpcError::Codec{std::move(reply.error())});
    }
    return std::move(*reply);
}

} // namespace

tl::expected<proto::ResponseBody, std::string> exchange_on(Connection& conn, proto::RequestBody body) {
    auto reply = send_and_receive(conn, std::move(body));
    if (!reply) {
        return tl::unexpected(reply.error().text());
    }
    return take_response(std::move(*reply));
}

} // namespace quenor::ipc
