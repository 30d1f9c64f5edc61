// The drawing that scrolling pictures use in place of paths: the same pixels as the renderer's own shapes and
// text, up to how an edge's cover spreads over its pixels.
#include "ui/FastDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace
{

// Greys in stripes, so that blending shows over more than one colour.
juce::Image stripes (int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    for (int x = 0; x < w; x += 7)
    {
        g.setColour (juce::Colour::greyLevel (static_cast<float> (x % 5) / 5.0f));
        g.fillRect (x, 0, 7, h);
    }
    return image;
}

int step (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
}

// Rounded rectangles at fractional places and sizes, in a translucent colour over black: filled in rows, every pixel is within
// an edge's spread of the path-filled shape, the inside is the same, and each row as a whole lets through as much,
// within the renderer's own rounding of curves: a row filled twice where two rectangles meet, or a wrong inset,
// shows in the row's sum.
TEST (FastDraw, RoundedRowsCoverAsTheRoundedShapeDoes)
{
    const auto colour = juce::Colour (0xa6f0e6d2);
    for (int i = 0; i < 40; ++i)
    {
        const float x = 3.0f + 0.37f * static_cast<float> (i), y = 2.0f + 0.29f * static_cast<float> (i % 11);
        const float w = 3.0f + 0.61f * static_cast<float> (i % 13), h = 3.0f + 1.13f * static_cast<float> (i % 31);
        const juce::Rectangle<float> r (x, y, w, h);
        juce::Image rows (juce::Image::RGB, 40, 48, true), shape (juce::Image::RGB, 40, 48, true);
        {
            juce::Graphics g (rows);
            g.setColour (colour);
            fillRoundedRows (g, r, 1.5f, 1.0f);
        }
        {
            juce::Graphics g (shape);
            g.setColour (colour);
            g.fillRoundedRectangle (r, 1.5f);
        }
        int worst = 0, worstInside = 0;
        for (int py = 0; py < 48; ++py)
        {
            int sumRows = 0, sumShape = 0;
            for (int px = 0; px < 40; ++px)
            {
                const auto a = rows.getPixelAt (px, py), b = shape.getPixelAt (px, py);
                sumRows += a.getRed();
                sumShape += b.getRed();
                worst = std::max (worst, step (a, b));
                if (r.reduced (2.0f).contains (static_cast<float> (px), static_cast<float> (py)))
                    worstInside = std::max (worstInside, step (a, b));
            }
            EXPECT_LE (std::abs (sumRows - sumShape), 16) << "row " << py << " of " << r.toString().toStdString() << ": " << sumRows << " against " << sumShape;
        }
        EXPECT_LE (worst, 48) << r.toString().toStdString();
        EXPECT_LE (worstInside, 1) << r.toString().toStdString();
    }
}

// Text copied from its image looks as the glyphs filled in place do, over any background, wherever the box is,
// and follows a new text or box; at another scale the glyphs are filled as before.
TEST (FastDraw, TextImageCopiesWhatDrawTextDraws)
{
    const juce::Font font (9.0f, juce::Font::bold);
    const auto colour = juce::Colour (0xccd0d4d8);
    TextImage text (font, colour);
    const auto picture = [&] (bool copied, const juce::String& s, juce::Rectangle<int> box, juce::Justification j, float scale) {
        auto image = stripes (240, 80);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        if (copied)
        {
            text.setText (s);
            text.draw (g, box, j);
        }
        else
        {
            g.setFont (font);
            g.setColour (colour);
            g.drawText (s, box, j, false);
        }
        return image;
    };
    const std::tuple<const char*, juce::Rectangle<int>, juce::Justification, float> cases[] {
        { "16 steg", { 11, 5, 200, 40 }, juce::Justification::topRight, 1.0f },
        { "12 steg · mörkare", { 11, 5, 200, 40 }, juce::Justification::topRight, 1.0f },
        { "12 steg · mörkare", { 3, 17, 151, 33 }, juce::Justification::topRight, 1.0f },
        { "vilar (Bågen)", { 3, 17, 151, 33 }, juce::Justification::bottomRight, 1.0f },
        { "vilar (Bågen)", { 3, 7, 101, 23 }, juce::Justification::bottomRight, 1.5f },
    };
    for (const auto& [s, box, j, scale] : cases)
    {
        const auto copied = picture (true, juce::CharPointer_UTF8 (s), box, j, scale);
        const auto filled = picture (false, juce::CharPointer_UTF8 (s), box, j, scale);
        const auto blank = picture (false, {}, box, j, scale);
        int inked = 0, off = 0, worst = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 240; ++x)
            {
                const auto a = copied.getPixelAt (x, y), b = filled.getPixelAt (x, y);
                inked += b != blank.getPixelAt (x, y);
                const int d = step (a, b);
                off += d > 2;
                worst = std::max (worst, d);
            }
        EXPECT_GT (inked, 40) << s;
        EXPECT_EQ (off, 0) << s << " in " << box.toString() << ", worst step " << worst;
        if (scale != 1.0f)
        {
            EXPECT_EQ (worst, 0) << s;
        }
    }
}

} // namespace
