// Per-bike copies of the cached collision shapes.
#include "sim/shape.h"

CollisionShape *copy_shape(const CollisionShape *shape)
{
    if (!shape)
        return nullptr;
    CollisionShape *copy = new CollisionShape(*shape);
    copy->world_centres.assign(shape->spheres.size() * 3, 0.0);
    return copy;
}

void free_shape(CollisionShape *shape)
{
    delete shape;
}
