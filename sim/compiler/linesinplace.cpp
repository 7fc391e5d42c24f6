/*
 * Warnings for lines whose words stand in the wrong place: words after a keyword's values, a
 * keyword of another section, and a section header inside a section. SectionOfKeyword finds a
 * keyword's section in one table listing the keywords of every section, and
 * WarnKeywordOfAnotherSection uses it on the current line's first word. Each function only logs.
 */
#include "linesinplace.h"

#include <string>

#include "compilerlines.h"

void WarnWordsAfterValues(simcompiler& c, const std::vector<kstring>& words, uint32_t used, const char* form) {
  // Nothing is said when no word follows the `used` ones or when `used` is 0: "PML 1 1 16 x" with
  // used 4 reports "x".
  if (words.size() <= used || used == 0) return;
  std::string extra;
  for (size_t i = used; i < words.size(); ++i) {
    if (!extra.empty()) extra += ' ';
    extra += words[i].c_str();
  }
  CompileLog(c, "warning : words after the values of this \"%s\" line are ignored : \"%s\" (the line reads %s)\n",
             words[0].c_str(), extra.c_str(), form);
}

void WarnWordsAfterValues(simcompiler& c, uint32_t used, const char* form) {
  WarnWordsAfterValues(c, c.words, used, form);
}

namespace {

struct sectionkeywords {
  const char* section;
  // The parameters list fills 13 slots and its null the fourteenth.
  const char* keywords[14];  // ended by a null
};

// Every keyword, by the section that reads it.
constexpr sectionkeywords SECTION_KEYWORDS[] = {
    {"parameters",
     {"nnodesx", "nnodesy", "nnodesz", "ntimesteps", "pitch", "xpitch", "ypitch", "zpitch", "tpitch", "finaltime",
      "output", "verbose", "colorscale", nullptr}},
    {"materials", {"material", "arbitrary_material", "pole", nullptr}},
    {"geometry",
     {"parallelogram", "cylinder", "cone", "sphere", "image", "entity", "array", "rotation", nullptr}},
    {"limits", {"PML", "PMLs", "PML_direction", "periodic_direction", nullptr}},
    {"sources", {"make", "put", nullptr}},
    {"measurements", {"measure", nullptr}},
};

}  // namespace

const char* SectionOfKeyword(const kstring& word) {
  for (const sectionkeywords& s : SECTION_KEYWORDS)
    for (const char* const* k = s.keywords; *k; ++k)
      if (kstring::Equals(word, kstring(*k))) return s.section;
  return nullptr;
}

bool WarnKeywordOfAnotherSection(simcompiler& c, const char* section) {
  // A line of one word is not warned about and answers false.
  if (c.wordcount < 2) return false;
  const char* owner = SectionOfKeyword(c.words[0]);
  // A keyword of the section being read, or a word that is no keyword, gives no warning and false.
  if (!owner || std::string(owner) == section) return false;
  CompileLog(c,
             "warning : \"%s\" is a keyword of the $$%s section, not of the $$%s section : the line is skipped as a "
             "comment (the sections come in the order $$parameters, $$materials, $$geometry, $$limits, $$sources, "
             "$$measurements)\n",
             c.words[0].c_str(), owner, section);
  return true;
}

void WarnHeaderInsideSection(simcompiler& c, const kstring& header, const char* section) {
  // LineContains matches anywhere in the header, so "$$limits" met inside limits counts as a
  // repeat; any other header gets the out-of-order message.
  if (LineContains(header, section)) {
    CompileLog(c, "warning : the section header \"%s\" is given again, inside the $$%s section : it is skipped\n",
               header.c_str(), section);
    return;
  }
  CompileLog(c,
             "warning : the section header \"%s\" stands inside the $$%s section, out of the order $$parameters, "
             "$$materials, $$geometry, $$limits, $$sources, $$measurements : it is skipped, and the lines after it "
             "are read as the $$%s section's\n",
             header.c_str(), section, section);
}
