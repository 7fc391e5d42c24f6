/*
 * Turns a driver result into user-facing text: always "error " plus the numeric code, and the
 * code's name only for the five codes the switch lists.
 */
#include "driveranswer.h"

std::string DriverAnswer(CUresult result) {
  const char* name = nullptr;
  switch (result) {
    case CUDA_ERROR_INVALID_PTX: name = "CUDA_ERROR_INVALID_PTX"; break;
    case CUDA_ERROR_INVALID_IMAGE: name = "CUDA_ERROR_INVALID_IMAGE"; break;
    case CUDA_ERROR_FILE_NOT_FOUND: name = "CUDA_ERROR_FILE_NOT_FOUND"; break;
    case CUDA_ERROR_INVALID_CONTEXT: name = "CUDA_ERROR_INVALID_CONTEXT"; break;
    case CUDA_ERROR_OUT_OF_MEMORY: name = "CUDA_ERROR_OUT_OF_MEMORY"; break;
    default: break;
  }
  const std::string code = "error " + std::to_string(static_cast<int>(result));
  // Any other code gives just the number, as "error 999".
  return name ? code + ", " + name : code;
}
