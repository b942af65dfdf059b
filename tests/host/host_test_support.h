#pragma once

#include "test_support.h"

#include "host/bundle_data.h"

namespace orvik {

// The small bundle of tests/host/data.
const bundle_data::Table& testBundle();

using test::waitUntil;

} // namespace orvik
