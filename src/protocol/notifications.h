#pragma once

// Reports the mouse sends of its own accord, turned into a listener name and a small record.

#include "data/records.h"
#include "protocol/frames.h"

#include <optional>
#include <string>

namespace orvik {

struct Notification {
    std::string name; // "statu", "mouse_light", "battery", "mouse_status", "match"
    Json record = Json::object();
};

// Looks only at bytes 0, 1 and (for 0xFA) 8; a report of any other shape gives nothing.
std::optional<Notification> decodeNotification(const Bytes& report);

} // namespace orvik
