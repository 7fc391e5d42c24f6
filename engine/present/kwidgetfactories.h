#pragma once
// Registers the item factories of the presentation classes: sprite (6),
// sprite map (7), text box (12), label (13), console (19), slider (22),
// font atlas (24) and GUI skin (25). RegisterFactories calls it, so stored
// records of these classes can be read back once the engine has started.
void RegisterWidgetFactories();
