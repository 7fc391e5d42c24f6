// Stand-in driver: device and pinned memory. Device memory is host memory
// whose address is the device address; fresh blocks are filled with 0xff
// bytes (NaN floats), so that a read of memory nobody wrote shows up.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "standinstate.h"

namespace standin {

namespace {

// A device's allocations start on 256-byte boundaries, and the stand-in's
// do too: a plane whose rows start where a device's would gives the warp
// segment counts (warpstats.h) a device would see. Freed with std::free.
constexpr size_t kDeviceAlignment = 256;

// Rounds the size up to a multiple of 256, which std::aligned_alloc needs as its size; 300 bytes
// become 512. For a size within 255 of the largest size_t the rounding wraps to a smaller number,
// so the check returns null rather than a block shorter than asked.
void* AllocateAligned(size_t bytes) {
  const size_t rounded = (bytes + kDeviceAlignment - 1) / kDeviceAlignment * kDeviceAlignment;
  return rounded < bytes ? nullptr : std::aligned_alloc(kDeviceAlignment, rounded);
}

}  // namespace

// upper_bound then one step back gives the block with the greatest start at or below the address.
// With a 512-byte block at 0x1000, 0x1100 for 64 bytes has offset 0x100, and 64 <= 512 - 256
// holds. Checking the offset first keeps the subtraction from wrapping.
const block* DeviceRange(state& s, CUctx_st* context, uintptr_t address, size_t bytes) {
  auto it = s.blocks.upper_bound(address);
  if (it == s.blocks.begin()) return nullptr;
  --it;
  const block& b = it->second;
  if (b.context != context) return nullptr;
  // Pinned memory is device memory only when it was allocated with CU_MEMHOSTALLOC_DEVICEMAP.
  if (b.pinned && !b.devicemap) return nullptr;
  if (address - it->first > b.bytes || bytes > b.bytes - (address - it->first)) return nullptr;
  return &b;
}

// Relies on spans being sorted by start, as DeviceMemory leaves them. The strict comparison
// rejects an address at a span's end, even for zero bytes.
bool devicememory::Holds(const void* address, size_t bytes) const {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  auto it = std::upper_bound(spans.begin(), spans.end(), at,
                             [](uintptr_t a, const std::pair<uintptr_t, size_t>& span) { return a < span.first; });
  if (it == spans.begin()) return false;
  --it;
  return at - it->first < it->second && bytes <= it->second - (at - it->first);
}

devicememory DeviceMemory() {
  state& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  devicememory memory;
  CUctx_st* context = Current(s);
  // Without a current context the snapshot is empty, so Holds is false for every address.
  if (!context) return memory;
  for (const auto& [start, b] : s.blocks)
    if (b.context == context && (!b.pinned || b.devicemap)) memory.spans.emplace_back(start, b.bytes);
  for (const CUgraphicsResource_st* r : s.resources)
    if (r->context == context && r->mapped && !r->shadow.empty())
      memory.spans.emplace_back(reinterpret_cast<uintptr_t>(r->shadow.data()), r->shadow.size());
  // The map yields blocks in start order, but GL shadows are appended after them, so the list is
  // sorted again.
  std::sort(memory.spans.begin(), memory.spans.end());
  return memory;
}

uint64_t DeviceMemoryVersion() {
  state& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.memoryversion;
}

}  // namespace standin

using namespace standin;

