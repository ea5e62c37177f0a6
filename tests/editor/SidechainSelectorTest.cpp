/*
 * Checks the four-button sidechain selector and its SidechainButton: layout at several sizes,
 * starting state, how clicks split between the enable dot and the name, the rename field's rules,
 * which level changes are kept, and what paints where. A fixture sizes the selector as in the
 * window and records every callback in vectors. Tests send mouse events straight into a button and
 * compare those records with expected sequences. Paint tests take a snapshot of a button and test
 * single pixels by colour.
 */
#include "editor/SidechainSelector.h"
#include "tests/support/ComponentTesting.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vandrell;
using namespace Vandrell::ComponentTesting;

namespace
{
// A selector at the size it has in the window, recording every callback.
struct SelectorFixture : ::testing::Test
{
    SelectorFixture()
    {
        // 690 x 36 is the window-at-100% case of the layout test, which gives 165 x 28 buttons, so
        // the fixed coordinates used below, such as the dot at (10, 10), land where expected.
        selector.setBounds (0, 0, 690, 36);
        selector.onSelectionChanged = [this] (int i) { selections.push_back (i); };
        selector.onEnableChanged = [this] (int i, bool on) { enables.push_back ({ i, on }); };
        selector.onLabelChanged = [this] (int i, const juce::String& name) { renames.push_back ({ i, name }); };
    }

    SidechainButton& button (int i) { return *selector.getButton (i); }

    // Only mouseDown is sent and no mouseUp follows; selecting and dot toggling must therefore
    // happen on the mouse-down itself.
    void click (int i, juce::Point<float> at) { button (i).mouseDown (mouseEventAt (button (i), at)); }
    void clickName (int i) { click (i, button (i).getLocalBounds().getCentre().toFloat()); }
    // (10, 10) lies inside the dot area, which the DotAreaEndsAtEighteenPixels cases bound as x in
    // [4, 18) and y below 18.
    void clickDot (int i) { click (i, { 10.0f, 10.0f }); }

    void doubleClick (int i, juce::Point<float> at)
    {
        auto& b = button (i);
        // Two downs with click counts 1 and 2 come before the double-click event, as in a real
        // double click, so a double click on the dot toggles twice.
        b.mouseDown (mouseEventAt (b, at, 1));
        b.mouseDown (mouseEventAt (b, at, 2));
        b.mouseDoubleClick (mouseEventAt (b, at, 2));
    }

    // Opens the rename field of button i, replaces its text and presses Return (the field
    // reports Return through a posted message; the test delivers it at once).
    void rename (int i, const juce::String& typed)
    {
        doubleClick (i, button (i).getLocalBounds().getCentre().toFloat());
        auto* field = button (i).getLabelEditor();
        ASSERT_NE (field, nullptr);
        field->setText (typed, false);
        // Calls the field's Return handler directly instead of waiting for the posted message.
        field->onReturnKey();
    }

    SidechainSelector selector;
    std::vector<int> selections;
    std::vector<std::pair<int, bool>> enables;
    std::vector<std::pair<int, juce::String>> renames;
};
} // namespace

TEST (SidechainSelectorLayout, FourButtonsWithThreeGapsLeftoverAtTheRight)
{
    struct Case { int width, height; int buttonWidth; std::array<int, 4> xs; int buttonHeight; };
    // Widths follow floor((width - 28) / 4), with an 8-pixel margin on each side and three 4-pixel
    // gaps. At 690 wide, 662 / 4 = 165.5 gives 165 and x = 8 + i * 169, leaving 10 pixels at the
    // right. Height is the selector's height minus 8. At 10 x 2 sizes clamp to 0 and the step
    // between buttons drops to 1.
    const Case cases[] {
        { 403, 40, 93, { 8, 105, 202, 299 }, 32 },
        { 690, 36, 165, { 8, 177, 346, 515 }, 28 }, // the window at 100 %
        { 28, 8, 0, { 8, 12, 16, 20 }, 0 },          // too small: no negative sizes
        { 10, 2, 0, { 8, 9, 10, 11 }, 0 },
    };

    for (const auto& c : cases)
    {
        SidechainSelector selector;
        selector.setBounds (0, 0, c.width, c.height);
        for (int i = 0; i < 4; ++i)
        {
            const auto bounds = selector.getButton (i)->getBounds();
            EXPECT_EQ (bounds, juce::Rectangle<int> (c.xs[(size_t) i], 4, c.buttonWidth, c.buttonHeight))
                << c.width << " x " << c.height << ", button " << i;
        }
    }
}

