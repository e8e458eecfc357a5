// Controls driven by input as the display delivers it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "kit/button_ui.h"
#include "kit/canvas.h"
#include "kit/check_box_ui.h"
#include "kit/edit_ui.h"
#include "kit/label_ui.h"
#include "kit/list_container_element_ui.h"
#include "kit/list_text_element_ui.h"
#include "kit/list_ui.h"
#include "kit/menu_element_ui.h"
#include "kit/menu_ui.h"
#include "kit/observer_impl.h"
#include "kit/option_ui.h"
#include "kit/progress_ui.h"
#include "kit/rich_edit_ui.h"
#include "kit/text.h"
#include "kit/tree_node_ui.h"
#include "kit/tree_view_ui.h"
#include "kit_harness.h"

namespace {

using kittest::Click;
using kittest::Harness;
using kittest::LayoutWindow;
using Notes = std::vector<std::string>;

TEST(KitControls, ButtonClicksOnlyWhenReleasedOverItAndEnabled) {
  // Declared before the window, so it is destroyed after it.
  Harness h;
  // The buttons take x 0 to 80 and 80 to 160 and the plain Control gets the rest, so x 40 is over
  // "ok" and x 190 is over neither button.
  LayoutWindow w(R"(<Window size="200,100"><HorizontalLayout>
      <Button name="ok" width="80"/><Button name="off" width="80" enabled="false"/><Control/></HorizontalLayout></Window>)");
  HWND hwnd = w.Open(200, 100);
  // Take hands over the notes gathered so far and empties the record, so later comparisons see
  // only what the test itself causes.
  w.Take();
  auto* ok = w.As<CButtonUI>("ok");
  kit::HeadlessBackend::MouseMove(hwnd, 40, 50);
  PumpPendingMessages();
  EXPECT_TRUE(ok->IsHotState());
  EXPECT_EQ(w.PaintManager().GetHot(), ok);
  kit::HeadlessBackend::MouseMove(hwnd, 190, 50);
  PumpPendingMessages();
  EXPECT_FALSE(ok->IsHotState());

  Click(hwnd, ok);
  // The press moves the focus and the release makes the click, hence this order.
  EXPECT_EQ(w.Take(), (Notes{"setfocus:ok", "click:ok"}));
  // Pressed over it, released elsewhere: no click.
  ::PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(40, 50));
  ::PostMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(190, 50));
  ::PostMessage(hwnd, WM_LBUTTONUP, 0, MakeLParam(190, 50));
  PumpPendingMessages();
  // There is no setfocus note either, because "ok" kept the focus from the click before.
  EXPECT_EQ(w.Take(), Notes{});
  Click(hwnd, w.Find("off"));
  // A press on the disabled button takes the focus from "ok", but the button neither gains it nor
  // reports a click.
  EXPECT_EQ(w.Take(), (Notes{"killfocus:ok"}));
  ::DestroyWindow(hwnd);
}

// Keys as the display sends them: characters (UTF-8, typed as code points) go
// in at the caret; edits move by whole characters.
// A caption longer than its place ends in "..." whatever its alignment, unless
// the layout asks otherwise.
TEST(KitControls, CaptionsTooLongForTheirPlaceEndInAnEllipsis) {
  Harness h;
  LayoutWindow w(R"(<Window size="300,100"><HorizontalLayout>
      <Label name="l" width="50" text="Wiederherstellen und weiter"/>
      <Button name="b" width="50" text="Wiederherstellen und weiter"/>
      <Option name="o" width="50" align="right" text="Wiederherstellen und weiter"/>
      <CheckBox name="c" width="50" align="left" text="Wiederherstellen und weiter"/>
      <Label name="off" width="50" endellipsis="false" text="Wiederherstellen"/>
      <Control/></HorizontalLayout></Window>)");
  HWND hwnd = w.Open(300, 100);
  for (const char* name : {"l", "b", "o", "c"})
    EXPECT_TRUE(w.As<CLabelUI>(name)->GetTextStyle() & kit::DT_END_ELLIPSIS) << name;
  EXPECT_FALSE(w.As<CLabelUI>("off")->GetTextStyle() & kit::DT_END_ELLIPSIS);
  ::DestroyWindow(hwnd);
}

// A key as the display sends it to an edit box: text typed, or a key with the keys held.
struct EditKey {
  const char* typed;  // nullptr: the key below
  WPARAM vk;
  WPARAM held = 0;  // MK_SHIFT, MK_CONTROL
};

void PressKeys(HWND hwnd, const std::vector<EditKey>& keys) {
  for (const EditKey& k : keys) {
    if (k.typed) kit::HeadlessBackend::Type(hwnd, k.typed);
    else kit::HeadlessBackend::Key(hwnd, k.vk, k.held);
  }
}

TEST(KitControls, EditBoxTakesTypingAndEditsByWholeCharacters) {
  Harness h;
  LayoutWindow w(R"(<Window size="300,40"><VerticalLayout><Edit name="e" maxchar="12"/><Button name="b"/></VerticalLayout></Window>)");
  HWND hwnd = w.Open(300, 40);
  auto* e = w.As<CEditUI>("e");
  ASSERT_NE(e, nullptr);
  struct Case {
    const char* start;
    std::vector<EditKey> keys;
    const char* text;
    size_t caret;
  } cases[] = {
      {"", {{"card.img", 0}}, "card.img", 8},
      {"card.img", {{nullptr, VK_HOME}, {"/", 0}}, "/card.img", 1},
      {"ab", {{nullptr, VK_LEFT}, {"\xC3\xA9", 0}}, "a\xC3\xA9" "b", 3},  // é between a and b
      {"a\xC3\xA9", {{nullptr, VK_BACK}}, "a", 1},                      // the whole é goes
      {"\xE6\x97\xA5x", {{nullptr, VK_HOME}, {nullptr, VK_DELETE}}, "x", 0},
      {"\xF0\x9F\x93\xB7", {{nullptr, VK_LEFT}, {nullptr, VK_RIGHT}}, "\xF0\x9F\x93\xB7", 4},  // one code point, four bytes
      {"ab", {{nullptr, VK_END}, {nullptr, VK_DELETE}, {nullptr, VK_HOME}, {nullptr, VK_BACK}}, "ab", 0},
      {"0123456789", {{"abc", 0}}, "0123456789ab", 12},  // the room ends at maxchar
      {"tab", {{"\t\x7F", 0}}, "tab", 3},                  // control characters are not text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    e->SetText(c.start);
    Click(hwnd, e);
    EXPECT_TRUE(e->IsFocused());
    kit::HeadlessBackend::Key(hwnd, VK_END);
    PressKeys(hwnd, c.keys);
    w.Take();
    PumpPendingMessages();
    EXPECT_EQ(c.text, e->GetText());
    EXPECT_EQ(c.caret, e->GetCaret());
  }
  // Each change is told, Enter too; keys reach only the box with the focus.
  e->SetText("");
  Click(hwnd, e);
  w.Take();
  kit::HeadlessBackend::Type(hwnd, "ok");
  kit::HeadlessBackend::Key(hwnd, VK_RETURN);
  PumpPendingMessages();
  EXPECT_EQ(w.Take(), (Notes{"textchanged:e", "textchanged:e", "return:e"}));
  Click(hwnd, w.Find("b"));
  kit::HeadlessBackend::Type(hwnd, "x");
  PumpPendingMessages();
  EXPECT_EQ("ok", e->GetText());
  ::DestroyWindow(hwnd);
}

