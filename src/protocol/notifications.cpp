/*
 * Classifies a raw report by its marker and code bytes, for status reports also by a sub-code, and
 * returns the listener name with the values as JSON. It keeps no state, and a report that fits no
 * case yields nothing.
 */
#include "protocol/notifications.h"

#include "protocol/frames.h"

namespace orvik {

std::optional<Notification> decodeNotification(const Bytes& report) {
    using namespace frame;
    // Bytes past the end read as 0, so a report that is cut short after its code byte still
    // decodes, with 0 for the missing raw values, instead of reading out of bounds.
    const auto at = [&](std::size_t i) -> int { return i < report.size() ? report[i] : 0; };
    if (report.size() <= kCode)
        return std::nullopt;
    const int marker = at(kMarker), code = at(kCode);
    if (marker == kReplyMarker && code == note::kStatus) {
        if (at(note::kSubCode) == note::kSubDpi)
            return Notification{"statu", Json{{"dpi", at(note::kValue2) - cfg::kLevelBias},
                                              {"reportRate", at(note::kValue3) - cfg::kLevelBias}}};
        if (at(note::kSubCode) == note::kSubLight)
            return Notification{"mouse_light", Json{{"light", at(note::kValue2)}}};
        return std::nullopt;
    }
    if (marker == kReplyMarker && code == note::kBattery)
        return Notification{"battery",
                            Json{{"battery", at(note::kValue1)}, {"charge_flag", at(note::kValue2)}}};
    if (marker == kReplyMarker && code == note::kMouseStatus)
        return Notification{"mouse_status", Json{{"mouse_status", at(note::kValue1)}}};
    if (marker == kMatchMarker && code == note::kMatch)
        return Notification{"match", Json::object()};
    return std::nullopt;
}

} // namespace orvik
