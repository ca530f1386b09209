effect 1
# Shadow map of the field scene, from light 0.
#
# Technique RenderShadowScene:
#   pass 0 (Depth) draws the shadow casters into the map, which was cleared
#     to white (the far depth): each fragment writes its light-space depth
#     z / w. A texel of the caster's own texture ("SceneTex", stage 0 texture
#     transform "mTex0") with alpha under 0.5 writes nothing, so cut-out
#     leaves cast cut-out shadows.
#   pass 1 (Receive) draws the receivers again with the map projected onto
#     them ("mLVP": world x light view x light projection) and outputs the
#     factor the frame is multiplied by (blend ZERO, SRCCOLOR): 1.0 where lit,
#     "LightAmbient" where shadowed. The filter is a 2 x 2 percentage-closer
#     one: the four map texels around the point are compared with the
#     receiver's depth less "Bias" and the lit share blends between the two.
#     Points outside the map are lit.
parameter float4x4 mWVP
parameter float4x4 mTex0
parameter float4x4 mLVP
parameter float4x4 mWV
parameter float4x4 mP
parameter texture SceneTex
parameter texture ShadowTex
parameter float TexSize
parameter float Bias
parameter float LightAmbient
technique RenderShadowScene
  pass Depth
    vertex
      out vec2 uv;
      out vec2 depth;
      void main() {
        vec4 clip = mWVP * vec4(a_position.xyz, 1.0);
        uv = (mTex0 * vec4(a_tex0.xy, 1.0, 0.0)).xy;
        depth = clip.zw;
        gl_Position = dv_clip(clip);
      }
    end
    fragment
      in vec2 uv;
      in vec2 depth;
      void main() {
        float alpha = texture(SceneTex, uv).a;
        if (alpha < 0.5) discard;
        float z = depth.x / depth.y;
        o_color = vec4(z, z, z, 1.0);
      }
    end
  end
  pass Receive
    vertex
      out vec4 light;
      void main() {
        vec4 position = vec4(a_position.xyz, 1.0);
        light = mLVP * position;
        gl_Position = dv_clip(mP * (mWV * position));
      }
    end
    fragment
      in vec4 light;
      void main() {
        vec3 ndc = light.xyz / light.w;
        vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
        float lit = 1.0;
        if (light.w > 0.0 && uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0) {
          float texel = 1.0 / max(TexSize, 1.0);
          float depth = ndc.z - Bias;
          lit = 0.0;
          for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
              float stored = texture(ShadowTex, uv + vec2(float(i) - 0.5, float(j) - 0.5) * texel).r;
              lit += depth <= stored ? 0.25 : 0.0;
            }
          }
        }
        float factor = mix(LightAmbient, 1.0, lit);
        o_color = vec4(factor, factor, factor, 1.0);
      }
    end
  end
end