// Shift with the arrows, Home and End selects, Ctrl+A selects everything;
// typing, Backspace and Delete replace what is selected, by whole characters.
TEST(KitControls, EditBoxSelectsByKeysAndTypingReplacesTheSelection) {
  Harness h;
  LayoutWindow w(R"(<Window size="300,40"><VerticalLayout><Edit name="e" maxchar="12"/></VerticalLayout></Window>)");
  HWND hwnd = w.Open(300, 40);
  auto* e = w.As<CEditUI>("e");
  ASSERT_NE(e, nullptr);
  const WPARAM S = MK_SHIFT, C = MK_CONTROL;
  struct Case {
    const char* start;
    std::vector<EditKey> keys;  // after End
    const char* text;
    size_t selStart, selEnd, caret;
  } cases[] = {
      {"card.img", {{nullptr, 'A', C}}, "card.img", 0, 8, 8},
      {"card.img", {{nullptr, 'A', C}, {"x", 0, 0}}, "x", 1, 1, 1},
      {"card.img", {{nullptr, VK_HOME, 0}, {nullptr, VK_RIGHT, S}, {nullptr, VK_RIGHT, S}}, "card.img", 0, 2, 2},
      {"card.img", {{nullptr, VK_LEFT, S}, {nullptr, VK_LEFT, S}, {nullptr, VK_LEFT, S}, {nullptr, VK_BACK, 0}},
       "card.", 5, 5, 5},
      {"card.img", {{nullptr, VK_LEFT, 0}, {nullptr, VK_HOME, S}, {nullptr, VK_DELETE, 0}}, "g", 0, 0, 0},
      {"card.img", {{nullptr, VK_HOME, S}, {nullptr, VK_LEFT, 0}}, "card.img", 0, 0, 0},  // collapses to its start
      {"card.img", {{nullptr, VK_HOME, S}, {nullptr, VK_RIGHT, 0}}, "card.img", 8, 8, 8},
      {"card.img", {{nullptr, VK_HOME, S}, {nullptr, VK_END, S}}, "card.img", 8, 8, 8},  // back to the anchor
      {"card.img", {{nullptr, VK_HOME, S | C}}, "card.img", 0, 8, 0},  // Ctrl does not stop the other keys
      // é is two bytes, 日 and 本 three: the selection grows by whole characters.
      {"a\xC3\xA9" "b", {{nullptr, VK_LEFT, S}, {nullptr, VK_LEFT, S}}, "a\xC3\xA9" "b", 1, 4, 1},
      {"a\xC3\xA9" "b", {{nullptr, VK_LEFT, S}, {nullptr, VK_LEFT, S}, {"\xE6\x97\xA5", 0, 0}}, "a\xE6\x97\xA5", 4, 4, 4},
      {"\xE6\x97\xA5\xE6\x9C\xAC" "x", {{nullptr, VK_HOME, 0}, {nullptr, VK_RIGHT, S}, {nullptr, VK_DELETE, 0}},
       "\xE6\x9C\xAC" "x", 0, 0, 0},
      {"\xE6\x97\xA5\xE6\x9C\xAC", {{nullptr, VK_HOME, S}, {"\xC3\xA9", 0, 0}}, "\xC3\xA9", 2, 2, 2},
      // The room ends at maxchar: what replaces the selection must fit in place of it.
      {"0123456789ab", {{nullptr, VK_LEFT, S}, {"\xE6\x97\xA5", 0, 0}}, "0123456789ab", 11, 12, 11},
      {"0123456789ab", {{nullptr, VK_LEFT, S}, {nullptr, VK_LEFT, S}, {"\xE6\x97\xA5", 0, 0}}, "0123456789ab", 10, 12, 10},
      {"0123456789ab", {{nullptr, VK_LEFT, S}, {nullptr, VK_LEFT, S}, {nullptr, VK_LEFT, S}, {"\xE6\x97\xA5", 0, 0}},
       "012345678\xE6\x97\xA5", 12, 12, 12},
      {"0123456789ab", {{nullptr, VK_LEFT, S}, {"\t", 0, 0}}, "0123456789ab", 11, 12, 11},  // no text: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    e->SetText(c.start);
    Click(hwnd, e);
    kit::HeadlessBackend::Key(hwnd, VK_END);
    PressKeys(hwnd, c.keys);
    PumpPendingMessages();
    EXPECT_EQ(c.text, e->GetText());
    EXPECT_EQ(c.selStart, e->GetSelStart());
    EXPECT_EQ(c.selEnd, e->GetSelEnd());
    EXPECT_EQ(c.caret, e->GetCaret());
  }
  ::DestroyWindow(hwnd);
}

// Ctrl+C, Ctrl+X and Ctrl+V through the display's clipboard; a paste is one
// line of whole characters that fit.
TEST(KitControls, EditBoxCopiesCutsAndPastesThroughTheClipboard) {
  Harness h;
  LayoutWindow w(R"(<Window size="300,40"><VerticalLayout><Edit name="e" maxchar="24"/></VerticalLayout></Window>)");
  HWND hwnd = w.Open(300, 40);
  auto* e = w.As<CEditUI>("e");
  ASSERT_NE(e, nullptr);
  auto keys = [&](std::vector<std::pair<WPARAM, WPARAM>> ks) {
    for (auto [vk, held] : ks) kit::HeadlessBackend::Key(hwnd, vk, held);
    PumpPendingMessages();
  };
  e->SetText("/media/\xE6\x97\xA5\xE6\x9C\xAC");
  Click(hwnd, e);
  w.Take();
  h.backend.SetClipboardText("before");
  keys({{VK_END, 0}, {'C', MK_CONTROL}});  // nothing selected: the clipboard keeps its text
  EXPECT_EQ("before", h.backend.GetClipboardText());
  keys({{VK_LEFT, MK_SHIFT}, {VK_LEFT, MK_SHIFT}, {'C', MK_CONTROL}});
  EXPECT_EQ("\xE6\x97\xA5\xE6\x9C\xAC", h.backend.GetClipboardText());
  EXPECT_EQ("/media/\xE6\x97\xA5\xE6\x9C\xAC", e->GetText());
  EXPECT_EQ(w.Take(), Notes{});
  keys({{VK_HOME, 0}, {VK_RIGHT, MK_SHIFT}, {'X', MK_CONTROL}});
  EXPECT_EQ("/", h.backend.GetClipboardText());
  EXPECT_EQ("media/\xE6\x97\xA5\xE6\x9C\xAC", e->GetText());
  EXPECT_EQ(w.Take(), (Notes{"textchanged:e"}));
  // Pasted over the selection, at the caret.
  keys({{VK_END, 0}, {'V', MK_CONTROL}});
  EXPECT_EQ("media/\xE6\x97\xA5\xE6\x9C\xAC/", e->GetText());
  EXPECT_EQ(e->GetText().size(), e->GetCaret());
  keys({{'A', MK_CONTROL}});
  h.backend.SetClipboardText("/tmp/\r\nout\n");  // line breaks dropped
  keys({{'V', MK_CONTROL}});
  EXPECT_EQ("/tmp/out", e->GetText());
  EXPECT_EQ(w.Take(), (Notes{"textchanged:e", "textchanged:e"}));
  // Only whole characters that fit in the room left.
  e->SetMaxBytes(12);
  h.backend.SetClipboardText("ab\xE6\x97\xA5z");
  keys({{'V', MK_CONTROL}});
  EXPECT_EQ("/tmp/outab", e->GetText());
  h.backend.SetClipboardText("\xE6\x97\xA5");
  keys({{'V', MK_CONTROL}});
  EXPECT_EQ("/tmp/outab", e->GetText());
  EXPECT_EQ(w.Take(), (Notes{"textchanged:e"}));
  keys({{VK_HOME, MK_SHIFT}, {'V', MK_CONTROL}});
  EXPECT_EQ("\xE6\x97\xA5", e->GetText());
  ::DestroyWindow(hwnd);
}

