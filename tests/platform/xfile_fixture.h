// A small skinned model as a text X file: two bones, one triangle-and-quad
// mesh with skin weights, two animation sets and the three private data
// templates (material names, object transform, animation key list).
#pragma once

// Supplies one skinned model as text, small enough to check by hand. The raw string opens directly
// with the xof header, so no newline precedes it. Bone1 and Bone2 each move up by 1, which puts
// Bone2 at height 2, and the skin offsets of -1 and -2 undo exactly that. Vertex 2 is shared at
// 0.5 per bone; the others hang on one bone with weight 1.0. Three material names stand against
// two materials, the second of them unnamed. With 4800 ticks per second, Walk's last keys fall at
// one second and Idle's last scale key, at 2400, at half a second.
inline constexpr char kTwoBoneModel[] = R"(xof 0303txt 0032
template MeshMaterialName {
 <DC475F64-B932-4f21-95D2-9254B8D0157D>
 DWORD nMaterials;
 array STRING names[nMaterials];
}
template ObjectTransform {
 <DC2BED6E-02A4-41C5-98E9-A38269DE0459>
 array FLOAT values[9];
}
template AnimationKeyList {
 <46787183-A277-4CCB-B4FB-FA4ECA5676F6>
 STRING setName;
 DWORD mode;
 DWORD nKeys;
 array DWORD keys[nKeys][3];
}

// scale, rotation in degrees, translation
ObjectTransform { 2.0; 2.0; 2.0; 0.0; 90.0; 0.0; 1.0; 2.0; 3.0;; }
AnimationKeyList { "Walk"; 1; 2; 0, 0, 7, 80, 3, 42;; }

AnimTicksPerSecond { 4800; }

Frame Root {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
  Frame Bone1 {
    FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,1.0,0.0,1.0;; }
    Frame Bone2 {
      FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,1.0,0.0,1.0;; }
    }
  }
  Mesh Body {
    5;
    -1.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 1.0; 2.0; 0.0;, -1.0; 2.0; 0.0;, 0.0; 3.0; 0.0;;
    2;
    4; 0, 1, 2, 3;,
    3; 3, 2, 4;;
    MeshNormals { 1; 0.0; 0.0; -1.0;; 2; 4; 0, 0, 0, 0;, 3; 0, 0, 0;; }
    MeshTextureCoords { 5; 0.0; 1.0;, 1.0; 1.0;, 1.0; 0.0;, 0.0; 0.0;, 0.5; -0.5;; }
    MeshMaterialList {
      2; 2; 0, 1;;
      Material Skin {
        1.0; 1.0; 1.0; 1.0;; 8.0; 0.5; 0.5; 0.5;; 0.0; 0.0; 0.0;;
        TextureFilename { "body#skin.png"; }
      }
      Material {
        0.5; 0.5; 0.5; 1.0;; 0.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;;
        TextureFilename { "#face.png"; }
      }
    }
    MeshMaterialName { 3; "skin", "face", "extra"; }
    XSkinMeshHeader { 2; 4; 2; }
    SkinWeights {
      "Bone1"; 3; 0, 1, 2; 1.0, 1.0, 0.5;
      1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,-1.0,0.0,1.0;;
    }
    SkinWeights {
      "Bone2"; 3; 2, 3, 4; 0.5, 1.0, 1.0;
      1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,-2.0,0.0,1.0;;
    }
  }
}

AnimationSet Walk {
  Animation {
    { Bone1 }
    AnimationKey { 0; 2; 0; 4; 1.0, 0.0, 0.0, 0.0;;, 4800; 4; 0.7071068, 0.0, 0.0, 0.7071068;;; }
    AnimationKey { 2; 2; 0; 3; 0.0, 1.0, 0.0;;, 4800; 3; 0.0, 2.0, 0.0;;; }
  }
}
AnimationSet Idle {
  Animation {
    { Bone2 }
    AnimationKey { 1; 2; 0; 3; 1.0, 1.0, 1.0;;, 2400; 3; 2.0, 2.0, 2.0;;; }
    AnimationKey { 4; 1; 0; 16; 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,1.0,0.0,1.0;;; }
  }
}
)";
