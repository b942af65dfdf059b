// Macro files as `orvikctl macro write` reads them: JSON text, a list of macros with action lists,
// then the macro area image and the pieces it is sent in.
// Run with -max_len of 256 KB or more so that deep nesting is within reach.

#include "fuzz_support.h"

#include "data/json_input.h"
#include "data/key_codes.h"
#include "protocol/macro_image.h"

using namespace orvik;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JsonInput input = parseJsonInput(fuzz::text(data, size));
    ORVIK_FUZZ_CHECK(input.ok() == input.error.empty());
    if (!input.ok() || !input.value->is_array())
        return 0;
    MacroList library;
    for (const auto& m : *input.value) {
        if (!m.is_object() || !m.contains("actions") || !m["actions"].is_array())
            return 0;
        library.emplace_back(m);
    }
    const macro::UsageLookup usage = [](const std::string& web) {
        return usageForWebCode(std::string_view(web));
    };
    const Bytes image = macro::buildImage(library, usage);
    ORVIK_FUZZ_CHECK(image.size() >= macro::kRecordsStart);
    ORVIK_FUZZ_CHECK((image.size() - macro::kRecordsStart) % macro::kRecordSize == 0);
    for (int bank : {0, 1}) {
        const auto pieces = macro::pieceFrames(image, bank);
        ORVIK_FUZZ_CHECK(pieces.size() ==
                         (image.size() + frame::piece::kMaxData - 1) / frame::piece::kMaxData);
    }
    return 0;
}
