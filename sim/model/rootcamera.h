#pragma once
// The camera of the programs' root container: one unit is one window pixel,
// the origin at the window's lower left corner, depths 0 to 300 in front of
// the eye. The console and the field picture are laid out in these units.
class kcore;
class kmother;

// Gives the root container a camera when the presentation layer made none,
// points it at the core's window and makes it the current camera. Nothing
// happens without a window.
void SetupRootCamera(kmother& root, kcore& core);
