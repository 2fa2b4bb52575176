// The overlay program: flat-colour geometry given in overlay space (0..1, origin bottom-left).
#pragma once

extern const char kOverlayVertexSource[];
extern const char kOverlayFragmentSource[];
