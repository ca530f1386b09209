effect 1
# The demo's plane effect: the picture's colours turned round, tinted.
parameter texture Base
parameter float4 Tint
technique Main
  pass P0
    vertex
      out vec2 uv;
      out vec4 colour;
      void main() { uv = a_tex0.xy; colour = a_diffuse; gl_Position = dv_screen(a_position); }
    end
    fragment
      in vec2 uv;
      in vec4 colour;
      void main() { vec4 c = texture(Base, uv); o_color = vec4((1.0 - c.rgb) * Tint.rgb, c.a) * colour; }
    end
  end
end