// The mouse puts the caret on the character boundary nearest the press; a drag
// selects, a double click selects everything; the selection is painted.
TEST(KitControls, EditBoxSelectsWithTheMouseAndPaintsTheSelection) {
  Harness h;
  LayoutWindow w(R"(<Window size="300,40"><VerticalLayout>
      <Edit name="e" bkcolor="#FFFFFFFF" textcolor="#FF2B3A4A" selectedbkcolor="#FFA9C7EA"/></VerticalLayout></Window>)");
  HWND hwnd = w.Open(300, 40);
  auto* e = w.As<CEditUI>("e");
  ASSERT_NE(e, nullptr);
  const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC/photos";  // 日本/photos
  e->SetText(text);
  const kit::FontSpec& font = w.PaintManager().GetFont(e->GetFont());
  auto xAt = [&](size_t bytes) {
    return e->GetPos().left + e->GetTextPadding().left +
           kit::MeasureText(std::string_view(text).substr(0, bytes), font, kit::DT_SINGLELINE).cx;
  };
  const int y = kittest::Center(e).y;
  // Pressed a pixel right of the boundary after 日, dragged to just left of the one after "/ph".
  ::PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(xAt(3) + 1, y));
  ::PostMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(xAt(9) - 1, y));
  ::PostMessage(hwnd, WM_LBUTTONUP, 0, MakeLParam(xAt(9) - 1, y));
  PumpPendingMessages();
  EXPECT_TRUE(e->IsFocused());
  EXPECT_EQ(3u, e->GetSelStart());
  EXPECT_EQ(9u, e->GetSelEnd());
  EXPECT_EQ(9u, e->GetCaret());
  EXPECT_EQ("\xE6\x9C\xAC/ph", e->GetSelText());
  // The selected part has the tinted background, the rest stays white.
  const kit::Color tint = 0xFFA9C7EA;
  auto tinted = [&](int from, int to) {
    int n = 0;
    for (int x = from; x < to; ++x)
      for (int yy = e->GetPos().top + 1; yy < e->GetPos().bottom - 1; ++yy) n += h.backend.PixelAt(hwnd, x, yy) == tint;
    return n;
  };
  EXPECT_GT(tinted(xAt(3) + 1, xAt(9) - 1), 0);
  EXPECT_EQ(0, tinted(e->GetPos().left, xAt(3)));
  EXPECT_EQ(0, tinted(xAt(9) + 1, e->GetPos().right));
  // Dragged leftwards past the start: from the press back to the beginning.
  ::PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(xAt(12), y));
  ::PostMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(e->GetPos().left - 40, y));
  ::PostMessage(hwnd, WM_LBUTTONUP, 0, MakeLParam(e->GetPos().left - 40, y));
  // The pointer moving afterwards, button up, selects nothing more.
  ::PostMessage(hwnd, WM_MOUSEMOVE, 0, MakeLParam(xAt(6), y));
  PumpPendingMessages();
  EXPECT_EQ(0u, e->GetSelStart());
  EXPECT_EQ(12u, e->GetSelEnd());
  EXPECT_EQ(0u, e->GetCaret());
  // A click without a drag leaves only the caret; a double click selects all.
  kit::HeadlessBackend::Click(hwnd, xAt(6), y);
  PumpPendingMessages();
  EXPECT_EQ(6u, e->GetSelStart());
  EXPECT_EQ(6u, e->GetSelEnd());
  EXPECT_EQ(0, tinted(e->GetPos().left, e->GetPos().right));
  kit::HeadlessBackend::DoubleClick(hwnd, xAt(6), y);
  PumpPendingMessages();
  EXPECT_EQ(0u, e->GetSelStart());
  EXPECT_EQ(text.size(), e->GetSelEnd());
  ::DestroyWindow(hwnd);
}

// While the box has the focus its caret shows and hides every half second,
// shown solid again at each key or click; away from the box nothing blinks.
TEST(KitControls, EditBoxCaretBlinksOnlyWhileFocused) {
  Harness h;
  LayoutWindow w(R"(<Window size="300,60"><VerticalLayout>
      <Edit name="e" height="30" bkcolor="#FFFFFFFF" textcolor="#FF000000"/><Button name="b"/></VerticalLayout></Window>)");
  HWND hwnd = w.Open(300, 60);
  auto* e = w.As<CEditUI>("e");
  ASSERT_NE(e, nullptr);
  // Empty: the caret is the only thing drawn at the start of the box.
  const POINT caret{e->GetPos().left + e->GetTextPadding().left, kittest::Center(e).y};
  auto drawn = [&] {
    PumpPendingMessages();
    return h.backend.PixelAt(hwnd, caret.x, caret.y) == 0xFF000000;
  };
  EXPECT_FALSE(drawn());
  Click(hwnd, e);
  const unsigned half = CEditUI::kCaretBlinkMs;
  struct Step {
    unsigned advance;
    WPARAM key;  // pressed after the advance, 0 for none
    bool shown;
  } steps[] = {
      {0, 0, true},          {half - 1, 0, true}, {1, 0, false},  {half, 0, true},
      {half, 0, false},      {10, VK_END, true},  // a key shows it at once, for a whole period
      {half - 10, 0, true}, {10, 0, false},      {half, 0, true},
      {half, 0, false},      {10, VK_BACK, true},  // a key that changes nothing shows it all the same
      {half - 10, 0, true}, {10, 0, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "advance " << s.advance << " key " << s.key);
    h.clock.Advance(s.advance);
    if (s.key) kit::HeadlessBackend::Key(hwnd, s.key);
    EXPECT_EQ(s.shown, drawn());
    EXPECT_EQ(s.shown, e->IsCaretShown());
  }
  // The focus elsewhere: no caret, and no timer left to repaint the window.
  Click(hwnd, w.Find("b"));
  EXPECT_FALSE(drawn());
  const int presents = h.backend.Find(hwnd)->presents;
  for (int i = 0; i < 4; ++i) {
    h.clock.Advance(half);
    EXPECT_FALSE(drawn());
  }
  EXPECT_EQ(presents, h.backend.Find(hwnd)->presents);
  ::DestroyWindow(hwnd);
}

