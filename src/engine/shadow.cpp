#include "engine/shadow.h"

#include "engine/graphic_services.h"
#include "engine/render_state.h"

namespace dunvel::core::ROUND_SHADOW {

void shadow_t::draw(const render::pass_info_t& pass) {
    ++generation;
    // A repeated frame number skips only the drawing; the lists are still emptied below.
    if (!indices.empty() && last_frame != pass.frame) {
        last_frame = pass.frame;
        IDirect3DTexture9* shadow_texture = texture ? texture->texture.get() : nullptr;
        graphic::sampler_state_guard mip(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        graphic::world_transform_guard world;
        graphic::fvf_guard fvf(graphic::textured_vertex_t<graphic::l_vertex_t>::fvf);
        graphic::texture_guard bound(0, shadow_texture);
        if (IDirect3DDevice9* d = graphic_services::d3d().device) {
            // Three indices make a triangle: a quad of 4 vertices and 6 indices gives 2
            // primitives. Direct3D has finished with the caller's memory when this returns, so the
            // vectors may be cleared; it also leaves stream 0 and the index buffer unset.
            d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                      static_cast<UINT>(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                      vertices.data(), sizeof(graphic::textured_vertex_t<graphic::l_vertex_t>));
        }
    }
    // clear() keeps the capacity, so refilling to a similar size needs no new allocation.
    vertices.clear();
    indices.clear();
}

}  // namespace dunvel::core::ROUND_SHADOW