TEST (SidechainSelectorLayout, StartsWithInputZeroSelectedAndDefaultNames)
{
    SidechainSelector selector;
    EXPECT_EQ (selector.getSelectedInput(), 0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (selector.getButton (i)->isSelected(), i == 0);
        // Default names are the one-based input number as text.
        EXPECT_EQ (selector.getButton (i)->getLabel(), juce::String (i + 1));
        EXPECT_TRUE (selector.getButton (i)->isInputEnabled());
    }
    // Out-of-range indices on either side give nullptr, not a button.
    EXPECT_EQ (selector.getButton (4), nullptr);
    EXPECT_EQ (selector.getButton (-1), nullptr);
}

TEST_F (SelectorFixture, ClicksSelectAndTheDotSwitchesTheInput)
{
    clickName (2);
    EXPECT_EQ (selector.getSelectedInput(), 2);
    EXPECT_TRUE (button (2).isSelected());
    EXPECT_FALSE (button (0).isSelected());

    // The selected button again: reported again, nothing else changes.
    clickName (2);
    // A click on the already selected button is still reported, so selections holds 2 twice.
    EXPECT_EQ (selections, (std::vector<int> { 2, 2 }));
    EXPECT_EQ (selector.getSelectedInput(), 2);

    // The dot switches the input and does not select it.
    clickDot (1);
    EXPECT_FALSE (button (1).isInputEnabled());
    clickDot (1);
    EXPECT_TRUE (button (1).isInputEnabled());
    EXPECT_EQ (enables, (std::vector<std::pair<int, bool>> { { 1, false }, { 1, true } }));
    EXPECT_EQ (selector.getSelectedInput(), 2);
    // Dot clicks add nothing to selections; its size stays at the two name clicks.
    EXPECT_EQ (selections.size(), 2u);
}

TEST_F (SelectorFixture, DotAreaEndsAtEighteenPixels)
{
    struct Case { float x, y; bool onDot; };
    const Case cases[] { { 4.0f, 4.0f, true }, { 17.9f, 17.9f, true }, { 18.0f, 10.0f, false },
                         { 10.0f, 18.0f, false }, { 3.9f, 10.0f, false } };

    for (const auto& c : cases)
    {
        enables.clear();
        selections.clear();
        // Each click either toggles the input or selects it, never both, so exactly one of the two
        // records grows by one.
        click (3, { c.x, c.y });
        EXPECT_EQ (enables.size(), c.onDot ? 1u : 0u) << c.x << ", " << c.y;
        EXPECT_EQ (selections.size(), c.onDot ? 0u : 1u) << c.x << ", " << c.y;
    }
}

TEST_F (SelectorFixture, DoubleClickOnTheNameOpensTheRenameField)
{
    struct Case { const char* what; juce::Point<float> at; bool opens; };
    const Case cases[] {
        { "centre of the name", { 80.0f, 14.0f }, true },
        { "on the dot", { 10.0f, 10.0f }, false },
        { "left margin below the dot", { 10.0f, 22.0f }, false },
        { "right margin", { 160.0f, 14.0f }, false },
    };

    for (const auto& c : cases)
    {
        // A fresh 165 x 28 button per case, so a rename field opened in one case cannot carry over
        // into the next; only the double-click event is sent, without mouse-downs.
        SidechainButton b (0);
        b.setBounds (0, 0, 165, 28);
        b.mouseDoubleClick (mouseEventAt (b, c.at, 2));
        // A field never created (nullptr) and a field that exists but is hidden both count as
        // closed.
        const bool open = b.getLabelEditor() != nullptr && b.getLabelEditor()->isVisible();
        EXPECT_EQ (open, c.opens) << c.what;
    }
}

