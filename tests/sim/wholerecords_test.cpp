// A measurement file on disk ends on a whole record after every record:
// the stream goes to disk at record ends only, so whatever ends the program
// between two records leaves no broken last line or record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "wholerecords.h"

namespace {

struct recordshape {
  const char* what;
  std::function<size_t(int)> length;  // bytes of record i
};

int64_t SizeOnDisk(FILE* file) {
  struct stat status {};
  EXPECT_EQ(fstat(fileno(file), &status), 0);
  return status.st_size;
}

TEST(WholeRecords, TheFileOnDiskEndsOnARecordEndAfterEveryRecord) {
  const recordshape shapes[] = {
      // Text lines that lengthen as the fields grow from zero, and vary.
      {"growing lines", [](int i) { return static_cast<size_t>(20 + (i % 7) * 6 + i / 25); }},
      // Binary records of one size, not a divisor of the stream's buffer.
      {"508-byte records", [](int) { return size_t{508}; }},
      // Records larger than the stream's buffer (a whole-grid dump).
      {"records larger than the buffer", [](int i) { return static_cast<size_t>(70000 + 13 * i); }},
  };
  for (const recordshape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    wholerecords records;
    records.Track(file);
    std::set<int64_t> ends{0};
    int64_t end = 0;
    for (int i = 0; i < 600; ++i) {
      const std::string record(shape.length(i) - 1, static_cast<char>('a' + i % 26));
      std::fputs(record.c_str(), file);
      std::fputc('\n', file);
      records.RecordEnded(file);
      end += static_cast<int64_t>(record.size() + 1);
      ends.insert(end);
      const int64_t ondisk = SizeOnDisk(file);
      ASSERT_TRUE(ends.count(ondisk)) << "after record " << i << " the file on disk holds " << ondisk
                                      << " bytes, inside a record";
    }
    EXPECT_EQ(records.FlushOrCutBack(file), 0);
    EXPECT_EQ(SizeOnDisk(file), end);
    records.Untrack();
    std::fclose(file);
  }
}

}  // namespace
