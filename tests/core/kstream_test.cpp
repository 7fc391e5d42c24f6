#include <gtest/gtest.h>

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <random>
#include <string>

#include "kstream.h"
#include "kstring.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

std::string S(const kstring& s) { return std::string(s.data, s.length); }

}  // namespace

TEST(Kstream, NewStreamIsClosed) {
    kstream s;
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.readahead, 1);
    EXPECT_EQ(s.backend, kstream::Closed);
    s.Seek(10);  // ignored
    EXPECT_EQ(s.position, 0);
    char c = 'x';
    EXPECT_EQ(s.Read(&c, 1, 1), 0u);
    EXPECT_EQ(c, 'x');
    s.Write(&c, 1, 1);
    kstring line("old");
    EXPECT_EQ(S(s.ReadLine(line)), "");
}

TEST(Kstream, OpenModesAndFlags) {
    tempdir dir;
    const std::string existing = dir.File("existing.bin");
    struct Case {
        uint8_t openflags;
        bool ok;
        uint8_t flags;
        uint8_t readahead;
        std::string after;  // file contents after open and close
    } cases[] = {
        {0x8A, true, 0x8A, 1, "content"},  // read: container and sprite data files
        {0x08, true, 0x0A, 1, "content"},  // console scripts
        {0x88, true, 0x8A, 1, "content"},  // GUI skin
        {0x02, true, 0x0A, 1, "content"},  // read only is added
        {0x9A, true, 0x9A, 1, "content"},  // error log: read and write, never truncated
        {0x98, true, 0x9A, 1, "content"},  // item archives
        {0x92, true, 0x92, 0, ""},         // writing sprite data files truncates
        {0x11, true, 0x12, 0, ""},         // 0x01 is cleared
        {0x0C, false, 0x00, 1, "content"},  // 0x04 is refused
        {0x9E, false, 0x00, 1, "content"},
    };
    for (const Case& c : cases) {
        tempdir::WriteAll(existing, "content");
        kstream s;
        EXPECT_EQ(s.Open(c.openflags, kstring(existing.c_str()), 0), c.ok) << int(c.openflags);
        EXPECT_EQ(s.flags, c.flags) << int(c.openflags);
        EXPECT_EQ(s.readahead, c.readahead) << int(c.openflags);
        EXPECT_EQ(s.backend, c.ok ? kstream::PlainFile : kstream::Closed) << int(c.openflags);
        s.Close();
        EXPECT_EQ(s.flags, 0);
        EXPECT_EQ(tempdir::ReadAll(existing), c.after) << int(c.openflags);
    }
}

TEST(Kstream, MissingFiles) {
    tempdir dir;
    struct Case {
        uint8_t openflags;
        bool ok;
        bool created;
    } cases[] = {
        {0x08, false, false},  // a missing script is missing, not created
        {0x8A, false, false},
        {0x48, false, false},
        {0x9A, true, true},    // the error log is created on first use
        {0x98, true, true},
        {0x92, true, true},
        {0x04, false, false},
        {0x1C, false, false},  // refused before touching the file system
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.File("missing" + std::to_string(n++));
        kstream s;
        EXPECT_EQ(s.Open(c.openflags, kstring(path.c_str()), 16), c.ok) << int(c.openflags);
        EXPECT_EQ(s.IsOpen(), c.ok);
        if (c.ok) {
            kstring line("x");
            EXPECT_EQ(S(s.ReadLine(line)), "");
        }
        s.Close();
        EXPECT_EQ(fs::exists(path), c.created) << int(c.openflags);
    }

    kstream s;
    EXPECT_FALSE(s.Open(0x9A, kstring(""), 0));
    EXPECT_FALSE(s.Open(0x9A, kstring(dir.File("no/such/folder").c_str()), 0));
    EXPECT_EQ(s.flags, 0);
}

