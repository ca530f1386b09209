effect 1
technique T
  pass P
    state 27 1
    vertex
    end
    fragment
