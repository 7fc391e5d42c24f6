#pragma once
// Registers the item factories of the font atlas and the widgets of this
// folder: text box (12), label (13), slider (22) and font atlas (24).
// Called at start-up, after RegisterFactories.
void RegisterWidgetFactories();
