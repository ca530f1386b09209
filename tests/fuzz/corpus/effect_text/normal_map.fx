effect 1
# Material shader of the field renderer: eight techniques, one pass each.
#
# Space: everything is lit in the mesh's own space. "mWV" carries a vertex
# to the view, "mP" (set once per frame) on to the clip space; "vEyePos" is
# the camera in mesh space and "LightObj" holds eight lights already carried
# into mesh space.
#
# "LightObj": eight records of 26 floats, one after the other (52 float4):
#   0 type (the bits of an integer: 1 point, 2 spot, 3 directional, any
#     other value: no light), 1-4 diffuse, 5-8 specular, 9-12 ambient,
#   13-15 position, 16-18 direction, 19 range, 20 falloff,
#   21-23 attenuation, 24 theta, 25 phi.
# A directional light adds diffuse x (theta x max(N.L, 0) + phi): with
# lighting on theta is 1 and phi 0, with lighting off theta 0 and phi 1, so
# an unlit material takes its diffuse colour whole. A point light adds
# diffuse x max(N.L, 0) / (a0 + a1 d + a2 d^2); a spot light the same inside
# its cone (full inside theta / 2, fading out to phi / 2 around
# "direction"). Every light adds its ambient x the material's ambient.
# Without any light and with "AmbientColor" and "Power" 0 the colour is
# taken unlit. Specular: "LightSpecular" x the light's specular x
# max(N.H, 0)^"Power", H the half vector of light and eye, when "Power" is
# above 0.
#
# The diffuse colour of the material is the vertex colour (its alpha fades
# see-through occluders); "Material" (the device material as 17 floats:
# diffuse, ambient, specular, emissive, power) gives ambient and emissive.
#
# Fog: "vFog" (x + y z, z the view depth) is the share of the surface that
# stays; all zero means no fog. The fog colour is the device's.
#
# Texture coordinates: set 0 through "mTex0" for the texture and the maps,
# set 0 through "mTex1" for the second scroll layer. Motion comes only from these two matrices (the
# renderer scrolls them); there is no time parameter.
#
# Techniques:
#   DefaultMap     the texture, lit per pixel with the vertex normal (a
#                  second texture layer is drawn by the fixed-function
#                  stages only: nothing tells the shader whether one is set).
#   DefaultMap2    two scroll layers of the texture multiplied, alpha 4 x
#                  the product (as two MODULATE2X stages).
#   NormalMap      the normal from "NormalMap" (rgb = 0.5 + 0.5 n in the
#                  tangent frame TANGENT, BINORMAL, NORMAL) lights the texture.
#   ParallaxMap    as NormalMap, the coordinates shifted first by
#                  "HeightScale" x (h - 0.5) along the eye direction in the
#                  tangent frame, h the normal map's alpha.
#   ReflectMap     as NormalMap, blended with its surroundings: "ReflectMap"
#                  (the scene drawn mirrored) read at the pixel's own screen
#                  position, x scaled about the centre by "Aspect", shifted
#                  by the normal's tangent part x "WaterWave"; and/or
#                  "CubeMap" read along the eye ray reflected on the normal
#                  ("ReflectEnable", "CubeEnable" choose; both: their mean).
#                  The blend is 0.25 + 0.5 (1 - N.E)^2 (more at grazing
#                  angles).
#   WaterMap       water: the normal is the mean of the normal map at both
#                  scroll layers (they drift apart, so the waves move), the
#                  texture is read shifted by it x "WaterWave", then blended
#                  with the surroundings as in ReflectMap.
#   UnderMap       water over "UNDER" (the view below the surface) read at
#                  the screen position shifted by the normal x "UnderWave":
#                  the lit water texture laid over it by the texture's
#                  alpha; the result is opaque.
#   WaterUnderMap  UnderMap, then blended with the surroundings.
parameter float4x4 mWV
parameter float4x4 mP
parameter float4x4 mTex0
parameter float4x4 mTex1
parameter float4 vEyePos
parameter float4 AmbientColor
parameter float4[52] LightObj
parameter float4[5] Material
parameter float4 LightSpecular
parameter float Power
parameter float4 vFog
parameter float WaterWave
parameter float Aspect
parameter float ReflectEnable
parameter float CubeEnable
parameter float UnderWave
parameter float HeightScale
parameter texture DecaleTex
parameter texture NormalMap
parameter texture ReflectMap
parameter texture UnderMap
parameter texturecube CubeMap
common vertex
  out vec3 v_position;
  out vec3 v_normal;
  out vec3 v_tangent;
  out vec3 v_binormal;
  out vec2 v_uv0;
  out vec2 v_uv1;
  out vec4 v_colour;
  out vec4 v_screen;
  out float v_fog;
  void field_vertex() {
    vec4 position = vec4(a_position.xyz, 1.0);
    vec4 view = mWV * position;
    vec4 clip = mP * view;
    gl_Position = dv_clip(clip);
    v_screen = clip;
    v_position = a_position.xyz;
    v_normal = a_normal;
    v_tangent = a_tangent;
    v_binormal = a_binormal;
    v_uv0 = (mTex0 * vec4(a_tex0.xy, 1.0, 0.0)).xy;
    v_uv1 = (mTex1 * vec4(a_tex0.xy, 1.0, 0.0)).xy;
    v_colour = a_diffuse;
    bool fogged = vFog.x != 0.0 || vFog.y != 0.0;
    v_fog = fogged ? clamp(vFog.x + vFog.y * view.z, 0.0, 1.0) : 1.0;
  }
