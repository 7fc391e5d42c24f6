#include "rootcamera.h"

#include "kcamera.h"
#include "kcore.h"
#include "kmatrix.h"
#include "kmother.h"
#include "kwindow.h"

namespace {

kmatrix Column3(float x, float y, float z) {
  float values[3] = {x, y, z};
  return kmatrix::FromColumn(values, 3, 1);
}

}  // namespace

void SetupRootCamera(kmother& root, kcore& core) {
  if (!core.window) return;
  auto* camera = dynamic_cast<kcamera*>(root.camera);
  if (!camera) {
    if (root.camera) return;  // a camera of another kind: not ours to replace
    camera = new kcamera();
    root.camera = camera;  // the container owns and deletes it
  }
  const rect2r rect = core.window->GetRect();
  const float width = static_cast<uint16_t>(rect.width);
  const float height = static_cast<uint16_t>(rect.height);
  kmatrix up;
  up.SetUnitY();
  kmatrix::MakeLookAt(Column3(0, 0, 0), Column3(0, 0, 150), up, camera->view, &camera->inverseview);
  kmatrix::MakeOrtho(camera->projection, &camera->inverseprojection, 0, width, 0, height, 0, 300);
  camera->window = core.window.get();
  camera->UpdateProducts();
  camera->MakeCurrent();
}
