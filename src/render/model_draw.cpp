// Model drawing: vertex arrays or immediate mode, display lists, materials,
// skinning on the CPU or through the shaders, and the reflection pass.
#include "render/model_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/render_settings.h"
#include "render/renderer.h"
#include "render/shaders.h"

// The per-vertex attributes of one draw.
struct MeshArrays {
    const float *positions;
    const float *normals;
    const float *tangents;
    const float *texcoords;
    bool shader_attributes;  // tangents, and for skinned meshes weights and bones
};

// Tangents and bone data travel as texture coordinates on units 1 to 3. So besides shaders being
// on, this needs the client-unit and three-component multitexture entry points and at least four
// texture units.
static bool can_send_shader_attributes()
{
    return shaders_in_use && gl_ext.ClientActiveTextureARB && gl_ext.MultiTexCoord3fvARB &&
           renderer_info.texture_units >= 4;
}

// Immediate-mode path: walks the index list, three entries per triangle, and sends each vertex's
// attributes one by one.
static void send_immediate(const Model *m, const MeshArrays &a)
{
    // Bone data goes out only when the shader attributes do and the mesh has bones.
    bool skinned = a.shader_attributes && m->bone_count > 0;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < m->nt * 3; i++) {
        int v = m->triangles[(size_t)i];
        if (a.shader_attributes)
            gl_ext.MultiTexCoord3fvARB(GL_TEXTURE1_ARB, a.tangents + v * 3);
        if (skinned) {
            // Four bone indices and four weights per vertex. Immediate mode sends the indices as
            // floats; unit 2 carries the weights and unit 3 the indices.
            const int32_t *b = &m->bone_indices[(size_t)v * 4];
            float bones[4] = {(float)b[0], (float)b[1], (float)b[2], (float)b[3]};
            gl_ext.MultiTexCoord4fvARB(GL_TEXTURE2_ARB, &m->bone_weights[(size_t)v * 4]);
            gl_ext.MultiTexCoord4fvARB(GL_TEXTURE3_ARB, bones);
        }
        glTexCoord2fv(a.texcoords + v * 2);
        glNormal3fv(a.normals + v * 3);
        // glVertex comes last because it emits the vertex with the texture coordinates and normal
        // set just before it.
        glVertex3fv(a.positions + v * 3);
    }
    glEnd();
}

// Texture coordinate arrays belong to the client-active unit, so the unit is selected before the
// array is enabled and pointed at. The caller switches back to unit 0 afterwards.
static void client_texcoords(GLenum unit, int size, GLenum type, const void *data)
{
    gl_ext.ClientActiveTextureARB(unit);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(size, type, 0, data);
}