// Opening an existing file to read and write (0x9A) must fail without
// touching it when the file cannot be opened that way; only a missing file
// is created. A write-only file is the case that could be lost: it cannot be
// opened to read, yet opening it to write would truncate it. Root opens any
// file, so the open runs in a child that gives up root first (the file and
// its folder then belong to the user it becomes).
TEST(Kstream, ReadWriteExistingNeverTruncatesWhenOpenFails) {
    tempdir dir;
    const std::string path = dir.File("writeonly.txt");
    tempdir::WriteAll(path, "precious");
    fs::permissions(path, fs::perms::owner_write);
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.path.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
        kstream s;
        _exit(s.Open(0x9A, kstring(path.c_str()), 0) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the open succeeded; 2: root could not be given up";
    fs::permissions(path, fs::perms::owner_all);
    EXPECT_EQ(tempdir::ReadAll(path), "precious");

    // Paths no user can open: nothing is created on the way.
    const std::string regular = dir.File("regular.txt");
    tempdir::WriteAll(regular, "kept");
    for (const std::string& bad : {regular + "/inside.txt", dir.path.string()}) {
        kstream s;
        EXPECT_FALSE(s.Open(0x9A, kstring(bad.c_str()), 0)) << bad;
        EXPECT_EQ(s.flags, 0) << bad;
    }
    EXPECT_EQ(tempdir::ReadAll(regular), "kept");
}

TEST(Kstream, ReadLineSplitsAtNewlineAndNul) {
    tempdir dir;
    const std::string path = dir.File("lines.txt");
    tempdir::WriteAll(path, std::string("a\nb\r\nc\0d\n\ne", 12));
    for (uint32_t buffersize : {0u, 4u, 256u}) {
        kstream s;
        ASSERT_TRUE(s.Open(0x08, kstring(path.c_str()), buffersize));
        kstring line;
        const char* expected[] = {"a", "b\r", "c", "d", "", "e", "", ""};
        for (const char* e : expected) EXPECT_EQ(S(s.ReadLine(line)), e) << buffersize;
    }
}

TEST(Kstream, ReadLineKeepsAtMost1000Characters) {
    tempdir dir;
    const std::string path = dir.File("long.txt");
    std::string longline(1005, 'x');
    longline[1000] = 'L';  // the 1001st character is lost
    tempdir::WriteAll(path, longline + "\nnext\n");
    kstream s;
    ASSERT_TRUE(s.Open(0x08, kstring(path.c_str()), 0));
    kstring line;
    EXPECT_EQ(S(s.ReadLine(line)), std::string(1000, 'x'));
    EXPECT_EQ(S(s.ReadLine(line)), "xxxx");
    EXPECT_EQ(S(s.ReadLine(line)), "next");
    EXPECT_EQ(S(s.ReadLine(line)), "");
}

TEST(Kstream, WriteAfterTheLastLineLeavesNoGap) {
    // A last line without a terminator, short or of the full 1000
    // characters, leaves the stream at the end of the data.
    tempdir dir;
    const std::string path = dir.File("log.txt");
    for (const std::string& last : {std::string("last"), std::string(1000, 'x')}) {
        for (uint32_t buffersize : {0u, 7u}) {
            tempdir::WriteAll(path, "first\n" + last);
            kstream s;
            ASSERT_TRUE(s.Open(0x9A, kstring(path.c_str()), buffersize));
            kstring line;
            EXPECT_EQ(S(s.ReadLine(line)), "first");
            EXPECT_EQ(S(s.ReadLine(line)), last);
            EXPECT_EQ(S(s.ReadLine(line)), "");
            EXPECT_EQ(s.Offset(), static_cast<int64_t>(6 + last.size())) << last.size();
            s.Write("+", 1, 1);
            s.Close();
            EXPECT_EQ(tempdir::ReadAll(path), "first\n" + last + "+")
                << last.size() << " buffer " << buffersize;
        }
    }
}

TEST(Kstream, BufferedWritePatchedBySeek) {
    tempdir dir;
    const std::string path = dir.File("patched.bin");
    for (uint32_t buffersize : {0u, 256u, 7u}) {
        kstream s;
        ASSERT_TRUE(s.Open(0x92, kstring(path.c_str()), buffersize));
        std::string expected;
        for (int i = 0; i < 300; ++i) {
            const uint8_t b = static_cast<uint8_t>(i);
            s.Write(&b, 1, 1);
            expected.push_back(static_cast<char>(b));
        }
        EXPECT_EQ(s.Offset(), 300);
        s.Seek(10);
        const uint8_t patch = 0xEE;
        s.Write(&patch, 1, 1);
        expected[10] = static_cast<char>(patch);
        s.Close();
        EXPECT_EQ(tempdir::ReadAll(path), expected) << buffersize;
    }
}

TEST(Kstream, BufferedCountPatchAfterLargeWrites) {
    // A container writes a count, its children, then seeks back to patch the count.
    tempdir dir;
    const std::string path = dir.File("container.bin");
    kstream s;
    ASSERT_TRUE(s.Open(0x92, kstring(path.c_str()), 16));
    s.WriteLE<uint32_t>(0);
    std::string payload(100, 'p');  // larger than the buffer: goes straight to the file
    s.Write(payload.data(), 1, static_cast<uint32_t>(payload.size()));
    s.WriteLE<uint16_t>(0xBEEF);
    s.Seek(0);
    s.WriteLE<uint32_t>(0x01020304);
    s.Seek(106);
    s.WriteLE<uint8_t>(0x7A);  // lands after the u16, at the end
    s.Close();
    EXPECT_EQ(tempdir::ReadAll(path),
              std::string("\x04\x03\x02\x01", 4) + payload + "\xEF\xBE" + "z");
}

TEST(Kstream, BufferedReadFillsOnlyTheAskedBytes) {
    tempdir dir;
    const std::string path = dir.File("values.bin");
    tempdir::WriteAll(path, "\x01\x02\x03\x04\x05\x06\x07\x08");
    kstream s;
    ASSERT_TRUE(s.Open(0x8A, kstring(path.c_str()), 256));
    unsigned char destination[8];
    std::memset(destination, 0xCC, sizeof destination);
    EXPECT_EQ(s.Read(destination, 4, 1), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(destination), 8),
              std::string("\x01\x02\x03\x04\xCC\xCC\xCC\xCC", 8));
    EXPECT_EQ(s.Offset(), 4);
    uint32_t value = 0;
    EXPECT_TRUE(s.ReadLE(value));
    EXPECT_EQ(value, 0x08070605u);
    EXPECT_FALSE(s.ReadLE(value));  // end of file: untouched
    EXPECT_EQ(value, 0x08070605u);
    s.Seek(6);
    uint16_t tail[2] = {0, 0};
    EXPECT_EQ(s.Read(tail, 2, 2), 1u);  // one whole item of two
    EXPECT_EQ(tail[0], 0x0807);
}

