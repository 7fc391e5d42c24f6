#pragma once
// How the texts the user reads name a driver call's answer: its code and,
// for the codes a run or a module load meets, the code's name, as in
// "error 2, CUDA_ERROR_OUT_OF_MEMORY".
#include <string>

#include "cudadriver.h"

std::string DriverAnswer(CUresult result);