TEST(KitControls, NotifyHooksComeFirstAndCanEndTheNotification) {
  Harness h;
  LayoutWindow w(R"(<Window size="100,100"><Button name="b"/></Window>)");
  HWND hwnd = w.Open(100, 100);
  w.Take();
  std::vector<std::string> order;
  CControlUI* b = w.Find("b");
  // The hook keeps a reference to the local order, so it must not be called once this test has
  // returned.
  b->OnNotify.push_back([&](TNotifyUI& m) {
    order.push_back("hook:" + m.sType);
    return m.sType == "eaten";
  });
  w.PaintManager().SendNotify(b, "eaten");
  // SendNotify calls the hook and the window at once, so nothing has to be pumped before the
  // results are compared.
  w.PaintManager().SendNotify(b, "passed", 7, 9);
  EXPECT_EQ(order, (Notes{"hook:eaten", "hook:passed"}));
  // "eaten" reached the hook but not the window, because the hook returned true for it.
  EXPECT_EQ(w.Take(), (Notes{"passed:b"}));
  ::DestroyWindow(hwnd);
}

TEST(KitControls, OptionGroupsKeepOneSelected) {
  Harness h;
  LayoutWindow w(R"(<Window size="300,50"><HorizontalLayout>
      <Option name="a" group="G" selected="true"/><Option name="b" group="G"/><Option name="c" group="G"/>
      <Option name="free"/></HorizontalLayout></Window>)");
  HWND hwnd = w.Open(300, 50);
  w.Take();
  // Gives one digit per option in the order a, b, c, free, so "0100" means that only b is
  // selected.
  auto sel = [&] {
    std::string s;
    for (const char* n : {"a", "b", "c", "free"}) s += w.As<COptionUI>(n)->IsSelected() ? '1' : '0';
    return s;
  };
  EXPECT_EQ(sel(), "1000");
  Click(hwnd, w.Find("b"));
  EXPECT_EQ(sel(), "0100");
  // The click is told before the selection changes, and the option that loses the selection
  // reports before the one that gains it.
  EXPECT_EQ(w.Take(), (Notes{"setfocus:b", "click:b", "selectchanged:a", "selectchanged:b"}));
  Click(hwnd, w.Find("b"));  // a selected group member stays selected
  EXPECT_EQ(sel(), "0100");
  Click(hwnd, w.Find("free"));
  Click(hwnd, w.Find("free"));  // no group: toggles
  // Two clicks switch "free" on and off again, so its digit is back at 0, and the group did not
  // notice.
  EXPECT_EQ(sel(), "0100");
  w.As<COptionUI>("c")->Selected(true, false);
  EXPECT_EQ(sel(), "0010");
  // "free" names no group and is therefore not counted here.
  EXPECT_EQ(w.PaintManager().GetOptionGroup("G")->size(), 3u);
  ::DestroyWindow(hwnd);
}

TEST(KitControls, OptionClickThenSelectChangedInThatOrder) {
  Harness h;
  LayoutWindow w(R"(<Window size="200,50"><HorizontalLayout>
      <Option name="a" group="G" selected="true"/><Option name="b" group="G"/></HorizontalLayout></Window>)");
  HWND hwnd = w.Open(200, 50);
  // With the focus already on b, the click brings no setfocus note and the comparison holds only
  // the click and the selection.
  w.Find("b")->SetFocus();
  w.Take();
  Click(hwnd, w.Find("b"));
  EXPECT_EQ(w.Take(), (Notes{"click:b", "selectchanged:a", "selectchanged:b"}));
  // With false as the second argument the selection moves without a selectchanged note, for a as
  // well as for b.
  w.As<COptionUI>("a")->Selected(true, false);
  EXPECT_EQ(w.Take(), Notes{});
  ::DestroyWindow(hwnd);
}

TEST(KitControls, CheckBoxHalfStateIsALookThatAClickEnds) {
  Harness h;
  LayoutWindow w(R"(<Window size="100,50"><CheckBox name="c"/></Window>)");
  HWND hwnd = w.Open(100, 50);
  auto* c = w.As<CCheckBoxUI>("c");
  c->SetHalf(true);
  EXPECT_TRUE(c->IsHalf());
  // The half look is kept apart from the check itself, so a half box still counts as unchecked.
  EXPECT_FALSE(c->GetCheck());
  Click(hwnd, c);
  EXPECT_TRUE(c->GetCheck());
  EXPECT_FALSE(c->IsHalf());
  c->SetHalf(true);
  // Setting the check from code ends the half look too, even when it is set to false.
  c->SetCheck(false, false);
  EXPECT_FALSE(c->IsHalf());
  ::DestroyWindow(hwnd);
}

TEST(KitControls, ControlTimersRunOnTheDrivenClockAndAreNotRestarted) {
  Harness h;
  LayoutWindow w(R"(<Window size="100,50"><Label name="l"/></Window>)");
  HWND hwnd = w.Open(100, 50);
  w.Take();
  CControlUI* l = w.Find("l");
  CPaintManagerUI& pm = w.PaintManager();
  // The timer is due at 100. The second SetTimer comes at 60 and would move that to 160 if it
  // restarted the timer, so the one note at 60 + 40 = 100 proves that it did not.
  ASSERT_TRUE(pm.SetTimer(l, 5, 100));
  h.clock.Advance(60);
  ASSERT_TRUE(pm.SetTimer(l, 5, 100));  // running: keeps its due time
  h.clock.Advance(40);
  PumpPendingMessages();
  EXPECT_EQ(w.Take(), (Notes{"timer:l"}));
  // The timer repeats, so it is still there after it has run and KillTimer finds it. Left alone,
  // it would have come due again in the 500 that follow.
  EXPECT_TRUE(pm.KillTimer(l, 5));
  h.clock.Advance(500);
  PumpPendingMessages();
  EXPECT_EQ(w.Take(), Notes{});
  ::DestroyWindow(hwnd);
}

TEST(KitControls, ProgressKeepsItsValueInRange) {
  // Needs no window: SetPos alone gives the bar the 200 px that its fill is measured against.
  CProgressUI p;
  p.SetPos(RECT{0, 0, 200, 10});
  struct Case {
    int value, kept, fill;
  };
  // The fill is the kept value's share of 100 times the width: 50 gives 100 px of 200, -5 is kept
  // as 0 and fills nothing, and 150 is kept as 100 and fills all 200.
  for (Case c : {Case{50, 50, 100}, Case{-5, 0, 0}, Case{150, 100, 200}}) {
    p.SetValue(c.value);
    EXPECT_EQ(p.GetValue(), c.kept);
    EXPECT_EQ(p.GetFillRect().Width(), c.fill);
  }
}

// Shared by several list tests. In the 140 px window the 20 px header leaves 120 px for rows, and
// the columns cover x 0 to 100 and 100 to 180.
const char* kListXml = R"(<Window size="300,140"><List name="list" itemaltbk="true">
    <ListHeader height="20"><ListHeaderItem name="h0" text="Name" width="100" minwidth="60"/>
    <ListHeaderItem name="h1" text="Size" width="80"/></ListHeader></List></Window>)";

