float4x4 m;
technique T { pass P { VertexShader = compile vs_2_0 main(); } }
