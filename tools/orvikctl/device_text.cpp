/*
 * Formats a device as one tab-separated line, with placeholder text for a missing name.
 */
#include "device_text.h"

namespace orvik::ctl {

namespace {
QString hexId(int id) {
    // Pads to four digits: 1 gives "0x0001".
    return id < 0 ? QStringLiteral("none") : QStringLiteral("0x%1").arg(id, 4, 16, QLatin1Char('0'));
}
} // namespace

QString describe(const HidDeviceEntry& entry) {
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(entry.productName.value_or(QStringLiteral("(no name)")), hexId(entry.vendorId),
             hexId(entry.productId), entry.address);
}

} // namespace orvik::ctl