namespace standin {

// Only device blocks add to deviceused; pinned blocks do not use up totalmemory.
CUresult cuMemAlloc(CUdeviceptr* pointer, size_t bytes) {
  STANDIN_ENTER("cuMemAlloc");
  STANDIN_NEED_CONTEXT(context);
  if (!pointer || bytes == 0) return CUDA_ERROR_INVALID_VALUE;
  // Compares with the room left instead of adding to deviceused, so a huge request cannot wrap the
  // sum.
  if (bytes > s.setup.totalmemory - s.deviceused) return CUDA_ERROR_OUT_OF_MEMORY;
  void* memory = AllocateAligned(bytes);
  if (!memory) return CUDA_ERROR_OUT_OF_MEMORY;
  std::memset(memory, 0xff, bytes);
  s.blocks[reinterpret_cast<uintptr_t>(memory)] = block{bytes, context, false, false};
  s.deviceused += bytes;
  // A new block changes the set of addresses a kernel may hold, so the version moves.
  ++s.memoryversion;
  *pointer = reinterpret_cast<uintptr_t>(memory);
  return CUDA_SUCCESS;
}

CUresult cuMemFree(CUdeviceptr pointer) {
  STANDIN_ENTER("cuMemFree");
  STANDIN_NEED_CONTEXT(context);
  auto it = s.blocks.find(static_cast<uintptr_t>(pointer));
  // A device block is freed only by its exact start and only from its own context; pinned blocks
  // are refused here.
  if (it == s.blocks.end() || it->second.pinned || it->second.context != context) return CUDA_ERROR_INVALID_VALUE;
  FreeBlock(s, it);
  return CUDA_SUCCESS;
}

CUresult cuMemcpyHtoD(CUdeviceptr destination, const void* source, size_t bytes) {
  STANDIN_ENTER("cuMemcpyHtoD");
  STANDIN_NEED_CONTEXT(context);
  // A zero-byte copy succeeds before any pointer is looked at.
  if (bytes == 0) return CUDA_SUCCESS;
  if (!source || !DeviceRange(s, context, static_cast<uintptr_t>(destination), bytes)) return CUDA_ERROR_INVALID_VALUE;
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(destination)), source, bytes);
  // The host data may carry pointers into device memory, so each copy moves the version.
  ++s.memoryversion;
  return CUDA_SUCCESS;
}

CUresult cuMemcpyDtoH(void* destination, CUdeviceptr source, size_t bytes) {
  STANDIN_ENTER("cuMemcpyDtoH");
  STANDIN_NEED_CONTEXT(context);
  if (bytes == 0) return CUDA_SUCCESS;
  if (!destination || !DeviceRange(s, context, static_cast<uintptr_t>(source), bytes)) return CUDA_ERROR_INVALID_VALUE;
  // Reading device memory changes nothing a kernel sees, so the version stays.
  std::memcpy(destination, reinterpret_cast<const void*>(static_cast<uintptr_t>(source)), bytes);
  return CUDA_SUCCESS;
}

CUresult cuMemHostAlloc(void** pointer, size_t bytes, unsigned int flags) {
  STANDIN_ENTER("cuMemHostAlloc");
  STANDIN_NEED_CONTEXT(context);
  // Flags above 7 have a bit beyond the three lowest set and are refused.
  if (!pointer || bytes == 0 || flags > 7) return CUDA_ERROR_INVALID_VALUE;
  void* memory = AllocateAligned(bytes);
  if (!memory) return CUDA_ERROR_OUT_OF_MEMORY;
  std::memset(memory, 0xff, bytes);
  s.blocks[reinterpret_cast<uintptr_t>(memory)] =
      block{bytes, context, true, (flags & CU_MEMHOSTALLOC_DEVICEMAP) != 0};
  ++s.memoryversion;
  *pointer = memory;
  return CUDA_SUCCESS;
}

CUresult cuMemHostGetDevicePointer(CUdeviceptr* pointer, void* host, unsigned int flags) {
  STANDIN_ENTER("cuMemHostGetDevicePointer");
  STANDIN_NEED_CONTEXT(context);
  if (!pointer || !host || flags != 0) return CUDA_ERROR_INVALID_VALUE;
  // Mapping needs a context made with CU_CTX_MAP_HOST and memory allocated
  // with CU_MEMHOSTALLOC_DEVICEMAP.
  if (!(context->flags & CU_CTX_MAP_HOST)) return CUDA_ERROR_INVALID_VALUE;
  // Asking for one byte makes the host address lie inside a block that is device memory of this
  // context, which a pinned block without DEVICEMAP is not.
  if (!DeviceRange(s, context, reinterpret_cast<uintptr_t>(host), 1)) return CUDA_ERROR_INVALID_VALUE;
  *pointer = reinterpret_cast<uintptr_t>(host);
  return CUDA_SUCCESS;
}

CUresult cuMemFreeHost(void* pointer) {
  STANDIN_ENTER("cuMemFreeHost");
  STANDIN_NEED_CONTEXT(context);
  auto it = s.blocks.find(reinterpret_cast<uintptr_t>(pointer));
  // Only a pinned block, by its exact start, from the context that allocated it.
  if (it == s.blocks.end() || !it->second.pinned || it->second.context != context) return CUDA_ERROR_INVALID_VALUE;
  FreeBlock(s, it);
  return CUDA_SUCCESS;
}

}  // namespace standin
