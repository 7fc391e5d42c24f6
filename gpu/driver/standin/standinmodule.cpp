// Stand-in driver: PTX modules, the host kernel table and launches. A module
// is the PTX file itself, checked for its directives and entry names; a
// function is the host form of the kernel of that name; a launch runs the
// blocks of the grid on the stand-in's threads (blockpool.h), with
// subnormals flushed, or, counting warp segments, one block after another
// (warpstats.h); the blocks of kernels that wait at barriers run their
// threads as fibers (blockfibers.h).
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "blockpool.h"
#include "denormalmode.h"
#include "standinstate.h"
#include "warpstats.h"

thread_local uint3 blockIdx;
thread_local uint3 threadIdx;
thread_local dim3 blockDim;
thread_local dim3 gridDim;

void RegisterHostKernels(const hostkernel* table, size_t count) {
  standin::state& s = standin::State();
  std::lock_guard<std::mutex> hold(s.lock);
  for (size_t i = 0; i < count; ++i) s.kernels[table[i].name] = table[i];
}

void RegisterTracedHostKernels(const hostkernel* table, size_t count) {
  standin::state& s = standin::State();
  std::lock_guard<std::mutex> hold(s.lock);
  for (size_t i = 0; i < count; ++i) s.tracedkernels[table[i].name] = table[i].invoke;
}

using namespace standin;

namespace {

// What a module's PTX text declares: its entry names, and for each entry
// that bounds its blocks (.maxntid or .reqntid, as __launch_bounds__
// writes it) the most threads of one of its blocks.
struct ptxmodule {
  std::set<std::string> entries;
  std::map<std::string, size_t> blockbounds;
};

// The product of the up to three counts after a block bound directive, or 0.
size_t BlockBound(const std::string& line, size_t at) {
  std::istringstream counts(line.substr(at));
  size_t product = 0;
  unsigned long count = 0;
  for (int read = 0; read < 3 && counts >> count; ++read) {
    product = read == 0 ? count : product * count;
    char comma = 0;
    if (!(counts >> comma) || comma != ',') break;
  }
  return product;
}

// The module's entries and bounds, or false when it is not PTX (no .version
// and .target directives at the start of a line). A plain scan of the
// lines: modules are long, and nothing here needs more than words. A bound
// belongs to the entry declared last before it.
bool ParsePtx(const std::string& text, ptxmodule& module) {
  bool version = false, target = false;
  std::istringstream lines(text);
  std::string line, entryname;
  while (std::getline(lines, line)) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    version = version || line.compare(first, 9, ".version ") == 0;
    target = target || line.compare(first, 8, ".target ") == 0;
    for (const char* directive : {".maxntid", ".reqntid"}) {
      const size_t bound = line.find(directive);
      if (bound != std::string::npos && !entryname.empty())
        if (const size_t threads = BlockBound(line, bound + 8)) module.blockbounds[entryname] = threads;
    }
    const size_t entry = line.find(".entry");
    if (entry == std::string::npos) continue;
    size_t at = line.find_first_not_of(" \t", entry + 6);
    if (at == std::string::npos || at == entry + 6) continue;
    size_t end = at;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_' ||
                                 line[end] == '$'))
      ++end;
    if (end > at) {
      entryname = line.substr(at, end - at);
      module.entries.insert(entryname);
    }
  }
  return version && target;
}

// The most threads of a block of the module's kernels that wait at
// barriers, as far as their entries bound them: the fiber stacks a loaded
// module may need on every thread of the pool.
size_t CooperativeBlockThreads(const state& s, const ptxmodule& module) {
  size_t most = 0;
  for (const auto& [name, threads] : module.blockbounds) {
    auto kernel = s.kernels.find(name);
    if (kernel != s.kernels.end() && kernel->second.barriers) most = std::max(most, threads);
  }
  return most;
}

// Launch limits of the devices the stand-in pretends to have.
constexpr unsigned int kMaxBlockThreads = 1024;
constexpr unsigned int kMaxBlockX = 1024, kMaxBlockY = 1024, kMaxBlockZ = 64;
constexpr unsigned int kMaxGridX = 0x7fffffff, kMaxGridY = 65535, kMaxGridZ = 65535;
constexpr unsigned int kMaxSharedBytes = 48 * 1024;

}  // namespace

