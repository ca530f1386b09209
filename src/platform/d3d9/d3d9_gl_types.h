// The scalar types of OpenGL under names of our own, so that the OpenGL
// backend's headers can declare GL objects and enums without including a GL
// header (only the backend's .cpp files do). They are the types the GL
// headers give GLenum, GLuint and GLint; each .cpp that includes GL checks it.
#pragma once

namespace platform::d3d9::gl {

using enum_t = unsigned int;  // GLenum
using name_t = unsigned int;  // GLuint: object names
using int_t = int;            // GLint

}  // namespace platform::d3d9::gl
