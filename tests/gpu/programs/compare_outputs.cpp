// Compares two measurement files of the same run from two back-ends: text
// files number by number, binary files as 4-byte floats. Numbers agree when
// they are within 1e-5 of each other relative to the larger, or within 1e-7
// of the file's largest magnitude (a sum that cancels to almost nothing keeps
// the rounding of its large terms). Exit 0 when the files agree.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ReadFile(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool IsText(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isprint(u) || std::isspace(u);
  });
}

// The file's numbers; false when a text word is no number.
bool Numbers(const std::string& bytes, bool text, std::vector<double>& out, std::vector<std::string>& layout) {
  if (!text) {
    if (bytes.size() % 4) return false;
    for (size_t i = 0; i < bytes.size(); i += 4) {
      float f;
      std::memcpy(&f, bytes.data() + i, 4);
      out.push_back(f);
    }
    return true;
  }
  // Text: the numbers, and the layout (the text with every number removed)
  // so that line structure must match too.
  std::istringstream lines(bytes);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    size_t count = 0;
    while (words >> word) {
      char* end = nullptr;
      const double v = std::strtod(word.c_str(), &end);
      if (end == word.c_str() || *end) return false;
      out.push_back(v);
      ++count;
    }
    layout.push_back(std::to_string(count));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_outputs EXPECTED ACTUAL\n");
    return 2;
  }
  std::string a, b;
  if (!ReadFile(argv[1], a) || !ReadFile(argv[2], b)) {
    std::fprintf(stderr, "cannot read the files\n");
    return 1;
  }
  const bool text = IsText(a) && IsText(b);
  std::vector<double> x, y;
  std::vector<std::string> lx, ly;
  if (!Numbers(a, text, x, lx) || !Numbers(b, text, y, ly)) {
    std::fprintf(stderr, "%s: not a file of numbers\n", argv[2]);
    return 1;
  }
  if (x.size() != y.size() || lx != ly) {
    std::fprintf(stderr, "%s: %zu numbers against %zu, or another line layout\n", argv[2], y.size(), x.size());
    return 1;
  }
  double largest = 0;
  for (double v : x) largest = std::max(largest, std::fabs(v));
  for (size_t i = 0; i < x.size(); ++i) {
    const double d = std::fabs(x[i] - y[i]);
    if (std::isnan(x[i]) || std::isnan(y[i]) ||
        (d > 1e-5 * std::max(std::fabs(x[i]), std::fabs(y[i])) && d > 1e-7 * largest)) {
      std::fprintf(stderr, "%s: number %zu is %.9g, expected %.9g\n", argv[2], i, y[i], x[i]);
      return 1;
    }
  }
  return 0;
}
