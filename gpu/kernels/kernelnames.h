#pragma once
// Entry names of the kernels in the PTX modules (the mangled names of the
// kernels in simulationkernels.cu), used for the lookups and the host table.
namespace kernelname {

constexpr const char* kRunIterationHfromE = "_Z18RunIterationHfromEPK7simgridf";
constexpr const char* kRunIterationEfromH = "_Z18RunIterationEfromHPK7simgridf";

}  // namespace kernelname
