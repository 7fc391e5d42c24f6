#include "rootcamera.h"

#include "kcamera.h"
#include "kcore.h"
#include "kmother.h"
#include "kwindow.h"

void SetupRootCamera(kmother& root, kcore& core) {
  if (!core.window) return;
  auto* camera = dynamic_cast<kcamera*>(root.camera);
  if (!camera) {
    if (root.camera) return;  // a camera of another kind: not ours to replace
    camera = new kcamera();
    root.camera = camera;  // the container owns and deletes it
  }
  MakePixelCamera(*camera, *core.window);
  camera->MakeCurrent();
}
