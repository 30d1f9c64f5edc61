// Drawing for pictures that repaint many times a second, without the paths and edge tables that the software
// renderer would build for the same shapes anew on every frame. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// A rounded rectangle filled one device row at a time: every row is a single rectangle, inset on both sides by
// the corners' mean inset over that row, so each row covers as much as the rounded shape does there; only the
// spread of that cover over the row's two edge pixels differs. Rows fall on device rows at a whole number of
// device pixels per pixel (`scale`) and whole-pixel origins; elsewhere rows would share pixels, so use
// Graphics::fillRoundedRectangle there.
void fillRoundedRows (juce::Graphics& g, juce::Rectangle<float> r, float radius, float scale);

// The squares of side `size` in the four corners of r: where a rounded rectangle with whole-pixel edges and a
// corner radius up to `size` differs from the plain rectangle.
inline std::array<juce::Rectangle<int>, 4> cornerSquares (juce::Rectangle<int> r, int size)
{
    return { r.withSize (size, size), r.withLeft (r.getRight() - size).withHeight (size), r.withTop (r.getBottom() - size).withWidth (size),
             r.withTrimmedLeft (r.getWidth() - size).withTrimmedTop (r.getHeight() - size) };
}

// A line of text laid out once and drawn into an image, then copied wherever it shows: for text that a scrolling
// picture repaints under, where filling every glyph again would cost an edge table each.
class TextImage
{
public:
    TextImage (juce::Font f, juce::Colour c) : font (f), colour (c) {}

    const juce::String& text() const noexcept { return shown; }
    void setText (const juce::String& newText);

    // Draws the text as g.drawText (text, box, justification, false) would: copied from the image at one device
    // pixel per pixel, where the copy falls on whole pixels; filled glyph by glyph at other scales.
    void draw (juce::Graphics& g, juce::Rectangle<int> box, juce::Justification justification);

private:
    const juce::Font font;
    const juce::Colour colour;
    juce::String shown;
    juce::Image image;
    juce::Point<int> at;
    juce::Rectangle<int> laidIn;
    juce::Justification laidAs { 0 };
};
