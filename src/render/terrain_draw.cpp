// Drawing the terrain. This first version draws the whole grid at a coarse
// fixed step, each quad with the texture of the surface under its centre and
// the shading as vertex colour.
#include "render/terrain_draw.h"

#include <vector>

#include <GL/gl.h>

namespace {
struct Camera {
    float position[3];
    float forward[3];
};
Camera camera;
}  // namespace

void set_terrain_camera(Terrain &, const float position[3], const float rotation[9])
{
    for (int k = 0; k < 3; k++) {
        camera.position[k] = position[k];
        camera.forward[k] = -rotation[3 * k + 2];
    }
}

void update_terrain_lod(Terrain &) {}

void refresh_terrain_lod(Terrain &) {}

void update_ground_textures(Terrain &) {}


void draw_terrain(Terrain &terrain)
{
    if (terrain.grid_size < 3)
        return;
    int cells = terrain.grid_size - 1;
    int step = cells / 128 < 2 ? 2 : cells / 128;
    int quads = cells / step;
    std::vector<uint8_t> types((size_t)quads * quads);
    for (int b = 0; b < quads; b++)
        for (int a = 0; a < quads; a++) {
            int ti = (a * step + step / 2) / 2, tj = (b * step + step / 2) / 2;
            types[(size_t)b * quads + a] = terrain.tile_map[(size_t)tj * terrain.tiles + ti];
        }
    float s = terrain.spacing;
    int n = terrain.grid_size;
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int type = 0; type < 256; type++) {
        bool any = false;
        for (uint8_t t : types)
            any = any || t == type;
        if (!any)
            continue;
        glBindTexture(GL_TEXTURE_2D, terrain.surfaces[type].texture);
        glBegin(GL_QUADS);
        for (int b = 0; b < quads; b++)
            for (int a = 0; a < quads; a++) {
                if (types[(size_t)b * quads + a] != type)
                    continue;
                static const int corner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
                for (const auto &c : corner) {
                    int i = (a + c[0]) * step, j = (b + c[1]) * step;
                    const uint8_t *shade = &terrain.shading[((size_t)j * n + i) * 3];
                    glColor3ub((uint8_t)(shade[0] >= 128 ? 255 : shade[0] * 2),
                               (uint8_t)(shade[1] >= 128 ? 255 : shade[1] * 2),
                               (uint8_t)(shade[2] >= 128 ? 255 : shade[2] * 2));
                    glTexCoord2f((float)c[0], (float)c[1]);
                    glVertex3f((float)i * s, terrain.heights[(size_t)j * n + i], (float)j * s);
                }
            }
        glEnd();
    }
    glColor3ub(255, 255, 255);
}
