#pragma once
// Floating-point numbers written as Python's repr() writes them, which is how
// rostopic echo shows them: the shortest digits that read back to the same double,
// in fixed notation from 1e-4 up to below 1e16 (with ".0" when there is no fraction),
// in exponent notation outside that ("1e-07", "1.2345678901234568e+17"), and "inf",
// "-inf" and "nan" (a NaN's sign is not shown).

#include <string>

namespace graph::echo {

// Appends the repr of `value` to `out`. A float32 is shown as the double it widens
// to (0.1f is "0.10000000149011612"), as rostopic does. Pure.
void append_python_float(std::string& out, double value);

}  // namespace graph::echo
