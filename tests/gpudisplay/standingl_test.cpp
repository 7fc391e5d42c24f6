// The stand-in driver's GL buffer interop, against a real GL context: each
// call's success and its errors, and what a mapped buffer carries across.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpudisplay.h"

namespace {

class standingltest : public gpudisplaytest {
protected:
    void SetUp() override
    {
        gpudisplaytest::SetUp();
        if (HasFatalFailure())
            return;
        // Each test's buffer holds the bytes 0 to 63, so a read-write mapping can be checked for
        // carrying the old contents; it is unbound afterwards so every test starts with no array
        // buffer bound.
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        std::vector<uint8_t> bytes(64);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i);
        glBufferData(GL_ARRAY_BUFFER, 64, bytes.data(), GL_STREAM_COPY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    void TearDown() override
    {
        // The buffer goes before the base TearDown, which destroys the driver context and then
        // expects no graphics resource left alive.
        glDeleteBuffers(1, &buffer);
        gpudisplaytest::TearDown();
    }
    // Reads all 64 bytes back through GL, so a test sees what an unmap wrote into the GL buffer
    // rather than what the mapped memory holds.
    std::vector<uint8_t> BufferBytes()
    {
        std::vector<uint8_t> bytes(64);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, 64, bytes.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return bytes;
    }
    GLuint buffer = 0;
};

TEST_F(standingltest, RegisterMapWriteUnmapUnregister)
{
    // The program's own copy-read binding must survive the driver's copies.
    GLuint mine = 0;
    glGenBuffers(1, &mine);
    glBindBuffer(GL_COPY_READ_BUFFER, mine);

    CUgraphicsResource r = nullptr;
    ASSERT_EQ(cuGraphicsGLRegisterBuffer(&r, buffer, CU_GRAPHICS_REGISTER_FLAGS_WRITE_DISCARD), CUDA_SUCCESS);
    EXPECT_EQ(standin::LiveGraphicsResources(), 1u);
    CUdeviceptr address = 0;
    size_t bytes = 0;
    // A registered but unmapped resource has no pointer; unmapping it is an error too, not a
    // no-op.
    EXPECT_EQ(cuGraphicsResourceGetMappedPointer(&address, &bytes, r), CUDA_ERROR_NOT_MAPPED);
    EXPECT_EQ(cuGraphicsUnmapResources(1, &r, nullptr), CUDA_ERROR_NOT_MAPPED);

    ASSERT_EQ(cuGraphicsMapResources(1, &r, nullptr), CUDA_SUCCESS);
    // Maps are not counted: a second map fails instead of nesting, so one unmap ends the mapping.
    EXPECT_EQ(cuGraphicsMapResources(1, &r, nullptr), CUDA_ERROR_ALREADY_MAPPED);
    ASSERT_EQ(cuGraphicsResourceGetMappedPointer(&address, &bytes, r), CUDA_SUCCESS);
    ASSERT_NE(address, 0u);
    EXPECT_EQ(bytes, 64u);
    std::memset(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), 0xAB, bytes);  // the device writes
    ASSERT_EQ(cuGraphicsUnmapResources(1, &r, nullptr), CUDA_SUCCESS);
    // The unmap copies the mapped bytes into the GL buffer: all 64 now read 0xAB.
    EXPECT_EQ(BufferBytes(), std::vector<uint8_t>(64, 0xAB));
    EXPECT_EQ(cuGraphicsUnmapResources(1, &r, nullptr), CUDA_ERROR_NOT_MAPPED);

    // The driver's copy must leave the caller's GL_COPY_READ_BUFFER binding as it found it.
    GLint bound = 0;
    glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), mine);

    ASSERT_EQ(cuGraphicsUnregisterResource(r), CUDA_SUCCESS);
    EXPECT_EQ(standin::LiveGraphicsResources(), 0u);
    // An unregistered resource is no longer a handle.
    EXPECT_EQ(cuGraphicsMapResources(1, &r, nullptr), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuGraphicsResourceGetMappedPointer(&address, &bytes, r), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuGraphicsUnmapResources(1, &r, nullptr), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuGraphicsUnregisterResource(r), CUDA_ERROR_INVALID_HANDLE);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glDeleteBuffers(1, &mine);
}

