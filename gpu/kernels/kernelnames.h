#pragma once
// Entry names of the kernels in the PTX modules (the mangled names of the
// kernels in simulationkernels.cu), used for the lookups and the host table.
namespace kernelname {

constexpr const char* kRunIterationHfromE = "_Z18RunIterationHfromEPK7simgridf";
constexpr const char* kRunIterationEfromH = "_Z18RunIterationEfromHPK7simgridf";


// The draw kernels by draw mode (1 to 7): DrawEMEnergy, DrawEEnergy,
// DrawMEnergy, DrawEField, DrawHField, DrawPVector, DrawPVNorm.
constexpr const char* kDraw[7] = {
    "_Z12DrawEMEnergyPK7simgridPji", "_Z11DrawEEnergyPK7simgridPji", "_Z11DrawMEnergyPK7simgridPji",
    "_Z10DrawEFieldPK7simgridPji",   "_Z10DrawHFieldPK7simgridPji",  "_Z11DrawPVectorPK7simgridPji",
    "_Z10DrawPVNormPK7simgridPji",
};

}  // namespace kernelname
