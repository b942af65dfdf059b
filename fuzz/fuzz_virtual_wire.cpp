// Bytes from a virtual-device socket: the frame reader on any split of the stream, and the hello
// decoder on any payload. A hello that decodes must encode back to the same identity.

#include "fuzz_support.h"

#include "transport/virtual_wire.h"

#include <algorithm>

using namespace orvik;

namespace {

void checkHello(const QByteArray& payload) {
    const auto id = wire::decodeHello(payload);
    if (!id)
        return;
    wire::FrameReader reader;
    reader.append(wire::encodeHello(*id));
    const auto frame = reader.next();
    // Re-encoding may exceed the frame limit that the decoded payload never passed through.
    if (!frame)
        return;
    const auto again = wire::decodeHello(frame->payload);
    ORVIK_FUZZ_CHECK(again);
    ORVIK_FUZZ_CHECK(again->vendorId == id->vendorId && again->productId == id->productId);
    ORVIK_FUZZ_CHECK(again->productName == id->productName && again->openError == id->openError);
    ORVIK_FUZZ_CHECK(again->collections == id->collections);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkHello(bytes);

    // The first byte chooses how the stream arrives: one piece, or pieces of 1 to 16 bytes.
    const qsizetype step = size == 0 || data[0] < 16 ? bytes.size() : qsizetype(data[0] % 16 + 1);
    wire::FrameReader reader;
    qsizetype consumed = 0;
    for (qsizetype at = 0; at < bytes.size(); at += std::max<qsizetype>(step, 1)) {
        reader.append(bytes.mid(at, step));
        while (auto frame = reader.next()) {
            consumed += 5 + frame->payload.size();
            ORVIK_FUZZ_CHECK(frame->payload.size() <= qsizetype(wire::kMaxFramePayload));
            if (frame->type == wire::kHello)
                checkHello(frame->payload);
        }
        if (reader.failed())
            break;
    }
    ORVIK_FUZZ_CHECK(consumed <= bytes.size());
    return 0;
}
