#include "lists/message_ref.h"

namespace ruxo {
namespace {

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t GetU32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

}  // namespace

std::string EncodeMessageRefs(const MessageRefList& refs) {
    std::string out;
    out.reserve(4 + refs.size() * 12);
    PutU32(out, static_cast<std::uint32_t>(refs.size()));
    for (const MessageRef& r : refs) {
        PutU32(out, r.uid);
        PutU32(out, r.number);
        PutU32(out, static_cast<std::uint32_t>(r.area));
    }
    return out;
}

std::optional<MessageRefList> DecodeMessageRefs(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    const std::uint32_t count = GetU32(bytes, 0);
    if ((bytes.size() - 4) % 12 != 0 || (bytes.size() - 4) / 12 != count) return std::nullopt;
    MessageRefList refs;
    refs.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 4 + static_cast<std::size_t>(i) * 12;
        const std::uint32_t area = GetU32(bytes, at + 8);
        if (area > 0x7FFFFFFF) return std::nullopt;
        refs.push_back({GetU32(bytes, at), GetU32(bytes, at + 4), static_cast<int>(area)});
    }
    return refs;
}

int MessageDragPointerId(std::size_t count) {
    if (count <= 1) return 2203;
    return count == 2 ? 2204 : 2205;
}

}  // namespace ruxo
