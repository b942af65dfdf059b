// Dropped drag data: whatever another program drags onto a button's label goes through the payload
// check; what passes is a well-formed action that the button-map write carries byte for byte.

#include "fuzz_support.h"

#include "data/default_keys.h"
#include "protocol/frames.h"
#include "state/button_rules.h"

using namespace orvik;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto action = parseActionPayload(fuzz::text(data, size));
    if (!action)
        return 0;
    for (int v : {action->type, action->code1, action->code2, action->code3})
        ORVIK_FUZZ_CHECK(v >= 0 && v <= 0xFF);
    ORVIK_FUZZ_CHECK(action->type != 0x00 && action->type != 0xFF);
    ORVIK_FUZZ_CHECK(!action->keyName.isEmpty());

    const auto again = parseActionPayload(actionPayloadText(*action).toStdString());
    ORVIK_FUZZ_CHECK(again && again->keyName == action->keyName && again->type == action->type &&
                     again->code1 == action->code1 && again->code2 == action->code2 &&
                     again->code3 == action->code3);

    constexpr int kSlot = 2;
    const ButtonAssignment assigned = assignAction(builtInButtonList(), kSlot, *action);
    ORVIK_FUZZ_CHECK(assigned.outcome == ButtonAssignment::Outcome::Assigned);
    const frame::Frame f = frame::buttonMapWrite(assigned.keys);
    const std::size_t at = frame::kSlotsStart + frame::kSlotSize * kSlot;
    ORVIK_FUZZ_CHECK(f[at] == action->type && f[at + 1] == action->code1 && f[at + 2] == action->code2 &&
                     f[at + 3] == action->code3);
    return 0;
}
