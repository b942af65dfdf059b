// Device reports as the mouse or anything pretending to be one sends them: the reply decoders
// and the notification decoder take any length and any bytes.

#include "fuzz_support.h"

#include "protocol/frames.h"
#include "protocol/notifications.h"

using namespace orvik;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

// Each decoder gets the same bytes, whatever kind of report they resemble. Returning no value is a
// valid outcome; a finding is a failed check or a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes report(data, data + size);

    const std::string version = frame::decodeVersion(report);
    // N digits with one separator between neighbours make 2N - 1 characters, so three digits would
    // give 5. This holds for an empty report too, since the decoder returns a plain string.
    ORVIK_FUZZ_CHECK(version.size() == 2 * frame::kVersionDigitCount - 1);

    if (const auto keys = frame::decodeButtonMap(report)) {
        ORVIK_FUZZ_CHECK(keys->size() == frame::kReadSlots);
        for (const auto& k : *keys) {
            ORVIK_FUZZ_CHECK(k.type() >= 0 && k.type() <= 0xFF);
            ORVIK_FUZZ_CHECK(k.code1() >= 0 && k.code1() <= 0xFF);
        }
    }

    if (const auto config = frame::decodeConfig(report)) {
        // DPI levels count from 1, so the last one is included.
        for (int level = 1; level <= frame::cfg::kDpiLevels; ++level) {
            const int dpi = config->get(config->dpiField(level));
            ORVIK_FUZZ_CHECK(dpi >= frame::kDpiMin && dpi <= frame::kDpiMax);
        }
        for (std::string_view field : MouseConfig::kFields)
            (void)config->get(field);
    }

    if (const auto note = decodeNotification(report)) {
        ORVIK_FUZZ_CHECK(!note->name.empty());
        ORVIK_FUZZ_CHECK(note->record.is_object());
        (void)note->record.dump();
    }

    (void)frame::hexLine(report);
    return 0;
}
