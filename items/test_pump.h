#pragma once
// Kept for older includes: the pump helpers are in testing/pump.h.
#include "testing/pump.h"

namespace items_test {
using test_support::pump_for;
using test_support::pump_until;
}  // namespace items_test
