// check_table_test.cpp - zantbug-check on every behaviour of
// zantbug-lookalike, on its own Xvfb (--xvfb) and under openbox ($DISPLAY):
// or on a server of another depth; each row gives the options, the exit status the tool must end with, the
// checks that must fail (in the order the tool reports them) and what their
// sentences and the cards in --json must say. The variants that must pass
// end with 0 and no failed check. After every row nothing the tool started
// (Xvfb, the command) may still run.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/image.h"
#include "support/json_reader.h"
#include "support/process.h"
#include "x11/xharness.h"

namespace {

using testsupport::Json;
using testsupport::JsonReader;

// ---- the table -------------------------------------------------------------------------------

using Wm = x11test::WindowManager;

struct Row {
    std::string name;
    Wm wm;
    const char *behaviour;
    std::vector<std::string> options;  // zantbug-check's, before --
    bool minimisedStart;               // the command runs with W32_SHOW=SW_SHOWMINIMIZED
    int status;                        // the tool's exit status
    std::vector<std::string> failing;  // the checks that fail, in order
    // Words the first failed check's sentence must hold (the caption found,
    // a position, a status), or "CHECK: words" for the named check's
    // sentence; and each card's state in --json; empty: any.
    std::vector<std::string> says;
    std::string left, right;
    int depth = 0;  // the screen's; 0: the tool's own Xvfb when bare, 24 bits under openbox
    // Where zantbug-check is known to get the row wrong: what it does
    // instead. The row is then skipped, saying so, until the tool agrees.
    std::string misjudged = {};
    int clientWidth = 234, clientHeight = 111;  // the client_size a passing row reports; 0: any
    // A look-alike already on the display before the tool starts, with
    // this behaviour: the user's own ZantBug, which the tool must leave be.
    std::string already = {};
    // A compositing manager beside the window manager; an X server without
    // the Composite extension; the verdict "cannot-tell" for status 2.
    x11test::Compositor compositor = x11test::Compositor::Off;
    bool composite = true;
    bool cannotTell = false;
    // The checks that must be reported skipped (the window manager would
    // not do what they ask), in order; every other check must be made.
    std::vector<std::string> skipping = {};
    // The caption a passing row reports: the X window's, which for a
    // desktop shown in one window is the desktop's.
    std::string caption = "ZANT Bug";
};

Row Captioned(const std::string &caption, Row row)
{
    row.caption = caption;
    return row;
}

Row Composited(x11test::Compositor c, Row r)
{
    r.compositor = c;
    return r;
}

Row WithoutComposite(Row r, bool cannotTell = false)
{
    r.composite = false;
    r.cannotTell = cannotTell;
    if (cannotTell)
        r.skipping = r.failing;  // the check that could not see the window whole is neither passed nor failed
    return r;
}

// Found by gtest through argument-dependent lookup. Without it a failing row would be printed as a
// dump of the struct's bytes.
void PrintTo(const Row &r, std::ostream *os)
{
    *os << r.name;
}

// The two sizes lie on either side of the usual 234 x 111 client area, so a window is both cut and
// grown. A picture that moves with the size shows in both: centres-on-resize shifts its cards by
// (-57, -25) at 120 x 60 and by (83, 94) at 400 x 300.
const std::vector<std::string> kAll = {"--minimised", "--resize", "120x60", "--resize", "400x300", "--expose", "5"};

std::vector<Row> Rows()
{
    using x11test::Compositor::Picom;
    using x11test::Compositor::Xcompmgr;
    std::vector<Row> rows = {
        // Must pass.
        {"correct", Wm::Bare, "correct", {}, false, 0, {}, {}, "monochrome", "monochrome"},
        {"correct_all_checks", Wm::Bare, "correct", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        {"correct_all_checks_openbox", Wm::Openbox, "correct", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        {"dark_window", Wm::Bare, "dark-window", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        {"larger_window", Wm::Bare, "larger-window", kAll, true, 0, {}, {}, "monochrome", "monochrome", 0, "", 300,
         160},
        {"child_client", Wm::Bare, "child-client", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        {"child_client_openbox", Wm::Openbox, "child-client", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        {"replaced_at_start", Wm::Bare, "replaced-at-start", {}, false, 0, {}, {}, "monochrome", "monochrome"},
        {"replaced_at_start_openbox", Wm::Openbox, "replaced-at-start", {}, false, 0, {}, {}, "monochrome",
         "monochrome"},
        {"decoy_never_mapped", Wm::Bare, "decoy-never-mapped", {}, false, 0, {}, {}, "monochrome", "monochrome"},
        {"decoy_never_mapped_openbox", Wm::Openbox, "decoy-never-mapped", {}, false, 0, {}, {}, "monochrome",
         "monochrome"},
        // The decoy asks for a normal start: taking it would fail the minimised check.
        {"decoy_never_mapped_minimised", Wm::Bare, "decoy-never-mapped", {"--minimised"}, true, 0, {}, {},
         "monochrome", "monochrome"},
        {"iconic_unmapped", Wm::Bare, "iconic-unmapped", {"--minimised"}, true, 0, {}, {}, "monochrome",
         "monochrome"},
        {"child_client_framed", Wm::Bare, "child-client-framed", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        {"child_client_framed_openbox", Wm::Openbox, "child-client-framed", kAll, true, 0, {}, {}, "monochrome",
         "monochrome"},
        {"paints_slowly", Wm::Bare, "paints-slowly", {"--expose", "3"}, false, 0, {}, {}, "monochrome",
         "monochrome"},
        {"launched", Wm::Bare, "launched-correct", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        {"launched_openbox", Wm::Openbox, "launched-correct", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        {"correct_depth_16", Wm::Bare, "correct", kAll, true, 0, {}, {}, "monochrome", "monochrome", 16},
        {"correct_depth_16_openbox", Wm::Openbox, "correct", kAll, true, 0, {}, {}, "monochrome", "monochrome", 16},
        // The cards.
        {"right_colour", Wm::Bare, "right-colour", {}, false, 1, {"first-paint"}, {"right"}, "monochrome", "colour"},
        {"both_colour", Wm::Bare, "both-colour", {}, false, 1, {"first-paint"}, {}, "colour", "colour"},
        {"swapped", Wm::Bare, "swapped", {}, false, 1, {"first-paint"}, {}, "swapped", "swapped"},
        {"ink_one_step_off", Wm::Bare, "ink-one-step-off", {}, false, 1, {"first-paint"}, {"#00fe00"}, "", ""},
        {"right_colour_depth_16", Wm::Bare, "right-colour", {}, false, 1, {"first-paint"}, {"right"}, "monochrome",
         "colour", 16},
        {"upside_down", Wm::Bare, "upside-down", {}, false, 1, {"first-paint"}, {"left"}, "other", "monochrome"},
        {"card_off_by_one", Wm::Bare, "card-off-by-one", {}, false, 1, {"first-paint"}, {"right"}, "monochrome",
         "other"},
        {"stray_pixel", Wm::Bare, "stray-pixel", {}, false, 1, {"first-paint"}, {"200", "105"}, "monochrome",
         "monochrome"},
        {"card_pixel_flipped", Wm::Bare, "card-pixel-flipped", {}, false, 1, {"first-paint"}, {"135", "50"},
         "monochrome", "other"},
        {"never_paints", Wm::Bare, "never-paints", {}, false, 1, {"first-paint"}, {}, "missing", "missing"},
        // Repaints.
        {"paints_once", Wm::Bare, "paints-once", {"--expose", "3"}, false, 1, {"expose"}, {}, "monochrome",
         "monochrome"},
        {"paints_once_openbox", Wm::Openbox, "paints-once", {"--expose", "3"}, false, 1, {"expose"}, {},
         "monochrome", "monochrome"},
        {"leaks_pixmap", Wm::Bare, "leaks-pixmap", {"--expose", "30"}, false, 1, {"expose"}, {"pixmap"},
         "monochrome", "monochrome"},
        {"leaks_pixmap_openbox", Wm::Openbox, "leaks-pixmap", {"--expose", "30"}, false, 1, {"expose"}, {"pixmap"},
         "monochrome", "monochrome"},
        {"crashes_at_first_paint", Wm::Bare, "crashes-at-first-paint", {}, false, 1, {"first-paint"}, {"SIGSEGV"},
         "", ""},
        {"crashes_at_first_paint_openbox", Wm::Openbox, "crashes-at-first-paint", {}, false, 1, {"first-paint"},
         {"SIGSEGV"}, "", ""},
        {"destroys_window", Wm::Bare, "destroys-window", {"--timeout", "6"}, false, 1, {"first-paint"},
         {"destroyed"}, "", ""},
        {"crashes_at_second_paint", Wm::Bare, "crashes-at-second-paint", {"--expose", "2"}, false, 1,
         {"expose"}, {"SIGSEGV"}, "monochrome", "monochrome"},
        {"crashes_at_second_paint_openbox", Wm::Openbox, "crashes-at-second-paint", {"--expose", "2"}, false, 1,
         {"expose"}, {"SIGSEGV"}, "monochrome", "monochrome"},
        {"ends_at_second_paint", Wm::Bare, "ends-at-second-paint", {"--expose", "2"}, false, 1, {"expose"},
         {"status 0"}, "monochrome", "monochrome"},
        {"stray_pixel_on_repaint", Wm::Bare, "stray-pixel-on-repaint", {"--expose", "3"}, false, 1, {"expose"},
         {"200", "105"}, "monochrome", "monochrome"},
        {"leaks_memory", Wm::Bare, "leaks-memory", {"--expose", "30"}, false, 1, {"expose"}, {"memory"},
         "monochrome", "monochrome"},
        {"launched_leaks_memory", Wm::Bare, "launched-leaks-memory", {"--expose", "30"}, false, 1, {"expose"},
         {"memory"}, "monochrome", "monochrome"},
        // A launcher that ends at once with status 0 and leaves the program
        // running: what counts is the program, its memory and its status.
        {"detached", Wm::Bare, "detached-correct", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        {"detached_openbox", Wm::Openbox, "detached-correct", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        {"detached_exits_1_on_close", Wm::Bare, "detached-exits-1-on-close", {}, false, 1, {"close"}, {"status 1"},
         "monochrome", "monochrome"},
        {"detached_leaks_memory", Wm::Bare, "detached-leaks-memory", {"--expose", "30"}, false, 1, {"expose"},
         {"memory"}, "monochrome", "monochrome"},
        {"detached_crashes_at_second_paint", Wm::Bare, "detached-crashes-at-second-paint", {"--expose", "2"}, false,
         1, {"expose"}, {"SIGSEGV"}, "monochrome", "monochrome"},
        {"launched_crashes_at_second_paint", Wm::Bare, "launched-crashes-at-second-paint", {"--expose", "2"}, false,
         1, {"expose"}, {"139"}, "monochrome", "monochrome"},
        // Resizing.
        {"centres_on_resize_smaller", Wm::Bare, "centres-on-resize", {"--resize", "120x60"}, false, 1, {"resize"},
         {"120 x 60"}, "monochrome", "monochrome"},
        {"centres_on_resize_larger", Wm::Bare, "centres-on-resize", {"--resize", "400x300"}, false, 1, {"resize"},
         {"400 x 300"}, "monochrome", "monochrome"},
        // The window.
        {"small_window", Wm::Bare, "small-window", {}, false, 1, {"window"},
         {"160", "90", "first-paint: in view"}, "monochrome", "monochrome"},
        {"small_window_framed", Wm::Bare, "small-window-framed", {}, false, 1, {"window"},
         {"165", "90", "first-paint: in view"},
         "monochrome", "monochrome"},
        {"small_window_framed_openbox", Wm::Openbox, "small-window-framed", {}, false, 1, {"window"},
         {"165", "90", "first-paint: in view"},
         "monochrome", "monochrome"},
        {"wrong_caption", Wm::Bare, "wrong-caption", {}, false, 1, {"window"}, {"ZANT bug"}, "monochrome",
         "monochrome"},
        {"odd_caption", Wm::Bare, "odd-caption", {}, false, 1, {"window"},
         {"\"ZANT Bug\\x1B]0;x\\x07\\xFF\\xFE\\u{FFFE}<&>xxx", "xxx...\" where"}, "monochrome",
         "monochrome"},
        // Minimised.
        {"ignores_minimised", Wm::Bare, "ignores-minimised", {"--minimised"}, true, 1, {"minimised"}, {},
         "monochrome", "monochrome"},
        {"ignores_minimised_openbox", Wm::Openbox, "ignores-minimised", {"--minimised"}, true, 1, {"minimised"}, {},
         "monochrome", "monochrome"},
        // Closing.
        {"no_delete_window", Wm::Bare, "no-delete-window", {}, false, 1, {"close"}, {"WM_DELETE_WINDOW"},
         "monochrome", "monochrome"},
        {"no_delete_window_openbox", Wm::Openbox, "no-delete-window", {}, false, 1, {"close"}, {"WM_DELETE_WINDOW"},
         "monochrome", "monochrome"},
        {"exits_1_on_close", Wm::Bare, "exits-1-on-close", {}, false, 1, {"close"}, {"status 1"}, "monochrome",
         "monochrome"},
        {"exits_1_on_close_openbox", Wm::Openbox, "exits-1-on-close", {}, false, 1, {"close"}, {"status 1"},
         "monochrome", "monochrome"},
        {"stays_after_close", Wm::Bare, "stays-after-close", {"--timeout", "5"}, false, 1, {"close"}, {}, "monochrome",
         "monochrome"},
        // Under a compositor no window is exposed by covering it: each
        // repaint is asked for, and judged.
        Composited(Picom, {"correct_all_checks_picom", Wm::Openbox, "correct", kAll, true, 0, {}, {}, "monochrome",
                           "monochrome"}),
        Composited(Xcompmgr, {"correct_xcompmgr", Wm::Bare, "correct", {"--expose", "3"}, false, 0, {}, {},
                              "monochrome", "monochrome"}),
        // (Under picom and openbox the program is exposed twice as it is
        // shown, which paints-once ignores at its first paint already.)
        Composited(Xcompmgr, {"paints_once_xcompmgr", Wm::Bare, "paints-once", {"--expose", "3"}, false, 1,
                              {"expose"}, {"XClearArea"}, "monochrome", "monochrome"}),
        Composited(x11test::Compositor::Xfwm4, {"correct_all_checks_xfwm4_compositing", Wm::Xfwm4, "correct", kAll,
                                                true, 0, {}, {}, "monochrome", "monochrome"}),
        Composited(x11test::Compositor::Xfwm4, {"paints_once_xfwm4_compositing", Wm::Xfwm4, "paints-once",
                                                {"--expose", "3"}, false, 1, {"expose"}, {"XClearArea"}, "monochrome",
                                                "monochrome"}),
        Composited(Xcompmgr, {"stray_pixel_on_repaint_xcompmgr", Wm::Bare, "stray-pixel-on-repaint",
                              {"--expose", "3"}, false, 1, {"expose"}, {"200", "105"}, "monochrome", "monochrome"}),
        WithoutComposite({"paints_once_no_composite", Wm::Bare, "paints-once", {"--expose", "3"}, false, 1,
                          {"expose"}, {"uncovered for the 1st time"}, "monochrome", "monochrome"}),
        // A part uncovered: a strip, a corner, a rectangle inside a card.
        {"expose_size_as_edges", Wm::Bare, "expose-size-as-edges", {"--expose", "2"}, false, 1, {"expose"},
         {"a strip at the right"}, "monochrome", "monochrome"},
        Composited(Picom, {"expose_size_as_edges_picom", Wm::Openbox, "expose-size-as-edges", {"--expose", "2"},
                           false, 1, {"expose"}, {"a strip at the right"}, "monochrome", "monochrome"}),
        WithoutComposite({"expose_size_as_edges_no_composite", Wm::Bare, "expose-size-as-edges", {"--expose", "2"},
                          false, 1, {"expose"}, {"a strip at the right"}, "monochrome", "monochrome"}),
        // A picture that changes on its own after it was drawn exactly.
        {"late_fault", Wm::Bare, "late-fault", {}, false, 1, {"first-paint"}, {"changed on its own"}, "monochrome",
         "colour"},
        {"flickers", Wm::Bare, "flickers", {}, false, 1, {"first-paint"}, {"changed on its own"}, "monochrome",
         "colour"},
        Composited(Picom, {"flickers_picom", Wm::Openbox, "flickers", {}, false, 1, {"first-paint"},
                           {"changed on its own"}, "monochrome", "colour"}),
        // A frame the platform draws in the window itself, and a whole
        // desktop in one window: the client area is found by its cards.
        {"own_frame", Wm::Bare, "own-frame", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        {"own_frame_openbox", Wm::Openbox, "own-frame", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        Captioned("Desktop", {"virtual_desktop", Wm::Bare, "virtual-desktop", {"--expose", "2"}, false, 0, {}, {},
                              "monochrome", "monochrome"}),
        // Other windows over ZantBug's, and a window the screen cannot hold.
        {"window_on_top_openbox", Wm::Openbox, "window-on-top", {"--expose", "3"}, false, 0, {}, {}, "monochrome",
         "monochrome"},
        {"popup_over", Wm::Bare, "popup-over", {"--expose", "3"}, false, 0, {}, {}, "monochrome", "monochrome"},
        WithoutComposite({"popup_over_no_composite", Wm::Bare, "popup-over", {"--expose", "3"}, false, 0, {}, {},
                          "monochrome", "monochrome"}),
        WithoutComposite({"window_over_no_composite", Wm::Openbox, "window-over", {"--expose", "3"}, false, 0, {},
                          {}, "monochrome", "monochrome"}),
        WithoutComposite({"window_on_top_no_composite", Wm::Openbox, "window-on-top", {}, false, 2, {"first-paint"},
                          {"Cannot tell", "\"Notes\""}, "", ""},
                         true),
        {"partly_off_screen", Wm::Bare, "partly-off-screen", {"--expose", "2"}, false, 0, {}, {}, "monochrome",
         "monochrome"},
        {"partly_off_screen_openbox", Wm::Openbox, "partly-off-screen", {"--expose", "2"}, false, 0, {}, {},
         "monochrome", "monochrome"},
        WithoutComposite({"partly_off_screen_no_composite", Wm::Bare, "partly-off-screen", {}, false, 2,
                          {"first-paint"}, {"Cannot tell", "off the screen"}, "", ""},
                         true),
        {"larger_than_screen", Wm::Bare, "larger-than-screen", {}, false, 0, {}, {}, "monochrome", "monochrome", 0,
         "", 8000, 8000},
        {"resized_beyond_screen", Wm::Bare, "correct", {"--resize", "1300x900"}, false, 0, {}, {}, "monochrome",
         "monochrome"},
        // No window at all.
        {"never_shows", Wm::Bare, "never-shows", {"--timeout", "2"}, false, 2, {"window"}, {}, "", ""},
        {"fails_at_start", Wm::Bare, "fails-at-start", {}, false, 2, {"window"},
         {"status 4", "this platform failed before showing a window"}, "", ""},
        // Captions as older programs write them, and a window that does not
        // say whose it is.
        {"compound_caption", Wm::Bare, "compound-caption", {}, false, 0, {}, {}, "monochrome", "monochrome"},
        {"utf8_caption", Wm::Bare, "utf8-caption", {}, false, 0, {}, {}, "monochrome", "monochrome"},
        {"compound_wrong_caption", Wm::Bare, "compound-wrong-caption", {}, false, 1, {"window"},
         {"\"ZANT \u0411ug\""}, "monochrome", "monochrome"},
        {"no_pid", Wm::Bare, "no-pid", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
        // The platform's own desktop in one window, the ZantBug window an
        // X window inside it.
        {"desktop_child", Wm::Bare, "desktop-child", {"--expose", "2"}, false, 0, {}, {}, "monochrome",
         "monochrome"},
        {"desktop_child_openbox", Wm::Openbox, "desktop-child", {"--expose", "2"}, false, 0, {}, {}, "monochrome",
         "monochrome"},
        {"no_pid_openbox", Wm::Openbox, "no-pid", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
    };
    // Another ZantBug already on the display: the command's own window is
    // judged, whichever of the two is faulty.
    for (Wm wm : {Wm::Bare, Wm::Openbox}) {
        std::string under = wm == Wm::Bare ? "" : "_openbox";
        Row faultyCommand = {"second_instance" + under, wm, "right-colour", {}, false, 1, {"first-paint"},
                             {"right"}, "monochrome", "colour"};
        faultyCommand.already = "correct";
        Row faultyThere = {"second_instance_faulty" + under, wm, "correct", kAll, true, 0, {}, {}, "monochrome",
                           "monochrome"};
        faultyThere.already = "right-colour";
        Row noPidThere = {"second_instance_no_pid" + under, wm, "right-colour", {}, false, 1, {"first-paint"},
                          {"right"}, "monochrome", "colour"};
        noPidThere.already = "no-pid";
        rows.insert(rows.end(), {faultyCommand, faultyThere, noPidThere});
    }
    // Under the other window managers: a correct platform passes, faulty
    // ones fail with their own fault.
    for (Wm wm : {Wm::Twm, Wm::Icewm, Wm::Xfwm4}) {
        std::string under = std::string("_") + x11test::WindowManagerName(wm);
        rows.insert(rows.end(),
                    {{"correct_all_checks" + under, wm, "correct", kAll, true, 0, {}, {}, "monochrome", "monochrome"},
                     {"child_client_framed" + under, wm, "child-client-framed", kAll, true, 0, {}, {}, "monochrome",
                      "monochrome"},
                     {"right_colour" + under, wm, "right-colour", {}, false, 1, {"first-paint"}, {"right"},
                      "monochrome", "colour"},
                     {"ignores_minimised" + under, wm, "ignores-minimised", {"--minimised"}, true, 1, {"minimised"},
                      {}, "monochrome", "monochrome"},
                     {"paints_once" + under, wm, "paints-once", {"--expose", "3"}, false, 1, {"expose"}, {},
                      "monochrome", "monochrome"}});
    }
    // i3 tiles: it shows a window at once whatever start it asks for, and
    // sizes it itself. Those checks are skipped, never failed; the rest
    // still tell correct from faulty.
    const std::vector<std::string> tiled = {"minimised", "resize", "resize"};
    Row i3Correct = {"correct_all_checks_i3", Wm::I3, "correct", kAll, true, 0, {}, {}, "monochrome", "monochrome"};
    Row i3Framed = {"child_client_framed_i3", Wm::I3, "child-client-framed", kAll, true, 0, {}, {}, "monochrome",
                    "monochrome"};
    // i3 sizes it as it maps it: the fault shows at the first paint.
    Row i3Centres = {"centres_on_resize_i3", Wm::I3, "centres-on-resize", {"--resize", "120x60"}, false, 1,
                     {"first-paint"}, {}, "missing", "missing"};
    for (Row *r : {&i3Correct, &i3Framed, &i3Centres}) {
        r->clientWidth = r->clientHeight = 0;  // as i3 tiles it
        r->skipping = r == &i3Centres ? std::vector<std::string>{"resize"} : tiled;
    }
    rows.insert(rows.end(),
                {i3Correct, i3Framed, i3Centres,
                 {"right_colour_i3", Wm::I3, "right-colour", {}, false, 1, {"first-paint"}, {"right"}, "monochrome",
                  "colour"},
                 {"ignores_minimised_i3", Wm::I3, "ignores-minimised", {"--minimised"}, true, 1, {"minimised"}, {},
                  "monochrome", "monochrome"},
                 {"paints_once_i3", Wm::I3, "paints-once", {"--expose", "3"}, false, 1, {"expose"}, {}, "monochrome",
                  "monochrome"}});
    return rows;
}

// Processes whose environment holds `marker`: whatever the tool started and
// left behind (it hands its environment on to Xvfb and to the command).
std::vector<std::string> ProcessesWith(const std::string &marker)
{
    // Stays empty when /proc cannot be opened, which the caller cannot tell from finding no
    // process.
    std::vector<std::string> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent *e = readdir(proc)) {
        // Only the numeric entries of /proc are processes; the test's own is passed over. The cast
        // matters because isdigit is undefined for a negative char.
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0])) || std::atoi(e->d_name) == getpid())
            continue;
        // The kernel gives the environment as NAME=value strings, each ended by a NUL, so the file
        // is read whole and in binary. A process that has ended since readdir, or whose
        // environment may not be read, yields an empty string and is skipped below.
        std::ifstream env(std::string("/proc/") + e->d_name + "/environ", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        // The closing NUL is part of the search, so that the marker must match a whole value.
        // Without it the row "correct" would also match the processes of "correct_all_checks"
        // started by the same test process.
        if (all.find(marker + '\0') == std::string::npos)
            continue;
        std::ifstream cmd(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        // Arguments in cmdline are separated by NULs too; spaces make the line readable in the
        // failure message.
        std::replace(line.begin(), line.end(), '\0', ' ');
        found.push_back(std::string(e->d_name) + ": " + line);
    }
    closedir(proc);
    return found;
}

// How the tool's status and --json differ from the row's expectation, one
// line each; empty when they agree.
std::vector<std::string> Mismatches(const Row &row, int status, const Json &j)
{
    std::vector<std::string> wrong;
    auto expect = [&](bool ok, const std::string &what) {
        if (!ok)
            wrong.push_back(what);
    };
    expect(status == row.status, "exit status " + std::to_string(status) + ", not " + std::to_string(row.status));
    const char *verdicts[] = {"pass", "fault", "not-found", "error"};
    std::string verdict = row.cannotTell ? "cannot-tell" : verdicts[row.status];
    expect(j["verdict"].string == verdict, "verdict \"" + j["verdict"].string + "\"");
    expect(j["window_manager"].kind == Json::Boolean && j["window_manager"].boolean == (row.wm != Wm::Bare),
           "window_manager is wrong");

    std::vector<std::string> failed;
    std::string firstSentence;
    for (const Json &c : j["checks"].items)
        if (c["ok"].kind == Json::Boolean && !c["ok"].boolean) {
            if (failed.empty())
                firstSentence = c["sentence"].string;
            failed.push_back(c["name"].string);
        }
    auto list = [](const std::vector<std::string> &names) {
        std::string out;
        for (const std::string &n : names)
            out += (out.empty() ? "" : ", ") + n;
        return "[" + out + "]";
    };
    expect(failed == row.failing, "failed checks " + list(failed) + ", not " + list(row.failing));
    std::vector<std::string> skipped;
    for (const Json &c : j["checks"].items)
        if (c["skipped"].kind == Json::Boolean && c["skipped"].boolean)
            skipped.push_back(c["name"].string);
    expect(skipped == row.skipping, "skipped checks " + list(skipped) + ", not " + list(row.skipping));
    for (const std::string &say : row.says) {
        size_t colon = say.find(": ");
        std::string check = colon == std::string::npos ? "" : say.substr(0, colon);
        std::string word = colon == std::string::npos ? say : say.substr(colon + 2);
        std::string sentence = firstSentence;
        if (!check.empty()) {
            sentence.clear();
            for (const Json &c : j["checks"].items)
                if (c["name"].string == check && sentence.empty())
                    sentence = c["sentence"].string;
        }
        expect(sentence.find(word) != std::string::npos,
               "the sentence of " + (check.empty() ? "the first failed check" : check) + " does not say '" + word +
                   "': " + sentence);
    }
    if (!row.left.empty())
        expect(j["left"]["state"].string == row.left, "left card " + j["left"]["state"].string + ", not " + row.left);
    if (!row.right.empty())
        expect(j["right"]["state"].string == row.right,
               "right card " + j["right"]["state"].string + ", not " + row.right);
    if (row.status == 0) {
        expect(j["exit_status"].kind == Json::Number && j["exit_status"].number == 0, "exit_status is not 0");
        expect(j["window"]["caption"].string == row.caption, "caption \"" + j["window"]["caption"].string + "\"");
        const Json &size = j["window"]["client_size"];
        expect(size.items.size() == 2 && (row.clientWidth == 0 || (size.items[0].number == row.clientWidth &&
                                                                   size.items[1].number == row.clientHeight)),
               "client_size is not [" + std::to_string(row.clientWidth) + ", " + std::to_string(row.clientHeight) +
                   "]");
    }
    return wrong;
}

// The first window in the tree captioned "ZANT Bug".
std::optional<::Window> CaptionedWindow(Display *dpy)
{
    std::function<std::optional<::Window>(::Window)> search = [&](::Window w) -> std::optional<::Window> {
        if (x11test::StringProperty(dpy, w, "WM_NAME", "STRING") == "ZANT Bug")
            return w;
        ::Window rootRet, parent, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &rootRet, &parent, &kids, &n))
            return std::nullopt;
        std::vector<::Window> children(kids, kids + n);
        if (kids)
            XFree(kids);
        for (::Window k : children)
            if (std::optional<::Window> found = search(k))
                return found;
        return std::nullopt;
    };
    return search(DefaultRootWindow(dpy));
}

class CheckTable : public ::testing::TestWithParam<Row> {};

TEST_P(CheckTable, NamesTheFaultOrPasses)
{
    const Row &row = GetParam();
    std::unique_ptr<x11test::XServer> server;
    std::vector<std::string> args = {"--json"};
    std::string marker = "ZANTBUG_TABLE_ROW=" + std::to_string(getpid()) + "-" + row.name;
    std::vector<std::string> env = {marker};
    if (row.wm != Wm::Bare || row.depth != 0 || !row.already.empty() || row.compositor != x11test::Compositor::Off ||
        !row.composite) {
        server = std::make_unique<x11test::XServer>();
        std::string why;
        ASSERT_TRUE(server->Start(row.wm, &why, row.depth != 0 ? row.depth : 24, row.composite)) << why;
        ASSERT_TRUE(server->StartCompositor(row.compositor, &why)) << why;
        env.push_back("DISPLAY=" + server->display());
    } else {
        args.push_back("--xvfb");
        env.push_back("DISPLAY");
    }
    x11test::Program there;
    ::Window thereWindow = 0;
    int thereWidth = 0, thereHeight = 0;
    if (!row.already.empty()) {
        ASSERT_TRUE(there.Start(*server, {}, "-there", {LOOKALIKE_EXE, row.already}));
        Display *dpy = server->dpy();
        std::optional<::Window> w = x11test::WaitForWindowOfPid(dpy, there.pid(), 10000);
        if (!w)  // a window without _NET_WM_PID: the only one with the caption
            w = CaptionedWindow(dpy);
        ASSERT_TRUE(w) << "the look-alike already there showed no window: " << there.Stderr();
        thereWindow = *w;
        ASSERT_TRUE(x11test::WaitUntil(dpy, [&] { return x11test::MapState(dpy, thereWindow) == IsViewable; }, 10000));
        x11test::ClientSize(server->dpy(), thereWindow, &thereWidth, &thereHeight);
    }
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.insert(args.end(), {"--", "env"});
    if (row.minimisedStart)
        args.push_back("W32_SHOW=SW_SHOWMINIMIZED");
    args.insert(args.end(), {LOOKALIKE_EXE, row.behaviour});

    testsupport::RunResult r = testsupport::RunProgram(ZANTBUG_CHECK_EXE, args, env, 120000);
    ASSERT_FALSE(r.timedOut) << "zantbug-check did not end in 120 s";
    EXPECT_EQ(ProcessesWith(marker), std::vector<std::string>{}) << "left behind by zantbug-check";
    if (!row.already.empty()) {
        // Not closed, not resized: left as it was.
        EXPECT_TRUE(there.Running()) << "the ZantBug already there was closed: " << there.Stderr();
        int w = 0, h = 0;
        EXPECT_TRUE(x11test::ClientSize(server->dpy(), thereWindow, &w, &h) && w == thereWidth && h == thereHeight)
            << "the ZantBug already there went from " << thereWidth << " x " << thereHeight << " to " << w << " x " << h;
    }

    std::string error;
    std::optional<Json> j = JsonReader(r.out).ReadAll(&error);
    ASSERT_TRUE(j) << "stdout is not one JSON value (" << error << "): " << r.out;
    ASSERT_EQ(j->kind, Json::Dict) << r.out;
    std::vector<std::string> wrong = Mismatches(row, r.exitCode, *j);
    if (wrong.empty())
        return;
    std::string all;
    for (const std::string &w : wrong)
        all += "\n  " + w;
    if (!row.misjudged.empty())
        GTEST_SKIP() << "zantbug-check is known to misjudge this row (" << row.misjudged << "); it still does:" << all
                     << "\n" << r.out;
    ADD_FAILURE() << "zantbug-check's verdict is not the row's:" << all << "\n" << r.out << r.err;
}

// The name function makes a row selectable by its name, as in
// Lookalike/CheckTable.NamesTheFaultOrPasses/swapped, where gtest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(Lookalike, CheckTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row> &info) { return info.param.name; });

// ---- an X server that stops answering ------------------------------------------------------

// A client that grabs the server stops it answering everyone else: a stuck
// client of the harness's own, and Debian's twm in its stock
// configuration, which holds a grab until a new window is placed by hand.
// The tool ends within its --timeout of 3 s and a few more for starting
// and stopping, with status 2 and a sentence saying so, writes both
// reports, and leaves nothing running.
TEST(StalledServer, EndsWithinTheTimeoutSayingSo)
{
    struct Case {
        const char *name;
        Wm wm;
        const char *behaviour;
    };
    for (Case c : {Case{"client that grabs the server", Wm::Bare, "grabs-server"},
                   Case{"stock twm placing the window", Wm::TwmStock, "correct"}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<x11test::XServer> server;
        std::string marker = "ZANTBUG_TABLE_ROW=" + std::to_string(getpid()) + "-stalled-" + c.behaviour;
        std::vector<std::string> env = {marker};
        std::string junit = testing::TempDir() + "zantbug-stalled-" + std::to_string(getpid()) + ".xml";
        std::vector<std::string> args = {"--json", "--junit", junit, "--timeout", "3"};
        if (c.wm == Wm::Bare) {
            args.push_back("--xvfb");
            env.push_back("DISPLAY");
        } else {
            server = std::make_unique<x11test::XServer>();
            std::string why;
            ASSERT_TRUE(server->Start(c.wm, &why)) << why;
            env.push_back("DISPLAY=" + server->display());
        }
        args.insert(args.end(), {"--", LOOKALIKE_EXE, c.behaviour});
        long start = x11test::NowMs();
        testsupport::RunResult r = testsupport::RunProgram(ZANTBUG_CHECK_EXE, args, env, 60000);
        long took = x11test::NowMs() - start;
        if (server)
            server->KillWindowManager();  // its grab ends with it
        ASSERT_FALSE(r.timedOut) << "zantbug-check did not end in 60 s";
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_LT(took, 3000 + 7000) << "ms, for --timeout 3";
        EXPECT_EQ(ProcessesWith(marker), std::vector<std::string>{}) << "left behind by zantbug-check";
        std::string error;
        std::optional<Json> j = JsonReader(r.out).ReadAll(&error);
        ASSERT_TRUE(j) << error << ": " << r.out;
        EXPECT_EQ((*j)["verdict"].string, "cannot-tell");
        ASSERT_FALSE((*j)["checks"].items.empty()) << r.out;
        EXPECT_TRUE((*j)["checks"].items.back()["skipped"].boolean) << "the check the server left unanswered";
        EXPECT_NE((*j)["sentence"].string.find("stopped answering for 3 s"), std::string::npos) << r.out;
        std::ifstream f(junit);
        std::string xml((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_NE(xml.find("stopped answering for 3 s"), std::string::npos) << xml;
    }
}

}  // namespace

// ---- text from the program in every report ---------------------------------------------------

// Whether `text` is well-formed UTF-8 holding only characters XML 1.0
// allows; `why` says where it is not.
bool XmlText(const std::string &text, std::string *why)
{
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        long cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < n; k++) {
            unsigned char c = i + size_t(k) < text.size() ? static_cast<unsigned char>(text[i + size_t(k)]) : 0;
            if ((c & 0xC0) != 0x80)
                n = 0;
            cp = cp << 6 | (c & 0x3F);
        }
        bool allowed = n > 0 && (cp >= 0x20 || cp == '\t' || cp == '\n' || cp == '\r') && cp != 0xFFFE &&
                       cp != 0xFFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
        if (!allowed) {
            *why = "byte " + std::to_string(i) + " (" + std::to_string(b) + ")";
            return false;
        }
        i += size_t(n);
    }
    return true;
}

// A caption of 1 MiB with a terminal's escape sequence, bytes that are no
// UTF-8 and a character XML forbids: every report quotes a part of it,
// escaped, in a line of its usual length, and the JUnit report is XML.
TEST(ProgramText, IsCutAndEscapedInEveryReport)
{
    std::string junit = testsupport::OutputPath("odd-caption-" + std::to_string(getpid()) + ".xml");
    for (bool json : {false, true}) {
        std::vector<std::string> args = {"--xvfb", "--junit", junit};
        if (json)
            args.push_back("--json");
        args.insert(args.end(), {"--", LOOKALIKE_EXE, "odd-caption"});
        testsupport::RunResult r = testsupport::RunProgram(ZANTBUG_CHECK_EXE, args, {"DISPLAY"}, 120000);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LT(line.size(), json ? 4000u : 1000u) << line.substr(0, 300);
        std::string why;
        EXPECT_TRUE(XmlText(r.out, &why)) << why;
        EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
        // In JSON the escapes' backslashes are escaped in their turn.
        std::string escaped = json ? "ZANT Bug\\\\x1B]0;x\\\\x07" : "ZANT Bug\\x1B]0;x\\x07";
        EXPECT_NE(r.out.find(escaped), std::string::npos) << r.out.substr(0, 2000);
        std::ifstream f(junit, std::ios::binary);
        std::string xml((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(XmlText(xml, &why)) << why;
        EXPECT_LT(xml.size(), 4000u);
        EXPECT_NE(xml.find("&lt;&amp;&gt;xxx"), std::string::npos) << xml.substr(0, 2000);
    }
    unlink(junit.c_str());
}