TEST(KitControls, ListSelectsSortsAndScrolls) {
  Harness h;
  LayoutWindow w(kListXml);
  HWND hwnd = w.Open(300, 140);
  auto* list = w.As<CListUI>("list");
  for (int i = 0; i < 20; ++i) {
    auto* row = new CListTextElementUI;
    row->SetName("r" + std::to_string(i));
    row->SetFixedHeight(24);
    list->Add(row);
    row->SetText(0, "file" + std::to_string(i));
    // 7 and 20 have no common factor, so the sizes are 0 to 19 with each value once, in mixed
    // order: 0, 7, 14, 1 and so on. The sort below therefore meets no ties.
    row->SetText(1, std::to_string((i * 7) % 20));
  }
  PumpPendingMessages();
  w.Take();
  // Rows by index, the header's columns for cells.
  EXPECT_EQ(list->GetCount(), 20);
  EXPECT_EQ(list->GetItemAt(3)->GetName(), "r3");
  EXPECT_EQ(list->GetListInfo()->rcColumn.size(), 2u);
  EXPECT_EQ(list->GetItemAt(0)->GetPos().top, 20);
  // 120 px of rows visible of 480.
  EXPECT_EQ(list->GetScrollRange().cy, 480 - 120);

  Click(hwnd, list->GetItemAt(1));
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(w.Take(), (Notes{"setfocus:r1", "itemselect:list"}));
  // y is 20 for the header, 24 for row 0 and 12 for half of row 1, so the double click lands in
  // the middle of r1.
  kit::HeadlessBackend::DoubleClick(hwnd, 50, 20 + 24 + 12);
  PumpPendingMessages();
  Notes n = w.Take();
  EXPECT_NE(std::find(n.begin(), n.end(), "itemactivate:r1"), n.end());
  // Keys move the selection and keep it in view.
  kit::HeadlessBackend::Key(hwnd, VK_END);
  PumpPendingMessages();
  EXPECT_EQ(list->GetCurSel(), 19);
  // 360 is the end of the range, 480 - 120, where the last row's bottom meets the bottom of the
  // view.
  EXPECT_EQ(list->GetScrollPos().cy, 360);
  kit::HeadlessBackend::Key(hwnd, VK_HOME);
  PumpPendingMessages();
  EXPECT_EQ(list->GetScrollPos().cy, 0);
  list->SelectItem(4, false, false);
  // Sort by the size column, largest first; the selected row stays selected.
  list->SortItems([](UINT_PTR a, UINT_PTR b, UINT_PTR) {
    // The rows arrive as integers that hold their pointers. A negative result puts a first, so y -
    // x sorts downwards: for 19 against 7 it is 7 - 19 = -12, and 19 leads.
    int x = std::stoi(reinterpret_cast<CListTextElementUI*>(a)->GetText(1));
    int y = std::stoi(reinterpret_cast<CListTextElementUI*>(b)->GetText(1));
    return y - x;
  }, 0);
  EXPECT_EQ(static_cast<CListTextElementUI*>(list->GetItemAt(0))->GetText(1), "19");
  // The selection follows the row and not the index: r4 holds 28 % 20 = 8, eleven sizes are
  // larger, so it now sits at index 11.
  EXPECT_EQ(list->GetItemAt(list->GetCurSel())->GetName(), "r4");
  // Rows also keep their own index, which has to be renewed after a sort or they would answer for
  // their old places.
  for (int i = 0; i < list->GetCount(); ++i)
    EXPECT_EQ(static_cast<IListItemUI*>(list->GetItemAt(i)->GetInterface("ListItem"))->GetIndex(), i);
  // Wheel scrolls the rows.
  kit::HeadlessBackend::Wheel(hwnd, 50, 80, -1);
  PumpPendingMessages();
  EXPECT_GT(list->GetScrollPos().cy, 0);
  ::DestroyWindow(hwnd);
}

TEST(KitControls, ListHeaderClickAndColumnResize) {
  Harness h;
  LayoutWindow w(kListXml);
  HWND hwnd = w.Open(300, 140);
  auto* list = w.As<CListUI>("list");
  auto* row = new CListTextElementUI;
  list->Add(row);
  PumpPendingMessages();
  w.Take();
  Click(hwnd, w.Find("h1"));
  Notes n = w.Take();
  EXPECT_EQ(n, (Notes{"setfocus:h1", "headerclick:h1"}));
  // Drag the first column's right edge 30 px left: stops at its minimum 60.
  ::PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(98, 10));
  ::PostMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(20, 10));
  ::PostMessage(hwnd, WM_LBUTTONUP, 0, MakeLParam(20, 10));
  // The pointer goes from x 98 to 20, which is 78 px and would leave the column 100 - 78 = 22 px
  // wide, so minwidth decides.
  PumpPendingMessages();
  EXPECT_EQ(w.Find("h0")->GetPos().Width(), 60);
  // The columns the list hands to its rows follow the header, so the second one starts where the
  // narrowed first one ends.
  EXPECT_EQ(list->GetListInfo()->rcColumn[1].left, 60);
  n = w.Take();
  EXPECT_EQ(std::find(n.begin(), n.end(), "headerclick:h0"), n.end());  // a drag is no click
  ::DestroyWindow(hwnd);
}

// A long list places only the rows in view; none may be left claiming a place
// there that it no longer has, whatever scrolled, changed or moved.
TEST(KitControls, LongListRowsStayTrueToTheirPlaces) {
  Harness h;
  LayoutWindow w(kListXml);
  HWND hwnd = w.Open(300, 140);
  auto* list = w.As<CListUI>("list");
  const int kRows = 1000;
  for (int i = 0; i < kRows; ++i) {
    auto* row = new CListTextElementUI;
    row->SetName("r" + std::to_string(i));
    row->SetFixedHeight(20);
    list->Add(row);
  }
  PumpPendingMessages();
  w.Take();
  // Taken once and used to the end, which holds because the window keeps its size and the header
  // its height.
  const RECT view = list->GetList()->GetClientArea();
  ASSERT_EQ(view.top, 20);
  // Works out independently where the rows belong, by adding up the heights of the visible ones,
  // and compares that with what they claim. A failing ASSERT leaves only this lambda, so the test
  // goes on with its next step.
  auto checkPlaces = [&](const std::string& step) {
    PumpPendingMessages();
    // The top of the first row, above the view once the list is scrolled. At scroll 10010 it is 20
    // - 10010 = -9990, which puts row 500 at 10 to 30 and row 501 at 30 to 50.
    int top = view.top - list->GetScrollPos().cy;
    for (int i = 0; i < list->GetCount(); ++i) {
      CControlUI* row = list->GetItemAt(i);
      // Hidden rows take no room, so they are passed over before top moves on.
      if (!row->IsVisible()) continue;
      const int height = row->GetFixedHeight();
      const RECT expected{view.left, top, view.right, top + height};
      // Only rows that touch the view need exact places. The others may keep an old rectangle as
      // long as it does not reach into the view, where it could be hit or painted.
      if (!expected.Intersect(view).IsEmpty())
        ASSERT_EQ(row->GetPos(), expected) << step << ": row " << i;
      else
        ASSERT_TRUE(row->GetPos().Intersect(view).IsEmpty()) << step << ": row " << i << " out of view";
      top += height;
    }
  };
  checkPlaces("first layout");

  // Scrolled part way into a row: the row under the header is not hit there.
  list->SetScrollPos(SIZE{0, 20 * 500 + 10});
  checkPlaces("scrolled");
  Click(hwnd, list->GetItemAt(501));
  EXPECT_EQ(list->GetCurSel(), 501);
  w.Take();
  // Row 500 reaches up behind the 20 px header here. The press on the title must go to the header
  // and leave the selection at 501.
  Click(hwnd, w.Find("h1"));
  Notes n = w.Take();
  EXPECT_NE(std::find(n.begin(), n.end(), "headerclick:h1"), n.end());
  EXPECT_EQ(list->GetCurSel(), 501);

  // Rows above that hide or grow move the rows in view.
  list->GetItemAt(400)->SetVisible(false);
  checkPlaces("a row above hidden");
  // One hidden row takes 20 px off the content: 20 * 999 - 120 = 19860.
  EXPECT_EQ(list->GetScrollRange().cy, 20 * (kRows - 1) - 120);
  list->GetItemAt(450)->SetFixedHeight(45);
  checkPlaces("a row above grown");

  // Keys and selection scroll to far rows.
  list->SelectItem(900);
  checkPlaces("selected far down");
  // Selecting a row below the view scrolls just far enough to show it whole, so it ends at the
  // bottom edge.
  EXPECT_EQ(list->GetItemAt(900)->GetPos().bottom, view.bottom);
  kit::HeadlessBackend::Key(hwnd, VK_HOME);
  checkPlaces("home");
  EXPECT_EQ(list->GetScrollPos().cy, 0);

  // Reversed: the rows that were in view now lie at the far end.
  std::vector<int> reversed(kRows);
  for (int i = 0; i < kRows; ++i) reversed[i] = kRows - 1 - i;
  list->SelectItem(2);
  ASSERT_TRUE(list->ReorderItems(reversed));
  EXPECT_EQ(list->GetItemAt(0)->GetName(), "r999");
  // r2 had two rows before it and now has two behind it, so it is at 1000 - 1 - 2 = 997.
  EXPECT_EQ(list->GetCurSel(), kRows - 1 - 2);
  EXPECT_EQ(list->GetItemAt(list->GetCurSel())->GetName(), "r2");
  checkPlaces("reversed");
  list->EndDown();
  checkPlaces("end");
  ::DestroyWindow(hwnd);
}

