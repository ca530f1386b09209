// The D3DX stand-in: what engine code includes in place of the D3DX header.
#pragma once

#include "platform/d3d9.h"
#include "platform/d3dx9/d3dx9_anim.h"
#include "platform/d3dx9/d3dx9_effect.h"
#include "platform/d3dx9/d3dx9_geometry.h"
#include "platform/d3dx9/d3dx9_line.h"
#include "platform/d3dx9/d3dx9_math.h"
#include "platform/d3dx9/d3dx9_mesh.h"
#include "platform/d3dx9/d3dx9_tex.h"
#include "platform/d3dx9/d3dx9_xfile.h"