TEST(Kstream, MixedReadsAndWritesMatchAModel) {
    // Random seeks, reads and writes through every back end must behave like
    // a plain byte array (reads past the end return only what is there).
    tempdir dir;
    for (uint32_t buffersize : {0u, 1u, 5u, 64u}) {
        const std::string path = dir.File("model" + std::to_string(buffersize));
        tempdir::WriteAll(path, std::string(50, 'a'));
        std::string model(50, 'a');
        kstream s;
        ASSERT_TRUE(s.Open(0x98, kstring(path.c_str()), buffersize));
        std::mt19937 random(1234 + buffersize);
        uint32_t position = 0;
        for (int step = 0; step < 400; ++step) {
            const int op = static_cast<int>(random() % 3);
            if (op == 0) {
                position = random() % 120;
                s.Seek(position);
            } else if (op == 1) {
                const uint32_t n = random() % 40 + 1;
                std::string bytes;
                for (uint32_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>('A' + random() % 26));
                s.Write(bytes.data(), 1, n);
                if (model.size() < position + n) model.resize(position + n, '\0');
                model.replace(position, n, bytes);
                position += n;
            } else {
                const uint32_t n = random() % 40 + 1;
                std::string got(n, '?');
                const uint32_t read = s.Read(got.data(), 1, n);
                const std::string want =
                    position < model.size() ? model.substr(position, n) : std::string();
                ASSERT_EQ(got.substr(0, read), want) << "buffer " << buffersize << " step " << step;
                position += read;
            }
            ASSERT_EQ(s.Offset(), position) << "buffer " << buffersize << " step " << step;
        }
        s.Close();
        EXPECT_EQ(tempdir::ReadAll(path), model) << buffersize;
    }
}

TEST(Kstream, FlushMakesCollectedBytesVisible) {
    tempdir dir;
    const std::string path = dir.File("flushed.bin");
    kstream s;
    ASSERT_TRUE(s.Open(0x92, kstring(path.c_str()), 64));
    s.Write("abc", 1, 3);
    EXPECT_EQ(tempdir::ReadAll(path), "");
    s.Flush();
    EXPECT_EQ(tempdir::ReadAll(path), "abc");
    s.Write("de", 1, 2);  // continues after the flushed bytes
    s.Close();
    EXPECT_EQ(tempdir::ReadAll(path), "abcde");
}

TEST(Kstream, DestructorWritesPendingBytes) {
    tempdir dir;
    const std::string path = dir.File("destroyed.bin");
    {
        kstream s;
        ASSERT_TRUE(s.Open(0x92, kstring(path.c_str()), 64));
        s.Write("pending", 1, 7);
    }
    EXPECT_EQ(tempdir::ReadAll(path), "pending");
}

TEST(Kstream, ReopenClosesFirst) {
    tempdir dir;
    const std::string first = dir.File("first.bin"), second = dir.File("second.bin");
    tempdir::WriteAll(second, "two");
    kstream s;
    ASSERT_TRUE(s.Open(0x92, kstring(first.c_str()), 64));
    s.Write("one", 1, 3);
    ASSERT_TRUE(s.Open(0x08, kstring(second.c_str()), 0));
    EXPECT_EQ(tempdir::ReadAll(first), "one");
    kstring line;
    EXPECT_EQ(S(s.ReadLine(line)), "two");
}
