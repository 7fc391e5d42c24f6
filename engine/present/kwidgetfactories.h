#pragma once
// Registers the item factories of the presentation classes: sprite (6),
// sprite map (7), text box (12), label (13), skinned button (16), console
// (19), framed panel (20), slider (22), font atlas (24) and GUI skin (25).
// RegisterFactories calls it, so stored records of these classes can be read
// back once the engine has started.
void RegisterWidgetFactories();
