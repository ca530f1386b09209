-- The demo game's first script: the script host runs the label "top" at
-- start-up. Nothing happens yet; the screen stays black.
function top()
end
