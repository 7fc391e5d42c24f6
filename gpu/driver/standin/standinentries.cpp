// Stand-in driver: its table of entry points, constant-initialised so that
// calls made before main (or without any driver choice, as in the tests)
// already reach it.
#include "standinstate.h"

namespace standin {

#define STANDIN_ENTRY(name, symbol, parameters, arguments) &standin::name,
constinit const cudaentrypoints entrypoints = {ORVANE_CUDA_ENTRY_POINTS(STANDIN_ENTRY)};
#undef STANDIN_ENTRY

}  // namespace standin