TEST(KitControls, ListReorderTakesOnlyWholeOrders) {
  Harness h;
  LayoutWindow w(kListXml);
  w.Open(300, 140);
  auto* list = w.As<CListUI>("list");
  for (int i = 0; i < 4; ++i) {
    auto* row = new CListTextElementUI;
    row->SetName("r" + std::to_string(i));
    list->Add(row);
  }
  PumpPendingMessages();
  list->SelectItem(1, false, false);
  // Puts a space after the last name too, which is why the expected strings end in one.
  auto names = [&] {
    std::string out;
    for (int i = 0; i < list->GetCount(); ++i) out += list->GetItemAt(i)->GetName() + " ";
    return out;
  };
  // The cases run in turn on one list. The refused orders must leave it as it was, and the last
  // case starts from what the fifth one left. Selected r1 goes from index 1 to 2 by the reversal,
  // then to 3 when the neighbours swap.
  struct Case {
    std::vector<int> order;
    bool taken;
    const char* after;
    int selected;
  } cases[] = {
      {{0, 1, 2}, false, "r0 r1 r2 r3 ", 1},      // too short
      {{0, 1, 2, 2}, false, "r0 r1 r2 r3 ", 1},   // a row twice
      {{0, 1, 2, 4}, false, "r0 r1 r2 r3 ", 1},   // no such row
      {{-1, 1, 2, 3}, false, "r0 r1 r2 r3 ", 1},
      {{3, 2, 1, 0}, true, "r3 r2 r1 r0 ", 2},
      {{1, 0, 3, 2}, true, "r2 r3 r0 r1 ", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list->ReorderItems(c.order), c.taken) << c.after;
    EXPECT_EQ(names(), c.after);
    EXPECT_EQ(list->GetCurSel(), c.selected) << c.after;
    // Checked after refused orders as well, so a refusal halfway through that had already
    // renumbered some rows would be caught.
    for (int i = 0; i < list->GetCount(); ++i)
      EXPECT_EQ(static_cast<IListItemUI*>(list->GetItemAt(i)->GetInterface("ListItem"))->GetIndex(), i);
  }
}

TEST(KitControls, ContainerRowCellsFollowTheColumns) {
  Harness h;
  LayoutWindow w(kListXml);
  HWND hwnd = w.Open(300, 140);
  auto* list = w.As<CListUI>("list");
  auto* row = new CListContainerElementUI;
  row->SetFixedHeight(30);
  auto* a = new CLabelUI;
  auto* b = new CLabelUI;
  // Cells belong to columns by the order in which they are added, so a comes under h0 and b under
  // h1.
  row->Add(a);
  row->Add(b);
  list->Add(row);
  PumpPendingMessages();
  EXPECT_EQ(a->GetPos(), (RECT{0, 20, 100, 50}));
  EXPECT_EQ(b->GetPos(), (RECT{100, 20, 180, 50}));
  // Resizing a column moves the cells with it.
  w.Find("h0")->SetFixedWidth(150);
  PumpPendingMessages();
  // Only h0 grew, from 100 to 150, so b moves right by 50 and keeps its 80 px.
  EXPECT_EQ(b->GetPos(), (RECT{150, 20, 230, 50}));
  w.Take();
  Click(hwnd, a);  // a cell press selects its row
  EXPECT_EQ(list->GetCurSel(), 0);
  ::DestroyWindow(hwnd);
}

