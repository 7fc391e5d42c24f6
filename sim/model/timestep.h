#pragma once
// One time step of a run, every phase named in the order it runs. Both run
// drivers (the CPU workers and the GPU kernels) step through this function
// with their own operations for the phases, so the order is read here only.
//
// The time loop around it (runsteps, rundriverparts.h) opens the step: the
// step number goes up by one, a stop leaves the loop, a pause waits. After
// the step it counts it: time = steps done x time pitch.
//
// A step, at the time t the step opened with:
//   1. MeasureE  the E side of every due measurement except images: E as the
//                step before left it, before anything changes it.
//   2. UpdateH   the H half step, H from E, returning once H is final.
//   3. StartE    the E half step, E from the new H, starts.
//   4. MeasureH  the H side of every due measurement except images: H is
//                final and the E half step does not write it, so this may
//                run while the E half step does.
//   5. FinishE   returns once the E half step is done: both fields whole.
//   6. Pictures  the image measurements due at this step (both fields).
//   7. EndStep   what the back-end keeps until the step is whole is written
//                (the GPU's measurement entries).
//
// Each half step updates every node once by its kind (nodedispatch.h):
// constant media, faces that wrap around, dispersive media with their pole
// memories, PML layers with their split fields, and sources, whose
// excitation is computed at t inside their node update. There is no
// separate source, boundary or polarisation pass.
//
// The CPU back-end may update E of a row inside UpdateH as soon as every H
// it reads is new (slabschedule.h): no phase after MeasureE reads the old E,
// and the results are those of the two half steps in this order.
//
// Every operation answers whether it succeeded; the step stops at the first
// that did not (the driver then ends the run), and answers false.
template <class backend>
bool RunTimeStep(backend& b) {
  return b.MeasureE() && b.UpdateH() && b.StartE() && b.MeasureH() && b.FinishE() && b.Pictures() &&
         b.EndStep();
}
