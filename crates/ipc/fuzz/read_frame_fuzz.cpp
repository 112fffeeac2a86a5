// read_frame over an in-memory peer. The first byte shapes the peer (piece size, interruptions,
// how the stream ends); the rest is what it serves. A frame that is read must be exactly the
// bytes that were served, and write_frame of its payload must give them back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/memory_peer.hpp"
#include "quenor/ipc/frame.hpp"

using quenor::ipc::testing::MemoryPeer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t shape = data[0];
    MemoryPeer peer;
    peer.incoming.assign(data + 1, data + size);
    peer.chunk = (shape & 0x0F) == 0 ? SIZE_MAX : (shape & 0x0F);
    peer.interrupt_each_read = (shape & 0x10) != 0;
    if ((shape & 0x60) == 0x20) {
        peer.end_error = quenor::rt::IoError::of_kind(quenor::rt::IoErrorKind::BrokenPipe);
    } else if ((shape & 0x60) == 0x40) {
        peer.end_error = quenor::rt::IoError::of_kind(quenor::rt::IoErrorKind::Other);
    }

    // Two frames in a row, so that a reader that consumes too much or too little shows.
    std::size_t consumed = 0;
    for (int i = 0; i < 2; ++i) {
        auto frame = quenor::ipc::read_frame(peer);
        if (!frame) {
            (void)frame.error().text();
            return 0;
        }
        if (!*frame) {
            if (consumed != peer.incoming.size()) {
                std::abort();
            }
            return 0;
        }
        const auto& payload = **frame;
        const std::size_t total = quenor::ipc::FRAME_HEADER_BYTES + payload.size();
        if (payload.size() > quenor::ipc::MAX_FRAME_BYTES || peer.pos != consumed + total) {
            std::abort();
        }
        MemoryPeer out;
        if (!quenor::ipc::write_frame(out, payload) || out.written.size() != total ||
            std::memcmp(out.written.data(), peer.incoming.data() + consumed, total) != 0) {
            std::abort();
        }
        consumed += total;
    }
    return 0;
}
