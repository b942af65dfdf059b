#pragma once

// Which device --device names. The present mouse interfaces are numbered in one stable order
// (vendor id, product id, node path), the order `list` prints; a selector is that index, a
// vendor:product id ("a8a4:0001") or a product name.

#include "transport/hid_registry.h"

#include <QString>

#include <variant>
#include <vector>

namespace orvik::ctl {

struct IdSelector {
    int vendorId = 0;
    int productId = 0;
};
using Selector = std::variant<std::monostate, int, IdSelector, QString>; // none, index, id, name

// Digits are an index, HEX:HEX an id, anything else a name (as the registry normalises it).
Selector parseSelector(const QString& text);

// The entries in list order.
std::vector<HidDeviceEntry> inListOrder(std::vector<HidDeviceEntry> entries);

// Positions (in the list order of `ordered`) of the entries the selector names; every one for none.
std::vector<std::size_t> matching(const std::vector<HidDeviceEntry>& ordered, const Selector& selector);

// "0  Orvik  a8a4:0001  /dev/hidraw3": one candidate as a refusal lists it.
QString candidateText(const HidDeviceEntry& entry, std::size_t index);

} // namespace orvik::ctl
