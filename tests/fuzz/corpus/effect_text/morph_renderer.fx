effect 1
# The model renderer: a mask pass and six drawable passes.
parameter float4x4 projectMatrix
parameter float4x4 clipMatrix
parameter float4 baseColor
parameter float4 multiplyColor
parameter float4 screenColor
parameter float4 channelFlag
parameter texture mainTexture
parameter texture maskTexture
technique ShaderNames_SetupMask
  pass p0
    vertex
out vec2 v_uv;
out vec4 v_clip;
void main() {
    vec4 p = vec4(a_position.xy, 0.0, 1.0);
    vec4 c = projectMatrix * p;
    gl_Position = dv_clip(c);
    v_uv = vec2(a_tex0.x, 1.0 - a_tex0.y);
    v_clip = c;
}
    end
    fragment
in vec2 v_uv;
in vec4 v_clip;
void main() {
    vec2 c = v_clip.xy / v_clip.w;
    float inside = step(baseColor.x, c.x) * step(baseColor.y, c.y) *
                   step(c.x, baseColor.z) * step(c.y, baseColor.w);
    o_color = channelFlag * texture(mainTexture, v_uv).a * inside;
}
    end
  end
end
technique ShaderNames_Normal
  pass p0
    vertex
out vec2 v_uv;
out vec4 v_clip;
void main() {
    vec4 p = vec4(a_position.xy, 0.0, 1.0);
    vec4 c = projectMatrix * p;
    gl_Position = dv_clip(c);
    v_uv = vec2(a_tex0.x, 1.0 - a_tex0.y);
    v_clip = vec4(0.0, 0.0, 0.0, 1.0);
}
    end
    fragment
in vec2 v_uv;
in vec4 v_clip;
vec4 morph_color() {
    vec4 t = texture(mainTexture, v_uv);
    vec3 rgb = t.rgb * multiplyColor.rgb;
    rgb = rgb + screenColor.rgb - rgb * screenColor.rgb;
    vec4 color = vec4(rgb, t.a) * baseColor;
    color.rgb *= color.a;
    return color;
}
void main() { o_color = morph_color(); }
    end
  end
end
technique ShaderNames_NormalMasked
  pass p0
    vertex
out vec2 v_uv;
out vec4 v_clip;
void main() {
    vec4 p = vec4(a_position.xy, 0.0, 1.0);
    vec4 c = projectMatrix * p;
    gl_Position = dv_clip(c);
    v_uv = vec2(a_tex0.x, 1.0 - a_tex0.y);
    v_clip = clipMatrix * p;
}
    end
    fragment
in vec2 v_uv;
in vec4 v_clip;
vec4 morph_color() {
    vec4 t = texture(mainTexture, v_uv);
    vec3 rgb = t.rgb * multiplyColor.rgb;
    rgb = rgb + screenColor.rgb - rgb * screenColor.rgb;
    vec4 color = vec4(rgb, t.a) * baseColor;
    color.rgb *= color.a;
    return color;
}
float morph_coverage() {
    vec4 k = (1.0 - texture(maskTexture, v_clip.xy / v_clip.w)) * channelFlag;
    return k.r + k.g + k.b + k.a;
}
void main() { o_color = morph_color() * morph_coverage(); }
    end
  end
end
technique ShaderNames_NormalMaskedInverted
  pass p0
    vertex
out vec2 v_uv;
out vec4 v_clip;
void main() {
    vec4 p = vec4(a_position.xy, 0.0, 1.0);
    vec4 c = projectMatrix * p;
    gl_Position = dv_clip(c);
    v_uv = vec2(a_tex0.x, 1.0 - a_tex0.y);
    v_clip = clipMatrix * p;
}
    end
    fragment
in vec2 v_uv;
in vec4 v_clip;
vec4 morph_color() {
    vec4 t = texture(mainTexture, v_uv);
    vec3 rgb = t.rgb * multiplyColor.rgb;
    rgb = rgb + screenColor.rgb - rgb * screenColor.rgb;
    vec4 color = vec4(rgb, t.a) * baseColor;
    color.rgb *= color.a;
    return color;
}
float morph_coverage() {
    vec4 k = (1.0 - texture(maskTexture, v_clip.xy / v_clip.w)) * channelFlag;
    return k.r + k.g + k.b + k.a;
}
void main() { o_color = morph_color() * (1.0 - morph_coverage()); }
    end
  end
end
technique ShaderNames_NormalPremultipliedAlpha
  pass p0
    vertex
out vec2 v_uv;
out vec4 v_clip;
void main() {
    vec4 p = vec4(a_position.xy, 0.0, 1.0);
    vec4 c = projectMatrix * p;
    gl_Position = dv_clip(c);
    v_uv = vec2(a_tex0.x, 1.0 - a_tex0.y);
    v_clip = vec4(0.0, 0.0, 0.0, 1.0);
}
    end
    fragment
in vec2 v_uv;
in vec4 v_clip;
vec4 morph_color() {
    vec4 t = texture(mainTexture, v_uv);
    vec3 rgb = t.rgb * multiplyColor.rgb;
    rgb = rgb + screenColor.rgb * t.a - rgb * screenColor.rgb;
    return vec4(rgb, t.a) * baseColor;
}
void main() { o_color = morph_color(); }
    end
  end
end
technique ShaderNames_NormalMaskedPremultipliedAlpha
  pass p0
    vertex
out vec2 v_uv;
out vec4 v_clip;
void main() {
    vec4 p = vec4(a_position.xy, 0.0, 1.0);
    vec4 c = projectMatrix * p;
    gl_Position = dv_clip(c);
    v_uv = vec2(a_tex0.x, 1.0 - a_tex0.y);
    v_clip = clipMatrix * p;
}
    end
    fragment
in vec2 v_uv;
in vec4 v_clip;
vec4 morph_color() {
    vec4 t = texture(mainTexture, v_uv);
    vec3 rgb = t.rgb * multiplyColor.rgb;
    rgb = rgb + screenColor.rgb * t.a - rgb * screenColor.rgb;
    return vec4(rgb, t.a) * baseColor;
}
float morph_coverage() {
    vec4 k = (1.0 - texture(maskTexture, v_clip.xy / v_clip.w)) * channelFlag;
    return k.r + k.g + k.b + k.a;
}
void main() { o_color = morph_color() * morph_coverage(); }
    end
  end
end
technique ShaderNames_NormalMaskedInvertedPremultipliedAlpha
  pass p0
    vertex
out vec2 v_uv;
out vec4 v_clip;
void main() {
    vec4 p = vec4(a_position.xy, 0.0, 1.0);
    vec4 c = projectMatrix * p;
    gl_Position = dv_clip(c);
    v_uv = vec2(a_tex0.x, 1.0 - a_tex0.y);
    v_clip = clipMatrix * p;
}
    end
    fragment
in vec2 v_uv;
in vec4 v_clip;
vec4 morph_color() {
    vec4 t = texture(mainTexture, v_uv);
    vec3 rgb = t.rgb * multiplyColor.rgb;
    rgb = rgb + screenColor.rgb * t.a - rgb * screenColor.rgb;
    return vec4(rgb, t.a) * baseColor;
}
float morph_coverage() {
    vec4 k = (1.0 - texture(maskTexture, v_clip.xy / v_clip.w)) * channelFlag;
    return k.r + k.g + k.b + k.a;
}
void main() { o_color = morph_color() * (1.0 - morph_coverage()); }
    end
  end
end
