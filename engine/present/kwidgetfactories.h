#pragma once
// Registers the item factories of the font atlas and the widgets of this
// folder: text box (12), label (13), skinned button (16), framed panel (20),
// slider (22) and font atlas (24).
// Called at start-up, after RegisterFactories.
void RegisterWidgetFactories();
