// One full turn in radians, as a 32-bit float: the clock wraps its flash phase at it and the seal
// lays its rings and rays out around it.
#pragma once

constexpr float kFullTurn = 6.2831855f;