namespace standin {

CUresult cuModuleLoad(CUmodule* module, const char* path) {
  STANDIN_ENTER("cuModuleLoad");
  STANDIN_NEED_CONTEXT(context);
  if (!module || !path) return CUDA_ERROR_INVALID_VALUE;
  std::ifstream file(path, std::ios::binary);
  if (!file) return CUDA_ERROR_FILE_NOT_FOUND;
  std::ostringstream text;
  text << file.rdbuf();
  ptxmodule parsed;
  if (!ParsePtx(text.str(), parsed)) return CUDA_ERROR_INVALID_PTX;
  // What its launches will run on is taken now, before a program has
  // anything at stake; a launch of a kernel whose blocks the module does
  // not bound takes its stacks itself.
  if (!ReserveLaunches(std::min<size_t>(CooperativeBlockThreads(s, parsed), kMaxBlockThreads)))
    return CUDA_ERROR_OUT_OF_MEMORY;
  CUmod_st* m = new CUmod_st;
  m->context = context;
  m->entries = std::move(parsed.entries);
  s.modules.insert(m);
  *module = m;
  return CUDA_SUCCESS;
}

CUresult cuModuleUnload(CUmodule module) {
  STANDIN_ENTER("cuModuleUnload");
  STANDIN_NEED_CONTEXT(context);
  if (!module || !s.modules.count(module) || module->context != context) return CUDA_ERROR_INVALID_HANDLE;
  s.modules.erase(module);
  for (auto& f : module->functions) delete f.second;
  delete module;
  return CUDA_SUCCESS;
}

CUresult cuModuleGetFunction(CUfunction* function, CUmodule module, const char* name) {
  STANDIN_ENTER("cuModuleGetFunction");
  STANDIN_NEED_CONTEXT(context);
  if (!function || !name) return CUDA_ERROR_INVALID_VALUE;
  if (!module || !s.modules.count(module) || module->context != context) return CUDA_ERROR_INVALID_HANDLE;
  if (!module->entries.count(name)) return CUDA_ERROR_NOT_FOUND;
  auto kernel = s.kernels.find(name);
  if (kernel == s.kernels.end()) return CUDA_ERROR_NOT_FOUND;  // in the PTX but not built for the host
  CUfunc_st*& f = module->functions[name];
  if (!f) {
    f = new CUfunc_st;
    f->module = module;
    f->name = name;
    f->invoke = kernel->second.invoke;
    f->barriers = kernel->second.barriers;
    auto traced = s.tracedkernels.find(name);
    if (traced != s.tracedkernels.end()) f->traced = traced->second;
  }
  *function = f;
  return CUDA_SUCCESS;
}

CUresult cuLaunchKernel(CUfunction function, unsigned int gridx, unsigned int gridy, unsigned int gridz,
                        unsigned int blockx, unsigned int blocky, unsigned int blockz, unsigned int sharedbytes,
                        CUstream stream, void** parameters, void** extra) {
  hostkernelinvoker invoke = nullptr;
  hostkernelinvoker traced = nullptr;
  bool barriers = false;
  launchcheck check = nullptr;
  std::string name;
  deviceranges device;
  const bool counted = KernelStatsOn();
  {
    STANDIN_ENTER("cuLaunchKernel");
    STANDIN_NEED_CONTEXT(context);
    bool known = false;
    for (CUmod_st* m : s.modules)
      for (auto& f : m->functions) known = known || (f.second == function && m->context == context);
    if (!function || !known) return CUDA_ERROR_INVALID_HANDLE;
    if (stream != nullptr || extra != nullptr) return CUDA_ERROR_NOT_SUPPORTED;
    if (gridx == 0 || gridy == 0 || gridz == 0 || blockx == 0 || blocky == 0 || blockz == 0)
      return CUDA_ERROR_INVALID_VALUE;
    if (gridx > kMaxGridX || gridy > kMaxGridY || gridz > kMaxGridZ) return CUDA_ERROR_INVALID_VALUE;
    if (blockx > kMaxBlockX || blocky > kMaxBlockY || blockz > kMaxBlockZ) return CUDA_ERROR_INVALID_VALUE;
    if (static_cast<unsigned long long>(blockx) * blocky * blockz > kMaxBlockThreads)
      return CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES;
    if (sharedbytes > kMaxSharedBytes) return CUDA_ERROR_INVALID_VALUE;
    invoke = function->invoke;
    barriers = function->barriers;
    check = s.checklaunch;
    name = function->name;
    ++s.launches;
    if (counted && function->traced) {
      traced = function->traced;
      for (const auto& [start, b] : s.blocks)
        if (b.context == context && (!b.pinned || b.devicemap)) device.emplace_back(start, start + b.bytes);
      for (CUgraphicsResource_st* r : s.resources)
        if (r->context == context && r->mapped && !r->shadow.empty())
          device.emplace_back(reinterpret_cast<uintptr_t>(r->shadow.data()),
                              reinterpret_cast<uintptr_t>(r->shadow.data()) + r->shadow.size());
    }
  }
  if (check) check(name.c_str(), parameters);
  const flushdenormals ftz;
  const dim3 grid{gridx, gridy, gridz}, block{blockx, blocky, blockz};
  const launchedkernel kernel{name.c_str(), invoke, barriers};
  // Threads or stacks the system refuses: the launch did not run.
  const bool ran =
      traced ? RunCountedLaunch(launchedkernel{name.c_str(), traced, barriers}, parameters, grid, block, std::move(device))
             : RunLaunch(kernel, parameters, grid, block);
  return ran ? CUDA_SUCCESS : CUDA_ERROR_OUT_OF_MEMORY;
}

}  // namespace standin
