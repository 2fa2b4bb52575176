#include "render/overlay/overlay_shader.h"

// The vertex stage is the whole mapping from overlay space to clip space; the batch uploads
// overlay coordinates as they are.
const char kOverlayVertexSource[] = R"(#version 410 core
layout(location = 0) in vec2 vPosition;

void main() {
    gl_Position = vec4(vPosition.x * 2.0 - 1.0, vPosition.y * 2.0 - 1.0, 0.0, 1.0);
}
)";

#if defined(ZANEBS_TEST_BROKEN_OVERLAY_SHADER)
// Test-only build: a fragment stage that cannot compile, to exercise InitGL's failure path.
const char kOverlayFragmentSource[] = R"(#version 410 core
out vec4 fragColor;
void main() { fragColor = undeclaredColour; }
)";
#else
const char kOverlayFragmentSource[] = R"(#version 410 core
uniform vec4 Color;
out vec4 fragColor;

void main() {
    fragColor = Color;
}
)";
#endif