end
common fragment
  in vec3 v_position;
  in vec3 v_normal;
  in vec3 v_tangent;
  in vec3 v_binormal;
  in vec2 v_uv0;
  in vec2 v_uv1;
  in vec4 v_colour;
  in vec4 v_screen;
  in float v_fog;

  float light_value(int k) { return LightObj[k >> 2][k & 3]; }
  vec3 light_vector(int k) { return vec3(light_value(k), light_value(k + 1), light_value(k + 2)); }

  vec3 unit(vec3 v, vec3 fallback) {
    float l = length(v);
    return l > 1e-6 ? v / l : fallback;
  }

  vec3 eye_direction() { return unit(vEyePos.xyz - v_position, vec3(0.0, 1.0, 0.0)); }

  // Diffuse light (rgb) and specular light (rgb) at the normal n.
  void field_light(vec3 n, out vec3 diffuse, out vec3 specular) {
    vec3 e = eye_direction();
    diffuse = AmbientColor.rgb * Material[1].rgb + Material[3].rgb;
    specular = vec3(0.0);
    bool any_light = false;
    for (int i = 0; i < 8; ++i) {
      int b = i * 26;
      int type = floatBitsToInt(light_value(b));
      if (type < 1 || type > 3) continue;
      any_light = true;
      vec3 l;
      float amount;
      if (type == 3) {
        l = unit(-light_vector(b + 16), vec3(0.0, 1.0, 0.0));
        amount = light_value(b + 24) * max(dot(n, l), 0.0) + light_value(b + 25);
      } else {
        vec3 d = light_vector(b + 13) - v_position;
        float distance = length(d);
        l = unit(d, vec3(0.0, 1.0, 0.0));
        vec3 a = light_vector(b + 21);
        amount = max(dot(n, l), 0.0) / max(a.x + a.y * distance + a.z * distance * distance, 1e-4);
        if (type == 2) {
          float inner = cos(light_value(b + 24) * 0.5), outer = cos(light_value(b + 25) * 0.5);
          float along = dot(-l, unit(light_vector(b + 16), vec3(0.0, -1.0, 0.0)));
          amount *= clamp((along - outer) / max(inner - outer, 1e-4), 0.0, 1.0);
        }
      }
      diffuse += light_vector(b + 1) * amount + light_vector(b + 9) * Material[1].rgb;
      if (Power > 0.0 && amount > 0.0) {
        vec3 h = unit(l + e, n);
        specular += LightSpecular.rgb * light_vector(b + 5) * pow(max(dot(n, h), 0.0), Power);
      }
    }
    if (!any_light && AmbientColor.rgb == vec3(0.0) && Power == 0.0) diffuse = vec3(1.0);
    diffuse = clamp(diffuse, 0.0, 1.0);
  }

  vec3 vertex_normal() { return unit(v_normal, vec3(0.0, 1.0, 0.0)); }

  // The normal of the normal map at uv, in mesh space.
  vec3 mapped_normal(vec2 uv) {
    vec3 m = texture(NormalMap, uv).xyz * 2.0 - 1.0;
    vec3 n = vertex_normal();
    return unit(unit(v_tangent, vec3(1.0, 0.0, 0.0)) * m.x + unit(v_binormal, vec3(0.0, 0.0, 1.0)) * m.y + n * m.z, n);
  }

  // The tangent part of the normal map at uv: how far the waves shift a look-up.
  vec2 wave(vec2 uv) { return texture(NormalMap, uv).xy * 2.0 - 1.0; }

  vec2 screen_position() {
    vec2 ndc = v_screen.xy / max(abs(v_screen.w), 1e-6);
    return vec2(0.5 + 0.5 * ndc.x * Aspect, 0.5 - 0.5 * ndc.y);
  }

  // What the surface reflects.
  vec3 surroundings(vec3 n, vec2 shift) {
    vec3 sum = vec3(0.0);
    float count = 0.0;
    if (ReflectEnable > 0.5) {
      sum += texture(ReflectMap, screen_position() + shift * WaterWave).rgb;
      count += 1.0;
    }
    if (CubeEnable > 0.5) {
      sum += texture(CubeMap, reflect(-eye_direction(), n)).rgb;
      count += 1.0;
    }
    return count > 0.0 ? sum / count : vec3(0.0);
  }

  float reflection_share(vec3 n) {
    float facing = 1.0 - max(dot(n, eye_direction()), 0.0);
    return (ReflectEnable > 0.5 || CubeEnable > 0.5) ? 0.25 + 0.5 * facing * facing : 0.0;
  }

  vec4 lit(vec4 texel, vec3 n) {
    vec3 diffuse, specular;
    field_light(n, diffuse, specular);
    return vec4(diffuse * v_colour.rgb * texel.rgb + specular, v_colour.a * texel.a);
  }

  vec4 fogged(vec4 colour) {
    if (dv_fog_color.a > 0.5) colour.rgb = mix(dv_fog_color.rgb, colour.rgb, v_fog);
    return colour;
  }
