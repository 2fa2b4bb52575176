// ebs-render --join OUT SLICE...: the slices of one run put together into the output the whole
// run would have made, without rendering or encoding a frame again.
#pragma once

#include "options.h"

namespace ebs {

// The exit status: 0, 1 when the join failed (nothing is left under OUT), 2 when the slices do
// not fit together or OUT does not suit them.
int JoinSlices(const Options& options);

}  // namespace ebs
