effect 1
parameter float4x4 WorldViewProj
parameter float Alpha
parameter texture Base
technique Main
  pass P0
    state AlphaBlendEnable True
    state SrcBlend SrcAlpha
    state DestBlend InvSrcAlpha
    state CullMode None
    vertex
      out vec2 uv;
      void main() { uv = a_tex0.xy; gl_Position = dv_clip(WorldViewProj * vec4(a_position.xyz, 1.0)); }
    end
    fragment
      in vec2 uv;
      void main() { o_color = texture(Base, uv) * vec4(1.0, 1.0, 1.0, Alpha); }
    end
  end
  pass P1
    state ZEnable 0x0
    vertex
      void main() { gl_Position = dv_screen(a_position); }
    end
    fragment
      void main() { o_color = vec4(1.0); }
    end
  end
end
technique Other
  pass Only
    vertex
    end
    fragment
    end
  end
end
