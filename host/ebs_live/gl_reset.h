// Puts the context back in the OpenGL default state the host contract describes, after a plug-in
// call that left it changed, so the next call's check finds only that call's own faults.
#pragma once

namespace ebs {

void ResetToDefaultState();

}  // namespace ebs
