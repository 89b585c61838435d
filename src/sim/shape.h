// A bike's own copies of collision shapes; the reader and its cache are the
// track layer's, which statues use too.
#pragma once
#include "track/shape.h"

// A bike's own copy of a cached shape, with room for world centres; null for null.
CollisionShape *copy_shape(const CollisionShape *shape);
void free_shape(CollisionShape *shape);
