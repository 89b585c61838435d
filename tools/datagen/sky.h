// The sky box faces, the environment map and the plain colour textures.
#pragma once
#include <string>

#include "datagen/datagen.h"

void build_sky(DataSet *set);
// A track's own sky faces (DIR + "sky-n.ppm" ...) with the sun's disc in
// the direction of the unit vector `sun`.
void build_sun_sky(DataSet *set, const std::string &dir, const double sun[3]);