TEST_F (SelectorFixture, DoubleClickOnTheDotTogglesTwiceAndOpensNothing)
{
    // Each of the two mouse-downs toggles the dot, so the input ends enabled with two enable
    // reports, and no label editor is ever created.
    doubleClick (1, { 10.0f, 10.0f });
    EXPECT_TRUE (button (1).isInputEnabled());
    EXPECT_EQ (enables.size(), 2u);
    EXPECT_EQ (button (1).getLabelEditor(), nullptr);
}

TEST_F (SelectorFixture, RenameRules)
{
    struct Case { const char* what; juce::String before; juce::String typed; juce::String shown; bool reported; };
    // Blank text falls back to the default name "3", since button 2 is input three counted from
    // one. A rename is reported only when the shown name actually changes.
    const Case cases[] {
        { "new name", "3", "Kick", "Kick", true },
        { "surrounding blanks trimmed", "3", "  Snare ", "Snare", true },
        { "blanks become the default", "Kick", "   ", "3", true },
        { "blanks when already default", "3", "   ", "3", false },
        { "unchanged name", "Kick", "Kick", "Kick", false },
    };

    for (const auto& c : cases)
    {
        renames.clear();
        button (2).setLabel (c.before);
        rename (2, c.typed);

        EXPECT_EQ (button (2).getLabel(), c.shown) << c.what;
        EXPECT_FALSE (button (2).getLabelEditor()->isVisible()) << c.what;
        if (c.reported)
            EXPECT_EQ (renames, (std::vector<std::pair<int, juce::String>> { { 2, c.shown } })) << c.what;
        else
            EXPECT_TRUE (renames.empty()) << c.what;
    }
}

TEST_F (SelectorFixture, ReturnCommitsOnceAndTheFollowingFocusLossDoesNothing)
{
    rename (0, "Bass");
    auto* field = button (0).getLabelEditor();
    field->setText ("Other", false);
    // Return has already committed "Bass" and hidden the field, so this later focus loss must
    // neither apply "Other" nor report a second time.
    field->onFocusLost();

    EXPECT_EQ (button (0).getLabel(), "Bass");
    EXPECT_EQ (renames.size(), 1u);

    // The field is reused for the next rename and shows the current name.
    doubleClick (0, button (0).getLocalBounds().getCentre().toFloat());
    // The same editor object comes back, refilled with the current name rather than the last typed
    // text.
    EXPECT_EQ (button (0).getLabelEditor(), field);
    EXPECT_TRUE (field->isVisible());
    EXPECT_EQ (field->getText(), "Bass");

    // A focus loss commits too.
    field->setText ("Pad", false);
    field->onFocusLost();
    EXPECT_EQ (button (0).getLabel(), "Pad");
    EXPECT_EQ (renames.size(), 2u);
}

TEST_F (SelectorFixture, RenameFieldRefusesMoreThanEightCharacters)
{
    doubleClick (1, button (1).getLocalBounds().getCentre().toFloat());
    auto* field = button (1).getLabelEditor();
    field->selectAll();
    // Inserted as if typed: characters beyond eight are refused, so "ABCDEFGHIJKL" keeps only its
    // first eight.
    field->insertTextAtCaret ("ABCDEFGHIJKL");
    EXPECT_EQ (field->getText(), "ABCDEFGH");
}

TEST_F (SelectorFixture, StoredNamesAreShownUnchangedAndCallNothing)
{
    // The selector's setLabel stores text as given, without trimming or the eight-character limit.
    // Only an empty string falls back to the default, an out-of-range index is ignored, and none
    // of these calls reports through onLabelChanged.
    selector.setLabel (1, "A very long stored name");
    EXPECT_EQ (button (1).getLabel(), "A very long stored name");
    selector.setLabel (1, "   ");
    EXPECT_EQ (button (1).getLabel(), "   ");
    selector.setLabel (1, {});
    EXPECT_EQ (button (1).getLabel(), "2");
    selector.setLabel (7, "ignored");
    EXPECT_TRUE (renames.empty());
}

