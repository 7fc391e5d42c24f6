// Stand-in driver: OpenGL buffers shared with the device. Mapping reads the
// buffer into a host shadow, whose address is the device address the kernels
// write; unmapping writes the shadow back into the buffer. Both need the GL
// context current on the calling thread, as the interop calls of the driver
// do; the copy-read binding is used and restored, so no binding the program
// relies on changes.
#include <GL/glew.h>

#include "standinstate.h"

using namespace standin;

namespace {

// Runs `body` with `buffer` bound to GL_COPY_READ_BUFFER, restoring the
// previous binding.
template <class F>
void WithBuffer(unsigned int buffer, F body) {
  GLint previous = 0;
  glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
  glBindBuffer(GL_COPY_READ_BUFFER, buffer);
  body();
  glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(previous));
}

bool GlReady() { return glBindBuffer != nullptr && glGetBufferSubData != nullptr; }

// The resource was registered in this context and not unregistered since.
bool Registered(const state& s, CUgraphicsResource resource, const CUctx_st* context) {
  return s.resources.count(resource) && resource->context == context;
}

// What a map and an unmap check before changing anything: no stream, a
// list, and every resource in it registered in this context and, before
// the call, mapped as `mapped` says.
CUresult CheckMapList(const state& s, const CUctx_st* context, unsigned int count, CUgraphicsResource* resources,
                      CUstream stream, bool mapped) {
  if (stream != nullptr) return CUDA_ERROR_NOT_SUPPORTED;
  if (count == 0 || !resources) return CUDA_ERROR_INVALID_VALUE;
  for (unsigned int i = 0; i < count; ++i) {
    if (!Registered(s, resources[i], context)) return CUDA_ERROR_INVALID_HANDLE;
    if (resources[i]->mapped != mapped) return mapped ? CUDA_ERROR_NOT_MAPPED : CUDA_ERROR_ALREADY_MAPPED;
  }
  return CUDA_SUCCESS;
}

}  // namespace

namespace standin {

CUresult cuGraphicsGLRegisterBuffer(CUgraphicsResource* resource, unsigned int buffer, unsigned int flags) {
  STANDIN_ENTER("cuGraphicsGLRegisterBuffer");
  STANDIN_NEED_CONTEXT(context);
  if (!resource || buffer == 0 || flags > 2) return CUDA_ERROR_INVALID_VALUE;
  if (!GlReady() || !glIsBuffer(buffer)) return CUDA_ERROR_INVALID_VALUE;
  CUgraphicsResource_st* r = new CUgraphicsResource_st;
  r->context = context;
  r->buffer = buffer;
  r->flags = flags;
  s.resources.insert(r);
  *resource = r;
  return CUDA_SUCCESS;
}

CUresult cuGraphicsMapResources(unsigned int count, CUgraphicsResource* resources, CUstream stream) {
  STANDIN_ENTER("cuGraphicsMapResources");
  STANDIN_NEED_CONTEXT(context);
  if (CUresult r = CheckMapList(s, context, count, resources, stream, false)) return r;
  for (unsigned int i = 0; i < count; ++i) {
    CUgraphicsResource_st* r = resources[i];
    GLint bytes = 0;
    WithBuffer(r->buffer, [&] {
      glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &bytes);
      r->shadow.assign(static_cast<size_t>(bytes > 0 ? bytes : 0), 0);
      // A write-discard buffer's contents are undefined once mapped.
      if (bytes > 0 && r->flags != CU_GRAPHICS_REGISTER_FLAGS_WRITE_DISCARD)
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, bytes, r->shadow.data());
    });
    if (bytes <= 0) return CUDA_ERROR_MAP_FAILED;
    r->mapped = true;
  }
  return CUDA_SUCCESS;
}

CUresult cuGraphicsResourceGetMappedPointer(CUdeviceptr* pointer, size_t* bytes, CUgraphicsResource resource) {
  STANDIN_ENTER("cuGraphicsResourceGetMappedPointer");
  STANDIN_NEED_CONTEXT(context);
  if (!pointer || !bytes) return CUDA_ERROR_INVALID_VALUE;
  if (!Registered(s, resource, context)) return CUDA_ERROR_INVALID_HANDLE;
  if (!resource->mapped) return CUDA_ERROR_NOT_MAPPED;
  *pointer = reinterpret_cast<uintptr_t>(resource->shadow.data());
  *bytes = resource->shadow.size();
  return CUDA_SUCCESS;
}

CUresult cuGraphicsUnmapResources(unsigned int count, CUgraphicsResource* resources, CUstream stream) {
  STANDIN_ENTER("cuGraphicsUnmapResources");
  STANDIN_NEED_CONTEXT(context);
  if (CUresult r = CheckMapList(s, context, count, resources, stream, true)) return r;
  for (unsigned int i = 0; i < count; ++i) {
    CUgraphicsResource_st* r = resources[i];
    WithBuffer(r->buffer, [&] {
      glBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(r->shadow.size()), r->shadow.data());
    });
    r->mapped = false;
    r->shadow.clear();
    r->shadow.shrink_to_fit();
  }
  return CUDA_SUCCESS;
}

CUresult cuGraphicsUnregisterResource(CUgraphicsResource resource) {
  STANDIN_ENTER("cuGraphicsUnregisterResource");
  STANDIN_NEED_CONTEXT(context);
  if (!Registered(s, resource, context)) return CUDA_ERROR_INVALID_HANDLE;
  s.resources.erase(resource);
  delete resource;
  return CUDA_SUCCESS;
}

}  // namespace standin
