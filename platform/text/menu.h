// Pull-down menus as the programs build them: boxes of items with select
// letters and help texts, submenus, highlights kept between choices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/keyboard.h"
#include "platform/text/text_screen.h"

namespace qv::platform {

enum Orientation { VERTICAL, HORIZONTAL };

// Attribute bytes: foreground + 16 x background.
struct MenuColors {
  uint8_t frame, header, body, select, hilite, help, disabled, shadow;
};

// The colours both programs use: 14, 46, 3, 30, 11, 14, 25, 120.
inline constexpr MenuColors kMenuColors{14, 46, 3, 30, 11, 14, 25, 120};
// The double frame "╔╚╗╝═║" in code page 866.
inline constexpr std::string_view kDoubleFrame = "\xC9\xC8\xBB\xBC\xCD\xBA";

// The kit's own record of a menu: its boxes, their highlights, what the boxes
// on screen cover. The programs only hand it back to these functions.
class Menu;
struct MenuDeleter {
  void operator()(Menu* m) const;
};
using MenuHandle = std::unique_ptr<Menu, MenuDeleter>;

// A new empty menu (the programs pass no select keys and no hook).
MenuHandle NEWMENU();
// Opens a box: the first call makes the top box; a later call makes the submenu
// of the item added last to the box opened last. Column and row are its upper
// left corner; a box that would not fit on the screen is moved left and up.
// The frame is six code page 866 characters: corners upper left, lower left,
// upper right, lower right, then horizontal and vertical.
void SUBMENU(Menu& m, int col, int row, int help_row, Orientation orient, std::string_view frame,
             const MenuColors& colors, std::string_view header);
// Adds an item to the box opened last: text and help in code page 866,
// position from 1 in the box, select letter position from 1 in the text.
void MENUITEM(Menu& m, std::string_view text, int pos, int select_pos, int32_t code,
              std::string_view help);
// Ends the box opened last; later items go to its parent.
void POPSUBLEVEL(Menu& m);
// Highlights the first item of every box.
void RESETMENU(Menu& m);
// Shows the menu (the top box, highlights as they were) and lets the user
// choose: Up/Down (wrapping), Home/End, Enter or Right into a submenu, Esc or
// Left back out, a select letter as Enter on the first item from the top of
// the box that has it; a click on an item (where the terminal reports clicks)
// as the highlight moved there and Enter, a click elsewhere nothing.
// Returns the chosen code with ending key 13, or on Esc at the top the code of
// the highlighted top item with ending key 27. The boxes stay on the screen.
int32_t MENUCHOICE(Menu& m, Crt& crt, Keyboard& keys, uint8_t& ending_key);
// Removes every box shown and restores what it and its shadow covered, and the
// help row; reset also resets highlights.
void ERASEMENU(Menu& m, Crt& crt, bool reset);

// A line of the program's own on the help row (row 25), the whole row in the
// help colour of kMenuColors, the text (code page 866) cut at its end; the
// next menu shown there draws its own help over it.
void show_on_help_row(Crt& crt, std::string_view text);

}  // namespace qv::platform
