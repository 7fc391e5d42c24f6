#pragma once
// Expected compilation logs shared by the 2D and 3D builds: a line marked
// "2D|" or "3D|" belongs to that build only (the mark is dropped), every other
// line to both.
#include <string>

inline std::string LinesOfThisBuild(const std::string& marked) {
  const std::string mine = ORVANE_DIMS == 3 ? "3D|" : "2D|";
  const std::string other = ORVANE_DIMS == 3 ? "2D|" : "3D|";
  std::string log;
  size_t start = 0;
  while (start < marked.size()) {
    size_t end = marked.find('\n', start);
    end = end == std::string::npos ? marked.size() : end + 1;
    const std::string line = marked.substr(start, end - start);
    if (line.compare(0, 3, mine) == 0) log += line.substr(3);
    else if (line.compare(0, 3, other) != 0) log += line;
    start = end;
  }
  return log;
}
