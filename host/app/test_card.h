// The built-in input when no file is given: a still test card drawn for any size, with a
// gradient, a grid, rings round a colour wheel, orientation dots in the corners, a grey ramp and
// a label, so every stage of the effect has colour, edges and text to work on.
#pragma once

#include "app/canvas.h"

namespace ebs {

// Draws the card over the whole of an allocated image.
void DrawTestCard(Image* card);

}  // namespace ebs
