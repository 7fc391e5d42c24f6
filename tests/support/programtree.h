#pragma once
// The program's item tree without a window: the core, the root scene holding
// a console whose font has metrics only (no glyphs to draw), and the
// simulation model placed as the program entry places it (PlaceProgramModel,
// in the model's place, id 2), made current by "co 1/2" as at the program's
// start. Files the tree reads or writes go to the working folder current
// while it is made and while it goes.
#include "kconsole.h"
#include "kcore.h"
#include "kmother.h"
#include "kstring.h"
#include "metricsfont.h"
#include "programcolours.h"
#include "programstart.h"
#include "simmodel.h"

struct programtree {
  programtree() {
    core = new kcore(0);
    auto* root = new kmother(1);
    core->Adopt(root);
    root->Notify(MsgLoad, core, nullptr);
    console = new kconsole();
    console->Configure(vect2r{300, 550}, 100, metrics.font, metrics.font, metrics.font, 1);
    root->Adopt(console);
    root->Activate();
    model = new simmodel();
    PlaceProgramModel(*root, *model, *console, PROGRAM_VECTOR_COLOURS);
    console->ExecuteText(kstring("co 1/2"), 0);
  }
  ~programtree() {
    // The run ends and its driver and workers are joined before the tree goes.
    model->StopSimulation();
    delete core;
  }
  programtree(const programtree&) = delete;
  programtree& operator=(const programtree&) = delete;

  metricsfont metrics;  // made before the tree and released after it
  kcore* core;
  kconsole* console;
  simmodel* model;
};