// Columns wider than the list: the rows and the header scroll sideways together.
TEST(KitControls, WideListScrollsSidewaysWithItsHeader) {
  // The button takes x 0 to 50 and leaves the list 250 px, while the columns need 100 + 80 + 240 =
  // 420. The 20 rows of 20 px also exceed the height, so both bars are needed.
  Harness h;
  LayoutWindow w(R"(<Window size="300,140"><HorizontalLayout><Button name="left" width="50"/>
    <List name="list" vscrollbar="true" hscrollbar="true" itemselectedbkcolor="#FF2040C0">
    <ListHeader height="20"><ListHeaderItem name="h0" text="Name" width="100"/>
    <ListHeaderItem name="h1" text="Size" width="80"/><ListHeaderItem name="h2" text="Path" width="240"/>
    </ListHeader></List></HorizontalLayout></Window>)");
  HWND hwnd = w.Open(300, 140);
  auto* list = w.As<CListUI>("list");
  for (int i = 0; i < 20; ++i) {
    auto* row = new CListTextElementUI;
    row->SetName("r" + std::to_string(i));
    row->SetFixedHeight(20);
    row->SetText(0, "row");
    list->Add(row);
  }
  PumpPendingMessages();
  CListBodyUI* body = list->GetList();
  const RECT view = body->GetClientArea();
  // Both bars: the rows' width less the vertical bar, the height less the bottom bar.
  EXPECT_EQ(view, (RECT{50, 20, 300 - CContainerUI::kScrollBarWidth, 140 - CContainerUI::kScrollBarWidth}));
  // What the columns need beyond the view, which is itself narrowed by the vertical bar. The range
  // is therefore 170 plus the width of that bar.
  const int range = 420 - view.Width();
  EXPECT_EQ(list->GetScrollRange().cx, range);
  const RECT track = body->GetHScrollTrack();
  EXPECT_EQ(track, (RECT{50, view.bottom, view.right, 140}));

  // Header columns and rows stay in line at each position.
  auto checkInLine = [&](int x, const std::string& step) {
    PumpPendingMessages();
    EXPECT_EQ(list->GetScrollPos().cx, x) << step;
    // The list starts at x 50 behind the button, so scrolling by x puts its left content edge at
    // 50 - x.
    EXPECT_EQ(w.Find("h0")->GetPos().left, 50 - x) << step;
    EXPECT_EQ(w.Find("h2")->GetPos().right, 50 - x + 420) << step;
    ASSERT_EQ(list->GetListInfo()->rcColumn.size(), 3u);
    EXPECT_EQ(list->GetListInfo()->rcColumn[1].left, 150 - x) << step;
    // Takes the first row in view, because rows outside the view need not hold a current
    // rectangle.
    CControlUI* row = list->GetItemAt(list->GetScrollPos().cy / 20);
    EXPECT_EQ(row->GetPos().left, 50 - x) << step;
    EXPECT_EQ(row->GetPos().right, 50 - x + 420) << step;
  };
  checkInLine(0, "start");

  // The wheel with shift goes sideways, without it up and down.
  POINT mid{150, 60};
  kit::HeadlessBackend::Wheel(hwnd, mid.x, mid.y, -1, MK_SHIFT);
  checkInLine(body->GetScrollLineSize(), "shift wheel");
  EXPECT_EQ(list->GetScrollPos().cy, 0);
  kit::HeadlessBackend::Wheel(hwnd, mid.x, mid.y, -1);
  // The plain wheel must leave the sideways position as the shift wheel set it, so the same x is
  // expected again.
  checkInLine(body->GetScrollLineSize(), "plain wheel");
  EXPECT_EQ(list->GetScrollPos().cy, body->GetScrollLineSize());
  kit::HeadlessBackend::Wheel(hwnd, mid.x, mid.y, 1, MK_SHIFT);
  checkInLine(0, "shift wheel back");

  // A press on the bar right of its thumb pages right and selects no row.
  const RECT thumb = body->GetHScrollThumb();
  EXPECT_EQ(thumb.left, track.left);
  kit::HeadlessBackend::Click(hwnd, track.right - 2, (track.top + track.bottom) / 2);
  PumpPendingMessages();
  // A page is one view width, cut off at the end of the range when less than that is left.
  checkInLine(std::min(range, view.Width()), "paged");
  EXPECT_EQ(list->GetCurSel(), -1);
  list->SetScrollPos(SIZE{range, list->GetScrollPos().cy});
  checkInLine(range, "far right");
  // At the far right the last column ends where the rows do.
  EXPECT_EQ(w.Find("h2")->GetPos().right, view.right);

  // Rows and header titles still answer where they now are; the columns
  // scrolled out to the left do not cover the button beside the list.
  w.Take();
  kit::HeadlessBackend::Click(hwnd, view.right - 10, view.top + 30);
  PumpPendingMessages();
  // 30 px below the top of the view is the second row in view, as long as less than 10 px of the
  // first one is scrolled away.
  EXPECT_EQ(list->GetCurSel(), list->GetScrollPos().cy / 20 + 1);
  Click(hwnd, w.Find("h2"));
  // Over the button, at the height of the header. The scrolled columns have places that begin left
  // of the list's edge at 50, so the hit must be limited to what the list shows.
  kit::HeadlessBackend::Click(hwnd, 20, 10);
  PumpPendingMessages();
  Notes n = w.Take();
  EXPECT_NE(std::find(n.begin(), n.end(), "headerclick:h2"), n.end());
  EXPECT_NE(std::find(n.begin(), n.end(), "click:left"), n.end());
  EXPECT_EQ(std::find(n.begin(), n.end(), "headerclick:h0"), n.end());

  // Painted: the thumb at its new place, the selected row kept off the bar.
  const RECT moved = body->GetHScrollThumb();
  EXPECT_EQ(moved.right, track.right);
  EXPECT_EQ(h.backend.PixelAt(hwnd, (moved.left + moved.right) / 2, (moved.top + moved.bottom) / 2), 0xFFC3CAD3u);
  const int selTop = list->GetItemAt(list->GetCurSel())->GetPos().top;
  // Near the right end of the selected row, whose colour comes from itemselectedbkcolor, so the
  // row is painted up to the edge of the view.
  EXPECT_EQ(h.backend.PixelAt(hwnd, view.right - 5, selTop + 5), 0xFF2040C0u);
  // The left end of the bar, which the thumb has left: the row's colour must not run down into it.
  EXPECT_NE(h.backend.PixelAt(hwnd, track.left + 2, track.top + 4), 0xFF2040C0u);

  // A list wide enough for its columns has no bottom bar.
  w.Find("h2")->SetFixedWidth(40);
  PumpPendingMessages();
  EXPECT_EQ(list->GetScrollRange().cx, 0);
  // The list stood at the far right. With the columns down to 220 px there is nothing left to
  // scroll, so the old position has to be pulled back to 0.
  EXPECT_EQ(list->GetScrollPos().cx, 0);
  EXPECT_TRUE(body->GetHScrollTrack().IsEmpty());
  EXPECT_EQ(w.Find("h0")->GetPos().left, 50);
  ::DestroyWindow(hwnd);
}

TEST(KitControls, TreeExpandsAndChecksSubtrees) {
  Harness h;
  LayoutWindow w(R"(<Window size="200,200"><TreeView name="tree" visiblecheckbtn="true">
      <TreeNode name="root" text="Root">
        <TreeNode name="a" text="A"><TreeNode name="a1" text="A1"/><TreeNode name="a2" text="A2"/></TreeNode>
        <TreeNode name="b" text="B"/>
      </TreeNode></TreeView></Window>)");
  HWND hwnd = w.Open(200, 200);
  EXPECT_TRUE(w.LayoutProblems().empty());
  auto* tree = w.As<CTreeViewUI>("tree");
  auto node = [&](const char* n) { return w.As<CTreeNodeUI>(n); };
  // The tree counts its nodes as one flat list, here root, a, a1, a2 and b, including those inside
  // closed parents.
  ASSERT_EQ(tree->GetCount(), 5);
  EXPECT_EQ(tree->GetItemAt(2)->GetName(), "a1");  // children follow their parent
  EXPECT_EQ(node("a2")->GetTreeLevel(), 2);
  EXPECT_FALSE(node("a")->IsVisible());
  Click(hwnd, node("root")->GetFolderButton());
  EXPECT_TRUE(node("root")->IsExpanded());
  EXPECT_TRUE(node("a")->IsVisible());
  // Opening root shows its direct children only, since a is still closed itself.
  EXPECT_FALSE(node("a1")->IsVisible());
  EXPECT_EQ(node("b")->GetPos().top, 48);  // after root and a; a's children hidden

  // Checking a leaf gives its ancestors the half look; checking all checks them.
  tree->SetItemCheckBox(true, node("a1"));
  EXPECT_TRUE(node("a")->IsHalfChecked());
  EXPECT_TRUE(node("root")->IsHalfChecked());
  tree->SetItemCheckBox(true, node("a2"));
  EXPECT_TRUE(node("a")->IsChecked());
  // b is still unchecked, so root cannot be more than half checked until the click on b below
  // completes it.
  EXPECT_TRUE(node("root")->IsHalfChecked());
  Click(hwnd, node("b")->GetCheckBox());
  EXPECT_TRUE(node("root")->IsChecked());
  Click(hwnd, node("root")->GetCheckBox());  // clears everything
  for (const char* n : {"root", "a", "a1", "a2", "b"}) {
    EXPECT_FALSE(node(n)->IsChecked()) << n;
    EXPECT_FALSE(node(n)->IsHalfChecked()) << n;
  }
  w.Take();
  Click(hwnd, node("b")->GetItemButton());
  EXPECT_EQ(tree->GetCurSel(), 4);
  POINT p = kittest::Center(node("b")->GetItemButton());
  kit::HeadlessBackend::DoubleClick(hwnd, p.x, p.y);
  PumpPendingMessages();
  Notes n = w.Take();
  EXPECT_NE(std::find(n.begin(), n.end(), "itemdbclick:b"), n.end());
  // Removing a node takes its subtree along.
  tree->Remove(node("a"));
  // a, a1 and a2 are gone, which leaves root and b: 5 - 3 = 2.
  EXPECT_EQ(tree->GetCount(), 2);
  EXPECT_EQ(node("root")->GetCountChild(), 1);
  ::DestroyWindow(hwnd);
}

