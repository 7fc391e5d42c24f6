// The console item without a window: its history, variables, layout rules
// and the wiring of its input box.
#include "kconsole.h"

#include <SDL2/SDL_events.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontfixture.h"
#include "kalphabet.h"
#include "klabel.h"
#include "kresource.h"
#include "ktextbox.h"
#include "metricsfont.h"

namespace {

std::vector<std::string> History(const kconsole& console) {
  std::vector<std::string> out;
  for (uint16_t i = 0; i < console.HistoryLineCount(); ++i) out.emplace_back(console.HistoryLine(i).data);
  return out;
}


TEST(KConsole, PrintsRepliesIntoItsHistory) {
  auto* console = new kconsole();
  console->Print(kstring("a\nb\n"), 0x20);
  console->Print(kstring("} banner"), 2);
  EXPECT_EQ(History(*console), (std::vector<std::string>{"} a", "} b", "} ", "} banner"}));
  console->ExecuteText(kstring("k flush"), 0);
  EXPECT_EQ(console->HistoryLineCount(), 0);
  delete console;
}

// A printed text wider than the history is wrapped at its spaces, each piece
// of a reply marked as one, rather than cut at the console's edge.
TEST(KConsole, WrapsPrintedTextsToTheHistoryWidth) {
  kalphabet* font = new kalphabet();
  font->AddRef();
  fontfixture::Fill(*font);
  auto* console = new kconsole();
  console->Configure(vect2r{300, 500}, 100, font, font, font, 1);
  ASSERT_TRUE(console->configured);
  const int columns = static_cast<int>(console->history->TextBox().x) / fontfixture::kAdvance;
  ASSERT_GT(columns, 10);
  std::string words;
  while (static_cast<int>(words.size()) < 3 * columns) words += "word ";
  words.pop_back();
  console->Print(kstring(words.c_str()), 0x02);
  console->Print(kstring(words.c_str()), 0x20);
  const std::vector<std::string> lines = History(*console);
  ASSERT_GE(lines.size(), 6u);
  std::string status, reply;
  for (const std::string& line : lines) {
    EXPECT_LE(static_cast<int>(line.size()), columns) << line;
    if (line.rfind("} ", 0) == 0) reply += line.substr(2) + " ";
    else status += line + " ";
  }
  EXPECT_EQ(status, words + " ");
  EXPECT_EQ(reply, words + " ");
  delete console;
  font->Release();
}

TEST(KConsole, VariablesKeepOneRecordPerName) {
  auto* console = new kconsole();
  const uint32_t type = kresource::TypeWord(kresource::CodeSint32);
  int32_t first = 5, second = 7, read = 0;
  console->SetVariable(kstring("v"), type, &first);
  console->SetVariable(kstring("v"), type, &second);
  ASSERT_EQ(console->variables.size(), 1u);
  console->GetVariable(kstring("v"), &read);
  EXPECT_EQ(read, 7);
  console->ExecuteText(kstring("delvar nothing delvar v"), 1);
  EXPECT_TRUE(console->variables.empty());
  read = 1;
  console->GetVariable(kstring("v"), &read);  // unknown: untouched
  EXPECT_EQ(read, 1);
  delete console;
}

TEST(KConsole, ConfigureRefusesMissingFontsAndClampsAShortHistory) {
  metricsfont f;
  auto* console = new kconsole();
  console->Configure(vect2r{300, 500}, 100, nullptr, f.font, f.font, 1);
  EXPECT_FALSE(console->configured);
  console->Configure(vect2r{300, 500}, 10, f.font, f.font, f.font, 1);  // below one line
  EXPECT_FALSE(console->configured);

  console->Configure(vect2r{300, 500}, 100, f.font, f.font, f.font, 1);
  EXPECT_TRUE(console->configured);
  EXPECT_EQ(console->inputheight, 100);
  EXPECT_FLOAT_EQ(console->history->GetSize().y, 500 - 100 - 17);
  EXPECT_TRUE(console->shown);

  // A window lower than the input box: no history height, still shown.
  console->Configure(vect2r{300, 60}, 100, f.font, f.font, f.font, 1);
  EXPECT_FLOAT_EQ(console->history->GetSize().y, 0);
  EXPECT_TRUE(console->shown);

  // Moving keeps the history right above the input box.
  console->SetPosition(vect3r{10, 20, 0});
  EXPECT_FLOAT_EQ(console->history->GetPosition().y, 20 + console->input->GetSize().y);
  delete console;
}

TEST(KConsole, EnterRunsTheBoxAndBlocksWaitForEndMlc) {
  metricsfont f;
  auto* console = new kconsole();
  console->Configure(vect2r{300, 500}, 100, f.font, f.font, f.font, 1);
  ktextbox* box = console->input;

  box->SetText(kstring("k"));
  console->TakeLine(0);
  EXPECT_EQ(std::string(console->prompt.data), "_k>");

  box->SetText(kstring("mlc\nk flush"));
  console->TakeLine(0);
  EXPECT_EQ(std::string(console->prompt.data), "_m>");
  box->caretline = 1;
  box->handled = 0;
  kconsole::OnInputEnter(box, console, nullptr);
  EXPECT_FALSE(box->handled);  // the block goes on: the box takes a new line

  console->Print(kstring("kept"), 2);
  box->SetText(kstring("mlc\nk flush\nend mlc"));
  box->caretline = 2;
  kconsole::OnInputEnter(box, console, nullptr);
  EXPECT_TRUE(box->handled);
  EXPECT_EQ(std::string(box->GetLines(0, 1).data), "");
  // Not an engine line (no "k" first, no " k " before a quote): flush is
  // the model's word; the echo of the three lines stays.
  EXPECT_EQ(History(*console), (std::vector<std::string>{"kept", "mlc", "k flush", "end mlc"}));
  delete console;
}

TEST(KConsole, UpAndDownBrowseEarlierLines) {
  metricsfont f;
  auto* console = new kconsole();
  console->Configure(vect2r{300, 500}, 100, f.font, f.font, f.font, 1);
  ktextbox* box = console->input;
  SDL_Event up{};
  up.type = SDL_KEYUP;
  up.key.keysym.scancode = SDL_SCANCODE_UP;

  kconsole::OnInputKey(box, console, &up);  // empty history
  EXPECT_EQ(std::string(box->GetLines(0, 1).data), "help");

  console->ExecuteText(kstring("first"), 0);
  console->Print(kstring("reply"), 0x20);
  console->ExecuteText(kstring("second"), 0);
  box->handled = 0;
  kconsole::OnInputKey(box, console, &up);
  EXPECT_TRUE(box->handled);
  EXPECT_EQ(std::string(box->GetLines(0, 1).data), "second");
  kconsole::OnInputKey(box, console, &up);
  EXPECT_EQ(std::string(box->GetLines(0, 1).data), "first");
  delete console;
}

}  // namespace