TEST_F(standingltest, AReadWriteMappingCarriesTheBuffersContents)
{
    CUgraphicsResource r = nullptr;
    // Flags 0 is read-write: the mapping starts with the buffer's bytes, so p[63] reads 63, and
    // the unwritten p[2] comes back as 2 after the unmap.
    ASSERT_EQ(cuGraphicsGLRegisterBuffer(&r, buffer, 0), CUDA_SUCCESS);
    ASSERT_EQ(cuGraphicsMapResources(1, &r, nullptr), CUDA_SUCCESS);
    CUdeviceptr address = 0;
    size_t bytes = 0;
    ASSERT_EQ(cuGraphicsResourceGetMappedPointer(&address, &bytes, r), CUDA_SUCCESS);
    uint8_t* p = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[63], 63);
    p[1] = 200;
    ASSERT_EQ(cuGraphicsUnmapResources(1, &r, nullptr), CUDA_SUCCESS);
    const std::vector<uint8_t> after = BufferBytes();
    EXPECT_EQ(after[1], 200);
    EXPECT_EQ(after[2], 2);
    EXPECT_EQ(cuGraphicsUnregisterResource(r), CUDA_SUCCESS);
}

TEST_F(standingltest, ErrorsOfEachCall)
{
    CUgraphicsResource r = nullptr;
    CUdeviceptr address = 0;
    size_t bytes = 0;
    // Arguments.
    EXPECT_EQ(cuGraphicsGLRegisterBuffer(nullptr, buffer, 0), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuGraphicsGLRegisterBuffer(&r, 0, 0), CUDA_ERROR_INVALID_VALUE);
    // A name 1000 past the fixture's buffer is taken to name no GL buffer.
    EXPECT_EQ(cuGraphicsGLRegisterBuffer(&r, buffer + 1000, 0), CUDA_ERROR_INVALID_VALUE);  // not a buffer
    // 7 is not an accepted set of registration flags.
    EXPECT_EQ(cuGraphicsGLRegisterBuffer(&r, buffer, 7), CUDA_ERROR_INVALID_VALUE);
    ASSERT_EQ(cuGraphicsGLRegisterBuffer(&r, buffer, CU_GRAPHICS_REGISTER_FLAGS_WRITE_DISCARD), CUDA_SUCCESS);
    EXPECT_EQ(cuGraphicsMapResources(0, &r, nullptr), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuGraphicsMapResources(1, nullptr, nullptr), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuGraphicsMapResources(1, &r, reinterpret_cast<CUstream>(1)), CUDA_ERROR_NOT_SUPPORTED);
    ASSERT_EQ(cuGraphicsMapResources(1, &r, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(cuGraphicsResourceGetMappedPointer(nullptr, &bytes, r), CUDA_ERROR_INVALID_VALUE);

    // No current context: every call fails and nothing changes.
    CUcontext popped = nullptr;
    // With the fixture's context popped none is current, while r stays registered and mapped in
    // it.
    ASSERT_EQ(cuCtxPopCurrent(&popped), CUDA_SUCCESS);
    CUgraphicsResource other = nullptr;
    EXPECT_EQ(cuGraphicsGLRegisterBuffer(&other, buffer, 0), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuGraphicsResourceGetMappedPointer(&address, &bytes, r), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuGraphicsUnmapResources(1, &r, nullptr), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuGraphicsMapResources(1, &r, nullptr), CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_EQ(cuGraphicsUnregisterResource(r), CUDA_ERROR_INVALID_CONTEXT);

    // Another context does not own the registration.
    CUcontext second = nullptr;
    // The new context becomes current but does not own r, so r reads as an unknown handle;
    // destroying this context leaves r alive, one live resource.
    ASSERT_EQ(cuGLCtxCreate(&second, 0, 0), CUDA_SUCCESS);
    EXPECT_EQ(cuGraphicsResourceGetMappedPointer(&address, &bytes, r), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuGraphicsUnregisterResource(r), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuCtxDestroy(second), CUDA_SUCCESS);
    EXPECT_EQ(standin::LiveGraphicsResources(), 1u);

    // Back in the owner: still mapped; destroying the context frees it.
    ASSERT_EQ(cuCtxPushCurrent(popped), CUDA_SUCCESS);
    EXPECT_EQ(cuGraphicsResourceGetMappedPointer(&address, &bytes, r), CUDA_SUCCESS);
    // Destroying the owning context frees r even though it is still mapped; context is cleared so
    // the fixture's TearDown does not destroy it a second time.
    ASSERT_EQ(cuCtxDestroy(context), CUDA_SUCCESS);
    context = nullptr;
    EXPECT_EQ(standin::LiveGraphicsResources(), 0u);
}

}  // namespace
