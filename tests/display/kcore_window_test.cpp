// Opens the real window from the real "kstart.kcf" next to the test program
// (the engine works in its program's folder), steps frames and shuts down.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kcore.h"
#include "kwindow.h"

namespace {

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    return std::filesystem::path(path).parent_path().string();
}

TEST(KCoreWindow, OpensTheConfiguredWindowStepsFramesAndShutsDown) {
    const std::string folder = ProgramFolder();
    const std::string log = folder + "/k_error_log.txt";
    std::filesystem::remove(log);
    ASSERT_TRUE(std::filesystem::exists(folder + "/kstart.kcf"));

    kcore* core = StartEngine(kstring("kstart.kcf"));
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->quit.load(), 0) << lasterror.c_str();
    ASSERT_TRUE(core->window);
    EXPECT_TRUE(core->window->HasContext());
    int w = 0, h = 0;
    SDL_GetWindowSize(core->window->sdlwindow, &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_STREQ(SDL_GetWindowTitle(core->window->sdlwindow), "Orvane");
    EXPECT_EQ(std::filesystem::current_path().string(), folder);
    ASSERT_TRUE(std::filesystem::exists(log));
    // Nothing plays sound: no audio client is started (its file-backed pool
    // alone passes a file-size limit of 60000 blocks).
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    for (int i = 0; i < 5; i++) {
        const int32_t sleep = core->FrameStep();
        ASSERT_GE(sleep, 0);
        SDL_Delay(static_cast<uint32_t>(sleep));
    }
    EXPECT_EQ(core->framecounter, 5u);
    core->Post(MsgQuit, nullptr, nullptr);
    EXPECT_EQ(core->FrameStep(), -1);
    delete core;
    EXPECT_EQ(enginecore, nullptr);
    EXPECT_EQ(std::filesystem::file_size(log), 0u) << "nothing went wrong, so the log stays empty";
}

}  // namespace
