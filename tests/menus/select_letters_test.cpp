// Select letters in every menu of QV_5 and Mouse_qv: a letter that several
// items of a box share acts on the top one, wherever the highlight stands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/setup.h"
#include "platform/core/cp866.h"
#include "platform/testing/fakes.h"
#include "platform/text/menu.h"
#include "workbench/browser.h"
#include "workbench/qv5.h"

namespace qv {
namespace {

using platform::kDown;
using platform::kEnd;
using platform::kUp;
using platform::testing::ScriptedKeys;

// A library page whose names share letters with the browser's own items.
platform::MenuHandle browser_page(std::vector<std::string> names) {
  workbench::CatalogueBlock block;
  // The names fill the slots from 0, so the first one's item has code 2 and the second 3; slots
  // left over stay empty strings. More names than the block's 40 lines would write past the array.
  for (size_t i = 0; i < names.size(); ++i) block.lines[i] = names[i];
  return workbench::page_menu(block, 0);
}

// One row of the table. menu and keys are functions called inside the loop, so that each row asks
// for its own menu and fills its own script.
struct Case {
  const char* name;
  std::function<platform::MenuHandle()> menu;
  std::function<void(ScriptedKeys&)> keys;
  int32_t code;
};

// Each row plays its keys into MENUCHOICE and compares the chosen code. Letter rows repeat from
// several highlights, since a search that began at the highlight would pass from the top and fail
// from lower down. Arrow rows show that the items a shared letter passes over can still be chosen.
TEST(SelectLetters, ASharedLetterActsOnTheTopItemOfItsBox) {
  using namespace workbench;
  using namespace editor;
  // Both namespaces opened above have an INITMENU, so the call must be qualified to stay
  // unambiguous.
  auto main_menu = [] { return workbench::INITMENU(); };
  auto setup_menu = [] { return editor::INITMENU(); };
  // P begins Page Up, pulse, Page and Page Down, so it must give 1. M begins moon and Mouse, so it
  // must give 3, the code of moon, which stands above Mouse.
  auto with_p_and_m = [] { return browser_page({"pulse", "moon", "Page"}); };
  // No name here begins with M, which leaves that letter to Mouse, code 12.
  auto without_p_and_m = [] { return browser_page({"sinc", "gauss"}); };
  auto downs = [](ScriptedKeys& k, int n) -> ScriptedKeys& {
    for (int i = 0; i < n; ++i) k.ext(kDown);
    return k;
  };
  // In UTF-8 a Cyrillic letter takes two bytes; CP866 gives it one, so that one letter can stand
  // for one key.
  auto cp = [](const char* utf8) { return platform::to_cp866(utf8); };
  const std::vector<Case> cases = {
      {"Ta: 1 is 1 ms", main_menu, [](ScriptedKeys& k) { k.text("T1"); }, kTa1},
      {"Ta: 2 is 2 ms", main_menu, [](ScriptedKeys& k) { k.text("T2"); }, kTa2},
      {"Ta: 1 on 10 ms highlighted", main_menu, [&](ScriptedKeys& k) { downs(k.ch('T'), 3).ch('1'); }, kTa1},
      {"Ta: 2 on 2 ms highlighted", main_menu, [&](ScriptedKeys& k) { downs(k.ch('T'), 1).ch('2'); }, kTa2},
      {"Ta: 2 on 20 ms highlighted", main_menu, [&](ScriptedKeys& k) { downs(k.ch('T'), 4).ch('2'); }, kTa2},
      {"Ta: 10 ms by the arrows", main_menu, [&](ScriptedKeys& k) { downs(k.ch('T'), 3).ch(13); }, kTa10},
      {"Ta: 20 ms by the arrows", main_menu, [](ScriptedKeys& k) { k.ch('T').ext(kEnd).ch(13); }, kTa20},
      {"Unit: S is Ssb+", main_menu, [](ScriptedKeys& k) { k.text("US"); }, kSsbPlus},
      {"Unit: S on Ssb+ highlighted", main_menu, [&](ScriptedKeys& k) { downs(k.ch('U'), 3).ch('S'); }, kSsbPlus},
      {"Unit: S on Ssb- highlighted", main_menu, [](ScriptedKeys& k) { k.ch('U').ext(kEnd).ch('s'); }, kSsbPlus},
      {"Unit: Ssb- by the arrows", main_menu, [](ScriptedKeys& k) { k.ch('U').ext(kUp).ch(13); }, kSsbMinus},
      {"Unit: H in the box is Hilbert", main_menu, [](ScriptedKeys& k) { k.text("UH"); }, kHilbert},
      {"Fc: 5 is 50/Ta", main_menu, [](ScriptedKeys& k) { k.text("F5"); }, kFc50},
      {"main box: Q from the bottom", main_menu, [](ScriptedKeys& k) { k.ext(kEnd).ch('q'); }, kQuit},
      {"browser: P is Page Up", with_p_and_m, [](ScriptedKeys& k) { k.ch('P'); }, 1},
      {"browser: P on Page Down highlighted", with_p_and_m, [](ScriptedKeys& k) { k.ext(kEnd).ch('p'); }, 1},
      {"browser: pulse by the arrows", with_p_and_m, [&](ScriptedKeys& k) { downs(k, 1).ch(13); }, 2},
      {"browser: Page Down by the arrows", with_p_and_m, [](ScriptedKeys& k) { k.ext(kUp).ch(13); }, 13},
      {"browser: M is the top model with it", with_p_and_m, [](ScriptedKeys& k) { k.ext(kEnd).ch('M'); }, 3},
      {"browser: M is Mouse on a page without", without_p_and_m, [](ScriptedKeys& k) { k.ch('M'); }, 12},
      {"set-up: Р is the cursor box", setup_menu, [&](ScriptedKeys& k) { k.text(cp("РК")); }, kCodeKeyboard},
      {"set-up: Р on the time box highlighted", setup_menu,
       [&](ScriptedKeys& k) { downs(k, 1).text(cp("рм")); }, kCodeMouse},
      {"set-up: the time box by the arrows", setup_menu,
       [&](ScriptedKeys& k) { downs(k, 1).ch(13).text(cp("а")); }, kCodeTimeAuto},
      {"set-up: Ta 1 on 10 highlighted", setup_menu, [&](ScriptedKeys& k) { downs(k.ch('T'), 3).ch('1'); }, kCodeTa1},
      {"set-up: Ta 2 on 2 highlighted", setup_menu, [&](ScriptedKeys& k) { downs(k.ch('T'), 1).ch('2'); }, kCodeTa2},
      {"set-up: Ta 2 on 20 highlighted", setup_menu, [](ScriptedKeys& k) { k.ch('T').ext(kEnd).ch('2'); }, kCodeTa2},
      {"set-up: Н starts", setup_menu, [&](ScriptedKeys& k) { downs(k, 2).text(cp("н")); }, kCodeStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TextScreen screen;
    platform::Crt crt(screen);
    // Declared before keys, so it outlives the keyboard it is attached to.
    ScriptedKeys script;
    platform::Keyboard keys;
    keys.attach(&script);
    c.keys(script);
    platform::MenuHandle m = c.menu();
    uint8_t ending = 0;
    // A choice that needs more keys than the row has throws ScriptEnded; catching it inside the
    // loop fails this row alone and lets the later ones run.
    try {
      EXPECT_EQ(platform::MENUCHOICE(*m, crt, keys, ending), c.code);
      // A letter alone must end the choice as Enter does: LOOD takes 27 as Esc and otherwise goes
      // by the code.
      EXPECT_EQ(ending, platform::kKeyEnter);
      EXPECT_TRUE(script.empty()) << "keys left over: the choice ended early";
    } catch (const platform::testing::ScriptEnded&) {
      ADD_FAILURE() << "the menu still waited for a key: a letter opened or moved to another item";
    }
  }
}

}  // namespace
}  // namespace qv
