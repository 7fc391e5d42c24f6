#pragma once
// Entry names of the kernels in the PTX modules (the mangled names of the
// kernels in simulationkernels.cu), used for the lookups and the host table.
namespace kernelname {

constexpr const char* kRunIterationHfromE = "_Z18RunIterationHfromEPK7simgridf";
constexpr const char* kRunIterationEfromH = "_Z18RunIterationEfromHPK7simgridf";

// Sets its flag when a field component is infinite or NaN.
constexpr const char* kCheckFields = "_Z11CheckFieldsPK7simgridPii";

// The draw kernels by draw mode (1 to 7): DrawEMEnergy, DrawEEnergy,
// DrawMEnergy, DrawEField, DrawHField, DrawPVector, DrawPVNorm.
constexpr const char* kDraw[7] = {
    "_Z12DrawEMEnergyPK7simgridPji", "_Z11DrawEEnergyPK7simgridPji", "_Z11DrawMEnergyPK7simgridPji",
    "_Z10DrawEFieldPK7simgridPji",   "_Z10DrawHFieldPK7simgridPji",  "_Z11DrawPVectorPK7simgridPji",
    "_Z10DrawPVNormPK7simgridPji",
};


// The measurement kernels of each side, in the order 10m, 30m, 10ms, 30ms,
// 11, 33 (measurekernel).
constexpr const char* kMeasureE[6] = {
    "_Z11MeasureE10mPK7simgridPfifffffff",         "_Z11MeasureE30mPK7simgridPfiiiiffffffffffffff",
    "_Z12MeasureE10msPK7simgridPfifffffff",        "_Z12MeasureE30msPK7simgridPfiiiiffffffffffffff",
    "_Z10MeasureE11PK7simgridPfiffffff",           "_Z10MeasureE33PK7simgridPfiiiifffffffffffff",
};
constexpr const char* kMeasureH[6] = {
    "_Z11MeasureH10mPK7simgridPfifffffff",         "_Z11MeasureH30mPK7simgridPfiiiiffffffffffffff",
    "_Z12MeasureH10msPK7simgridPfifffffff",        "_Z12MeasureH30msPK7simgridPfiiiiffffffffffffff",
    "_Z10MeasureH11PK7simgridPfiffffff",           "_Z10MeasureH33PK7simgridPfiiiifffffffffffff",
};

}  // namespace kernelname