end
technique DefaultMap
  pass P0
    vertex
      void main() { field_vertex(); }
    end
    fragment
      void main() {
        o_color = fogged(lit(texture(DecaleTex, v_uv0), vertex_normal()));
      }
    end
  end
end
technique DefaultMap2
  pass P0
    vertex
      void main() { field_vertex(); }
    end
    fragment
      void main() {
        vec4 a = texture(DecaleTex, v_uv0), b = texture(DecaleTex, v_uv1);
        vec4 colour = lit(vec4(a.rgb * b.rgb, 1.0), vertex_normal());
        colour.a = clamp(2.0 * b.a * clamp(2.0 * a.a * v_colour.a, 0.0, 1.0), 0.0, 1.0);
        o_color = fogged(colour);
      }
    end
  end
end
technique NormalMap
  pass P0
    vertex
      void main() { field_vertex(); }
    end
    fragment
      void main() { o_color = fogged(lit(texture(DecaleTex, v_uv0), mapped_normal(v_uv0))); }
    end
  end
end
technique ParallaxMap
  pass P0
    vertex
      void main() { field_vertex(); }
    end
    fragment
      void main() {
        vec3 e = eye_direction();
        vec3 t = unit(v_tangent, vec3(1.0, 0.0, 0.0)), b = unit(v_binormal, vec3(0.0, 0.0, 1.0));
        vec3 along = vec3(dot(e, t), dot(e, b), dot(e, vertex_normal()));
        float h = texture(NormalMap, v_uv0).a;
        vec2 uv = v_uv0 + (h - 0.5) * HeightScale * along.xy / max(along.z, 0.2);
        o_color = fogged(lit(texture(DecaleTex, uv), mapped_normal(uv)));
      }
    end
  end
end
technique ReflectMap
  pass P0
    vertex
      void main() { field_vertex(); }
    end
    fragment
      void main() {
        vec3 n = mapped_normal(v_uv0);
        vec4 colour = lit(texture(DecaleTex, v_uv0), n);
        colour.rgb = mix(colour.rgb, surroundings(n, wave(v_uv0)), reflection_share(n));
        o_color = fogged(colour);
      }
    end
  end
end
technique WaterMap
  pass P0
    vertex
      void main() { field_vertex(); }
    end
    fragment
      void main() {
        vec2 shift = (wave(v_uv0) + wave(v_uv1)) * 0.5;
        vec3 n = unit(mapped_normal(v_uv0) + mapped_normal(v_uv1), vertex_normal());
        vec4 colour = lit(texture(DecaleTex, v_uv0 + shift * WaterWave), n);
        colour.rgb = mix(colour.rgb, surroundings(n, shift), reflection_share(n));
        o_color = fogged(colour);
      }
    end
  end
end
technique UnderMap
  pass P0
    vertex
      void main() { field_vertex(); }
    end
    fragment
      void main() {
        vec2 shift = (wave(v_uv0) + wave(v_uv1)) * 0.5;
        vec3 n = unit(mapped_normal(v_uv0) + mapped_normal(v_uv1), vertex_normal());
        vec4 water = lit(texture(DecaleTex, v_uv0 + shift * WaterWave), n);
        vec3 below = texture(UnderMap, screen_position() + shift * UnderWave).rgb;
        o_color = fogged(vec4(mix(below, water.rgb, water.a), 1.0));
      }
    end
  end
end
technique WaterUnderMap
  pass P0
    vertex
      void main() { field_vertex(); }
    end
    fragment
      void main() {
        vec2 shift = (wave(v_uv0) + wave(v_uv1)) * 0.5;
        vec3 n = unit(mapped_normal(v_uv0) + mapped_normal(v_uv1), vertex_normal());
        vec4 water = lit(texture(DecaleTex, v_uv0 + shift * WaterWave), n);
        vec3 below = texture(UnderMap, screen_position() + shift * UnderWave).rgb;
        vec3 colour = mix(below, water.rgb, water.a);
        colour = mix(colour, surroundings(n, shift), reflection_share(n));
        o_color = fogged(vec4(colour, 1.0));
      }
    end
  end
end
# Closing note: only the technique names, the parameters and the vertex
# inputs (COLOR0, TEXCOORD0/1, NORMAL, TANGENT, BINORMAL) are fixed by the
# renderer; the formulas above are this file's own. "Aspect" reaches the
# shader as 1.0 while the renderer has no ratio for it. "WaterWave" and
# "UnderWave" are the material's two water values (0.06 and 0.02 unless
# the material file gives others); "HeightScale" is its normal-map value.
