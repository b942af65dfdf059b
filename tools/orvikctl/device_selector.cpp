/*
 * Turns the text of a device choice into a variant once, then tests entries against it by position
 * or field. Parsing never rejects text: what is neither an index nor an id becomes a name, which
 * may match nothing. An index is a position in the vector passed to matching, so entries must go
 * through inListOrder first.
 */
#include "device_selector.h"

#include "focused_device_layer.h"
#include "text_output.h"

#include <QRegularExpression>

#include <algorithm>
#include <tuple>

namespace orvik::ctl {

Selector parseSelector(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::monostate{};
    // Six digits at most keep toInt in range; "1234567" falls through to a name.
    static const QRegularExpression index(QStringLiteral("^[0-9]{1,6}$"));
    if (index.match(t).hasMatch())
        return t.toInt();
    // Either half may carry 0x or drop leading zeros: "A8A4:1" gives 0xa8a4 and 1.
    static const QRegularExpression id(QStringLiteral("^(?:0x)?([0-9a-f]{1,4}):(?:0x)?([0-9a-f]{1,4})$"),
                                       QRegularExpression::CaseInsensitiveOption);
    if (const auto m = id.match(t); m.hasMatch())
        return IdSelector{m.captured(1).toInt(nullptr, 16), m.captured(2).toInt(nullptr, 16)};
    return normalizeProductName(text);
}

std::vector<HidDeviceEntry> inListOrder(std::vector<HidDeviceEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const HidDeviceEntry& a, const HidDeviceEntry& b) {
        // The node separates interfaces that share both ids.
        return std::make_tuple(a.vendorId, a.productId, nodeOf(a)) <
               std::make_tuple(b.vendorId, b.productId, nodeOf(b));
    });
    return entries;
}

std::vector<std::size_t> matching(const std::vector<HidDeviceEntry>& ordered, const Selector& selector) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const HidDeviceEntry& e = ordered[i];
        const bool match = std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                // An index past the end matches nothing, while an id or name can match several
                // entries.
                if constexpr (std::is_same_v<S, std::monostate>)
                    return true;
                else if constexpr (std::is_same_v<S, int>)
                    return static_cast<std::size_t>(s) == i;
                else if constexpr (std::is_same_v<S, IdSelector>)
                    return e.vendorId == s.vendorId && e.productId == s.productId;
                else
                    return e.productName.value_or(QString()) == s;
            },
            selector);
        if (match)
            out.push_back(i);
    }
    return out;
}

QString candidateText(const HidDeviceEntry& entry, std::size_t index) {
    // The strings go in through one arg call, so a "%3" inside a product name stays as it is.
    return QStringLiteral("%1  %2  %3  %4")
        .arg(index)
        .arg(printable(entry.productName.value_or(QStringLiteral("(no name)"))),
             idText(entry.vendorId, entry.productId), printable(nodeOf(entry)));
}

} // namespace orvik::ctl
