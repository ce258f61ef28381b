// SPDX-License-Identifier: MIT
#include "PieceDriver.h"

#include <algorithm>
#include <string>

namespace obj2bin {

std::optional<Diagnostic> feedPieces(ByteSource &source, LineParser &parser)
{
    std::string carried;
    std::string reason;
    while (!parser.stopped()) {
        const std::optional<std::string_view> piece = source.next(reason);
        if (!piece)
            return Diagnostic { 0, "cannot read: " + reason };
        if (piece->empty()) {
            parser.finish(carried.data(), carried.size());
            break;
        }
        std::string_view rest = *piece;
        // The carried line is completed up to its line end and the character after it, which tells a CR's kind.
        while (!carried.empty() && !rest.empty()) {
            std::size_t take = 0;
            while (take < rest.size() && rest[take] != '\n' && rest[take] != '\r')
                ++take;
            take = std::min(take + 2, rest.size());
            const std::size_t held = carried.size();
            carried.append(rest.data(), take);
            const std::size_t used = parser.feed(carried.data(), carried.size());
            if (used >= held) {
                // The carried text is taken: the rest of the piece is read where it lies, without a copy.
                rest.remove_prefix(used - held);
                carried.clear();
            } else {
                rest.remove_prefix(take);
                carried.erase(0, used);
            }
            if (parser.stopped())
                break;
        }
        if (parser.stopped())
            break;
        if (!carried.empty()) {
            if (carried.size() > kMaxLine) {
                parser.longLine(carried.data(), carried.size());
                break;
            }
            continue;
        }
        rest.remove_prefix(parser.feed(rest.data(), rest.size()));
        if (parser.stopped())
            break;
        if (rest.size() > kMaxLine) {
            parser.longLine(rest.data(), rest.size());
            break;
        }
        carried.assign(rest);
    }
    return std::nullopt;
}

} // namespace obj2bin