static void client_texcoords_off(GLenum unit)
{
    gl_ext.ClientActiveTextureARB(unit);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Vertex array path: enables the arrays, draws every triangle with one glDrawElements over 32-bit
// indices, then disables each array it enabled, so the next draw starts with none on.
static void send_arrays(const Model *m, const MeshArrays &a)
{
    bool skinned = a.shader_attributes && m->bone_count > 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, a.positions);
    glNormalPointer(GL_FLOAT, 0, a.normals);
    if (a.shader_attributes) {
        client_texcoords(GL_TEXTURE1_ARB, 3, GL_FLOAT, a.tangents);
        if (skinned) {
            client_texcoords(GL_TEXTURE2_ARB, 4, GL_FLOAT, m->bone_weights.data());
            // Here the bone indices go as GL_INT arrays, unlike the float conversion of the
            // immediate path.
            client_texcoords(GL_TEXTURE3_ARB, 4, GL_INT, m->bone_indices.data());
        }
        // Back to unit 0, so the plain texture coordinates below go to the base texture.
        gl_ext.ClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, a.texcoords);
    glDrawElements(GL_TRIANGLES, m->nt * 3, GL_UNSIGNED_INT, m->triangles.data());
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (a.shader_attributes) {
        client_texcoords_off(GL_TEXTURE1_ARB);
        if (skinned) {
            client_texcoords_off(GL_TEXTURE2_ARB);
            client_texcoords_off(GL_TEXTURE3_ARB);
        }
        gl_ext.ClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Meshes with no vertices or no triangles send nothing. render_settings.no_vertex_arrays picks
// immediate mode over arrays.
static void send_mesh(const Model *m, const MeshArrays &a)
{
    if (m->nv == 0 || m->nt == 0)
        return;
    if (render_settings.no_vertex_arrays)
        send_immediate(m, a);
    else
        send_arrays(m, a);
}

// The arrays to draw: the bind pose for skinning in the shader, else the
// current (possibly CPU-posed) copy.
static MeshArrays mesh_arrays(const Model *m, bool shader_skinning, const float *texcoords)
{
    // The second copy starts nv*3 floats in. For example, a 100-vertex mesh has its bind pose from
    // float 300 of positions, normals and tangents. Texture coordinates have one copy and are
    // never offset.
    size_t offset = shader_skinning && m->bone_count > 0 ? (size_t)m->nv * 3 : 0;
    return MeshArrays{m->positions.data() + offset, m->normals.data() + offset, m->tangents.data() + offset,
                      texcoords ? texcoords : m->texcoords.data(), shader_skinning && can_send_shader_attributes()};
}

void build_display_list(Model *m)
{
    // A list freezes the arrays as they are at compile time. It is built with shaders in use, for
    // meshes without bones whose shininess is not negative, or for old_format meshes. An existing
    // list is kept.
    bool allowed = shaders_in_use || (m->bone_count == 0 && m->shininess >= 0) || m->old_format;
    if (!allowed || m->display_list)
        return;
    GLuint list = glGenLists(1);
    // glGenLists gives 0 when it fails; the mesh then goes on drawing directly each time.
    if (!list)
        return;
    glNewList(list, GL_COMPILE);
    // With shaders in use the list holds the bind-pose arrays, which the program poses.
    send_mesh(m, mesh_arrays(m, shaders_in_use, nullptr));
    glEndList();
    m->display_list = list;
}

void release_display_list(Model *m)
{
    if (m->display_list)
        glDeleteLists(m->display_list, 1);
    // Zeroed so that draw_one stops calling the list and build_display_list may make a new one.
    m->display_list = 0;
}

// Draws one mesh: skinned meshes are posed first, on the CPU when no shader
// program is current. `texcoords` replaces the mesh's own (reflection mapping).
static void draw_one(Model *m, const BoneData *bones, bool shader_program, const float *texcoords)
{
    // The bone data is set for every mesh under a program. It is set to zero bones when the mesh
    // has none or no pose was given.
    if (shader_program) {
        if (m->bone_count > 0 && bones)
            set_bones(bones->count, bones->centres, bones->translations, bones->rotations);
        else
            set_bones(0, nullptr, nullptr, nullptr);
    }
    bool cpu_posed = m->bone_count > 0 && !shader_program;
    // The list is used only when it matches what would be sent: not for CPU-posed meshes, whose
    // new pose it lacks; not with replacement texture coordinates; and for skinned meshes only
    // under a shader program.
    if (m->display_list && !cpu_posed && !texcoords && (shader_program || m->bone_count == 0))
        glCallList(m->display_list);
    else
        send_mesh(m, mesh_arrays(m, shader_program, texcoords));
    frame_counters.model_vertices += m->nv;
    frame_counters.model_triangles += m->nt;
}

static float distance3(const float *a, const float *b)
{
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

static Model *choose_lod(Model *model, const float *model_position, const float *eye)
{
    float d = distance3(model_position, eye);
    return const_cast<Model *>(select_lod(model, d, render_settings.lod_bias, render_settings.lod_scale));
}

void draw_model(Model *model, const float model_position[3], const float eye[3], const BoneData *bones)
{
    if (!model)
        return;
    // A current fixed-function program counts as no shader program, so skinning then falls to
    // skin_mesh on the CPU.
    bool shader_program = shaders_in_use && current_program() != PROGRAM_FIXED;
    // Walks the chosen level's chain of meshes. A mesh with shininess -1 ends this pass; it and
    // those after it are left to draw_model_reflections.
    for (Model *m = choose_lod(model, model_position, eye); m; m = m->next) {
        if (m->shininess == -1)
            break;
        // Shininess -2 lights the mesh by ambient alone. The global ambient goes black, light 0's
        // ambient takes the mesh colour with factor as alpha, and diffuse and specular go black.
        // The old ambients are saved for afterwards.
        bool flat = m->shininess == -2;
        GLfloat global_ambient[4], light_ambient[4];
        if (flat) {
            static const GLfloat black[4] = {0, 0, 0, 1};
            GLfloat colour[4] = {m->colour[0], m->colour[1], m->colour[2], m->factor};
            glGetFloatv(GL_LIGHT_MODEL_AMBIENT, global_ambient);
            glGetLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
            glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
        } else {
            GLfloat specular[4] = {m->colour[0], m->colour[1], m->colour[2], m->factor};
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
            // GL refuses exponents above 128 and would keep the previous one.
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m->shininess, 0.125f, 128.0f));
        }
        // CPU skinning writes the posed vertices before draw_one reads them.
        if (m->bone_count > 0 && !shader_program)
            skin_mesh(m, bones);
        draw_one(m, bones, shader_program, nullptr);
        // Restores the two saved ambients; diffuse is set back to white rather than to any earlier
        // value.
        if (flat) {
            static const GLfloat white[4] = {1, 1, 1, 1};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global_ambient);
            glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        }
    }
}

void draw_model_reflections(Model *model, const float model_position[3], const float eye[3], const float view[9],
                            const BoneData *bones)
{
    if (!model || !model->reflective)
        return;
    bool shader_program = shaders_in_use && current_program() != PROGRAM_FIXED;
    static std::vector<float> uv;  // scratch for the CPU mapping, reused frame to frame
    for (Model *m = choose_lod(model, model_position, eye); m; m = m->next) {
        // Only meshes with shininess -1 take part here.
        if (m->shininess != -1)
            continue;
        // Reflection colour is the mesh colour scaled by factor, with alpha 1.
        glColor4f(m->factor * m->colour[0], m->factor * m->colour[1], m->factor * m->colour[2], 1);
        // Under a shader program the mesh is drawn with its own arrays and no CPU mapping.
        if (shader_program) {
            draw_one(m, bones, true, nullptr);
            continue;
        }
        if (m->bone_count > 0)
            skin_mesh(m, bones);
        // Two texture coordinates per vertex, filled by env_map_coordinates for this eye and view.
        uv.resize((size_t)m->nv * 2);
        env_map_coordinates(m, model_position, eye, view, uv.data());
        draw_one(m, bones, false, uv.data());
    }
}
