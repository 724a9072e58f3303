#pragma once
#include "mcoreaddons_export.h"

// Set by tests to take the sandboxed roads on a machine that has no sandbox.
MCOREADDONS_TESTS_EXPORT extern bool msandbox_force_inside_for_testing;
