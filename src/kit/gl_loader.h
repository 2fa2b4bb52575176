// Loads the OpenGL entry points once per process, at the first instantiation.
#pragma once

// True when the entry points are loaded. The first call tries; a failure is final for the
// process, so every later call answers false without trying again. Safe to call from several
// threads at once.
bool LoadGLOnce();