// A popup menu window as a program builds one on the kit's menu extension.
class MenuWindow : public LayoutWindow, public ReceiverImpl {
 public:
  using LayoutWindow::LayoutWindow;
  const char* GetWindowClassName() const override { return "MenuWindow"; }
  // A message with wParam 1 closes the menu in any case. One with 2 does so only if it names the
  // window this menu was opened from, so menus of other parents stay open.
  bool Receive(ContextMenuParam p) override {
    if (p.wParam == 1 || (p.wParam == 2 && p.hWnd == GetParent(m_hWnd))) Close(1);
    return true;
  }
};

TEST(KitControls, MenuOpensSendsItemClickAndCloses) {
  Harness h;
  LayoutWindow owner(R"(<Window size="300,300"><Control/></Window>)");
  HWND howner = owner.Open(300, 300);
  MenuWindow menu(R"(<Window size="10,10"><Default name="Menu" value="inset=&quot;5,5,5,5&quot; itemtextpadding=&quot;25,0,0,0&quot;"/>
      <Menu name="m"><MenuElement name="help" text="Help" icon="point.png"/>
      <MenuElement name="lang" text="Language"><MenuElement name="en" text="English"/></MenuElement>
      <MenuElement name="exit" text="Exit"/></Menu></Window>)");
  // Created at a token 10 by 10, because the menu's real size is known only after EstimateSize has
  // measured the items.
  HWND hm = menu.Create(howner, "menu", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 10, 10);
  ASSERT_NE(hm, 0u);
  // The observer is global and keeps a pointer to menu, so RemoveReceiver has to run before menu
  // goes out of scope.
  g_contextMenuObserver.AddReceiver(&menu);
  auto* list = menu.As<CMenuUI>("m");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(menu.LayoutProblems().empty());
  // Inset and padding from the class defaults.
  EXPECT_EQ(list->GetInset(), (RECT{5, 5, 5, 5}));
  SIZE s = list->EstimateSize(SIZE{1000, 1000});
  // Counts the three items at the top level. "en" belongs to "lang" and is hidden, so it adds no
  // height.
  EXPECT_EQ(s.cy, 3 * 26);  // the window adds the inset around the items
  auto* lang = menu.As<CMenuElementUI>("lang");
  EXPECT_TRUE(lang->HasSubItems());
  EXPECT_EQ(lang->GetSubItemAt(0)->GetName(), "en");
  EXPECT_FALSE(lang->GetSubItemAt(0)->IsVisible());
  // Adds 5 + 5 px of inset in both directions, so the items get the size they asked for.
  menu.ResizeClient(s.cx + 10, s.cy + 10);
  PumpPendingMessages();

  std::vector<std::string> opened;
  // The opener is shared by all menu elements and captures a local, so it is reset before the test
  // ends. Here it only records the name and opens no second window.
  CMenuElementUI::SetSubMenuOpener([&](CMenuElementUI* e) { opened.push_back(e->GetName()); });
  // Resting the pointer on an item with sub items is enough to call the opener. No click is sent.
  kit::HeadlessBackend::MouseMove(hm, 20, kittest::Center(lang).y);
  PumpPendingMessages();
  EXPECT_EQ(opened, (Notes{"lang"}));
  menu.Take();
  Click(hm, menu.Find("exit"));
  Notes n = menu.Take();
  EXPECT_NE(std::find(n.begin(), n.end(), "itemclick:exit"), n.end());
  PumpPendingMessages();
  EXPECT_FALSE(::IsWindow(hm));  // the family was told to close
  g_contextMenuObserver.RemoveReceiver(&menu);
  CMenuElementUI::SetSubMenuOpener(nullptr);
  ::DestroyWindow(howner);
}

TEST(KitControls, RichTextLinesAndAPictureFromAFile) {
  Harness h;
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs at the same time from using one file.
  fs::path png = fs::temp_directory_path() / ("kit_pic_" + std::to_string(::getpid()) + ".png");
  {
    kit::Canvas c(40, 20);
    c.Clear(0xFF3366CC);
    ASSERT_TRUE(c.WritePng(png.string()));
  }
  LayoutWindow w(R"(<Window size="120,200"><RichEdit name="re" inset="0,0,0,0"/></Window>)");
  HWND hwnd = w.Open(120, 200);
  auto* re = w.As<CRichEditUI>("re");
  re->AppendLine("Name: photo.jpg", kit::DT_LEFT, 10);
  re->AppendLine("centred", kit::DT_CENTER);
  EXPECT_TRUE(re->InsertPicture(png.string()));
  EXPECT_FALSE(re->InsertPicture(png.string() + ".missing"));
  // The missing file was refused without leaving an empty object behind.
  EXPECT_EQ(re->GetObjectCount(), 1);
  EXPECT_EQ(re->GetPictureExtent(0).cx, 40);
  // Lines are joined by a line break with none at the end, and the picture adds nothing to the
  // text.
  EXPECT_EQ(re->GetText(), "Name: photo.jpg\ncentred");
  PumpPendingMessages();
  // The picture sits centred below the two lines.
  int lines = re->GetContentHeight() - 20;
  // The picture is 40 px wide in a 120 px box, so it covers x 40 to 80: x 60 is inside it and x 30
  // beside it. Its 20 px end the content, so lines + 10 is halfway down.
  kit::Color px = h.backend.PixelAt(hwnd, 60, lines + 10);
  EXPECT_EQ(px, 0xFF3366CCu);
  EXPECT_EQ(h.backend.PixelAt(hwnd, 30, lines + 10), 0u);
  re->Clear();
  EXPECT_EQ(re->GetObjectCount(), 0);
  fs::remove(png);
  ::DestroyWindow(hwnd);
}

}  // namespace
