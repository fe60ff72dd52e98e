#include "lists/message_ref.h"

#include "core/little_endian.h"

namespace ruxo {
std::string EncodeMessageRefs(const MessageRefList& refs) {
    std::string out;
    out.reserve(4 + refs.size() * 12);
    AppendLe32(out, static_cast<std::uint32_t>(refs.size()));
    for (const MessageRef& r : refs) {
        AppendLe32(out, r.uid);
        AppendLe32(out, r.number);
        AppendLe32(out, static_cast<std::uint32_t>(r.area));
    }
    return out;
}

std::optional<MessageRefList> DecodeMessageRefs(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    const std::uint32_t count = GetLe32(bytes, 0);
    if ((bytes.size() - 4) % 12 != 0 || (bytes.size() - 4) / 12 != count) return std::nullopt;
    MessageRefList refs;
    refs.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 4 + static_cast<std::size_t>(i) * 12;
        const std::uint32_t area = GetLe32(bytes, at + 8);
        if (area > 0x7FFFFFFF) return std::nullopt;
        refs.push_back({GetLe32(bytes, at), GetLe32(bytes, at + 4), static_cast<int>(area)});
    }
    return refs;
}

int MessageDragPointerId(std::size_t count) {
    if (count <= 1) return 2203;
    return count == 2 ? 2204 : 2205;
}

}  // namespace ruxo