TEST_F (SelectorFixture, LevelChangesOfAHundredthOrLessAreDropped)
{
    struct Case { float from, to, kept; };
    // A new level is kept only when it moves by more than 0.01: 0.5 to 0.505 and 0.5 to 0.51 are
    // dropped, while 0.52 is kept. Values outside 0..1, such as 1.5, are stored as given.
    const Case cases[] { { 0.5f, 0.505f, 0.5f }, { 0.5f, 0.51f, 0.5f }, { 0.5f, 0.52f, 0.52f },
                         { 0.5f, 0.0f, 0.0f }, { 0.0f, 1.5f, 1.5f } };

    for (const auto& c : cases)
    {
        SidechainButton b (0);
        b.setLevel (c.from);
        b.setLevel (c.to);
        EXPECT_FLOAT_EQ (b.getLevel(), c.kept) << c.from << " -> " << c.to;
    }
}

TEST (SidechainButtonPaint, LevelBarOnlyWhileDuckingAndPinkAboveHalf)
{
    // A bar is drawn only when the input is both enabled and active and the level is above a small
    // floor: 0.02 draws nothing, 0.3 draws cyan, 0.8 and above draw pink.
    struct Case { bool enabled, active; float level; enum { none, cyan, pink } bar; };
    const Case cases[] {
        { true, true, 0.02f, Case::none },
        { true, true, 0.3f, Case::cyan },
        { true, true, 0.8f, Case::pink },
        { true, true, 5.0f, Case::pink }, // above 1: a full bar
        { true, false, 0.8f, Case::none },
        { false, true, 0.8f, Case::none },
    };

    for (const auto& c : cases)
    {
        SidechainButton b (0);
        b.setBounds (0, 0, 160, 36);
        b.setInputEnabled (c.enabled);
        b.setActive (c.active);
        b.setLevel (c.level);

        const auto image = snapshot (b);
        // The bar runs along y = h6 - 2 .. h6 from x = 9; look just inside its first pixels.
        const auto pixel = image.getPixelAt (12, 29);
        const bool cyan = isCyanish (pixel), pink = isPinkish (pixel);
        EXPECT_EQ (cyan, c.bar == Case::cyan) << c.level << " " << pixel.toDisplayString (true);
        EXPECT_EQ (pink, c.bar == Case::pink) << c.level << " " << pixel.toDisplayString (true);
    }

    // A full bar reaches the end of its track; a bar of 0.3 stops a third of the way.
    SidechainButton b (0);
    b.setBounds (0, 0, 160, 36);
    b.setActive (true);
    b.setLevel (1.5f);
    // x = 149 is near the far end of the track; a level of 1.5 draws as a full bar, so the pixel
    // there is pink.
    EXPECT_TRUE (isPinkish (snapshot (b).getPixelAt (9 + 140, 29)));
    b.setLevel (0.3f);
    // At 0.3 the bar ends well before x = 109, so that pixel carries no cyan.
    EXPECT_FALSE (isCyanish (snapshot (b).getPixelAt (9 + 100, 29)));
}

TEST (SidechainButtonPaint, DisabledInputDrawsAHollowDot)
{
    for (bool enabled : { true, false })
    {
        SidechainButton b (0);
        b.setBounds (0, 0, 160, 36);
        b.setConnected (true);
        b.setActive (true);
        b.setInputEnabled (enabled);

        // The dot is the circle (9, 9, 7, 7): its centre is filled only when the input is on.
        EXPECT_EQ (isCyanish (snapshot (b).getPixelAt (12, 12)), enabled);
    }
}

TEST (SidechainButtonPaint, AnySizeDrawsWithoutFault)
{
    // Zero, one-pixel, very thin and very large sizes. paintOnly checks no pixels, so the test
    // only requires painting the button and the selector to finish at every size.
    for (auto size : { juce::Point<int> { 0, 0 }, { 1, 1 }, { 5, 40 }, { 40, 5 }, { 2000, 400 } })
    {
        SidechainButton b (3);
        b.setSize (size.x, size.y);
        b.setSelected (true);
        b.setActive (true);
        b.setLevel (0.9f);
        b.setLabel ("Long name here");
        paintOnly (b);

        SidechainSelector selector;
        selector.setSize (size.x, size.y);
        paintOnly (selector);
    }
}
