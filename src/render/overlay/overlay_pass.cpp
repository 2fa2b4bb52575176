#include "plugin/zan_ebs.h"

// Placeholder until the overlay pass lands.
void ZanEBS::RenderOverlayPass(float effectTime) { (void)effectTime; }
