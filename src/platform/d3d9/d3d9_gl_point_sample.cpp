// A point-filtered scaled copy out of a target the GPU drew (a thumbnail of
// the back buffer, taken every frame): the picked texels are fetched on the
// GPU into a small target and only those come back, instead of the whole
// source being read back to pick a few of its texels on the CPU.
//
// The texels picked are those point_sample() names, computed on the CPU and
// handed over as a table of source columns and rows, so that both paths pick
// the same ones. An 8-bit channel goes through the fetch and the RGBA8
// target unchanged, so the bytes read back are the source's own.
#include "platform/d3d9/d3d9_gl_backend.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>

namespace platform::d3d9::gl {

namespace {

constexpr const char* point_vertex_text = R"(#version 330 core
void main() {
    // One triangle covering the whole target.
    gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1), 0.0, 1.0);
}
)";

constexpr const char* point_fragment_text = R"(#version 330 core
uniform sampler2D u_source;
uniform sampler2D u_index;  // row 0: the source column of each column; row 1: the source row of each row
uniform int u_level;
out vec4 o_color;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    int x = int(texelFetch(u_index, ivec2(at.x, 0), 0).r);
    int y = int(texelFetch(u_index, ivec2(at.y, 1), 0).r);
    o_color = texelFetch(u_source, ivec2(x, y), u_level);
}
)";

// The source formats whose texels come back exactly through an RGBA8
// target, read as GL_BGRA bytes (alpha 0xFF where the source has none, as
// its own read-back gives).
bool samples_exactly(const surface_store& s) {
    return (s.desc.Format == D3DFMT_A8R8G8B8 || s.desc.Format == D3DFMT_X8R8G8B8) &&
           s.desc.MultiSampleType == D3DMULTISAMPLE_NONE;
}

}  // namespace

bool gl_backend::make_point_sampler() {
    if (point_.program) return true;
    const GLuint vs = compile(GL_VERTEX_SHADER, point_vertex_text);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, point_fragment_text);
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return false;
    }
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        std::fprintf(stderr, "Direct3D: point-sampling program does not link:\n%s\n", log);
        glDeleteProgram(p);
        return false;
    }
    glUseProgram(p);
    context_->current_program = p;
    glUniform1i(glGetUniformLocation(p, "u_source"), 0);
    glUniform1i(glGetUniformLocation(p, "u_index"), 1);
    point_.level_at = glGetUniformLocation(p, "u_level");
    point_.level = 0;
    point_.program = p;
    glGenVertexArrays(1, &point_.vao);
    glGenFramebuffers(1, &point_.fbo);
    return true;
}

void gl_backend::drop_point_sampler() {
    if (!point_.program) return;
    context_->flush();
    if (context_->current_program == point_.program) {
        glUseProgram(0);
        context_->current_program = 0;
    }
    glDeleteProgram(point_.program);
    glDeleteVertexArrays(1, &point_.vao);
    glDeleteFramebuffers(1, &point_.fbo);
    const GLuint textures[2] = {point_.target, point_.index};
    glDeleteTextures(2, textures);
    for (auto& bound : context_->bound_textures) {
        if (bound == point_.target || bound == point_.index) bound = ~0u;
    }
    context_->bound_fbo = ~0u;
    point_ = {};
}

bool gl_backend::read_point_sampled(surface_store& source, const RECT& from, UINT dw, UINT dh,
                                    std::vector<uint8_t>& out) {
    if (dw == 0 || dh == 0 || !samples_exactly(source) || !context_->make_current()) return false;
    attachment_t read{};
    if (!attachment_of(source, read) || read.target != GL_TEXTURE_2D) return false;
    context_->flush();
    if (!make_point_sampler()) return false;

    // The target grows to the largest copy asked for and is drawn in part.
    if (point_.width < dw || point_.height < dh) {
        point_.width = std::max(point_.width, dw);
        point_.height = std::max(point_.height, dh);
        if (!point_.target) glGenTextures(1, &point_.target);
        glBindTexture(GL_TEXTURE_2D, point_.target);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(point_.width), GLsizei(point_.height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, point_.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, point_.target, 0);
        context_->bound_fbo = ~0u;
        context_->bound_textures.fill(~0u);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            drop_point_sampler();
            return false;
        }
    }

    // The source column of each column and the source row of each row,
    // exact as floats (sizes stay far below 2^24).
    const UINT sw = UINT(from.right - from.left), sh = UINT(from.bottom - from.top);
    const UINT n = std::max(dw, dh);
    std::vector<float> index(size_t{n} * 2, 0.0f);
    for (UINT x = 0; x < dw; ++x) index[x] = float(UINT(from.left) + point_sample(x, sw, dw));
    for (UINT y = 0; y < dh; ++y) index[n + y] = float(UINT(from.top) + point_sample(y, sh, dh));
    glActiveTexture(GL_TEXTURE1);
    context_->active_unit = 1;
    if (!point_.index) {
        glGenTextures(1, &point_.index);
        glBindTexture(GL_TEXTURE_2D, point_.index);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, point_.index);
    }
    if (index != point_.index_held) {
        if (point_.index_width != n) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, GLsizei(n), 2, 0, GL_RED, GL_FLOAT, index.data());
            point_.index_width = n;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(n), 2, GL_RED, GL_FLOAT, index.data());
        }
        point_.index_held = std::move(index);
    }
    glActiveTexture(GL_TEXTURE0);
    context_->active_unit = 0;
    glBindTexture(GL_TEXTURE_2D, read.name);
    context_->bound_textures[0] = ~0u;
    context_->bound_textures[1] = ~0u;

    if (context_->current_program != point_.program) {
        glUseProgram(point_.program);
        context_->current_program = point_.program;
    }
    if (point_.level != read.level) {
        glUniform1i(point_.level_at, read.level);
        point_.level = read.level;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, point_.fbo);
    context_->bound_fbo = ~0u;
    // Nothing of the draws' state may touch the texels: the next draw sets
    // its state afresh.
    context_->fixed_valid = false;
    for (int i = 0; i < 6; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, GLsizei(dw), GLsizei(dh));
    // Without the draws' sampler objects, whose states texelFetch ignores
    // but the software renderer would compile a program for each of.
    glBindSampler(0, 0);
    glBindSampler(1, 0);
    glBindVertexArray(point_.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(context_->vao);
    glBindSampler(0, context_->samplers[0]);
    glBindSampler(1, context_->samplers[1]);

    // Rows come back top first, as the source keeps them.
    out.resize(size_t{dw} * dh * 4);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, GLsizei(dw), GLsizei(dh), GL_BGRA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

}  // namespace platform::d3d9::gl
