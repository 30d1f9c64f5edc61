/*
 * Fills a rounded rectangle as horizontal strips that follow device pixel rows, narrowing each
 * strip by the average width its corners cut from that row, so no path is rendered. TextImage
 * caches one line of text as an image and lays it out again only when the text, the box or the
 * justification changes. When the physical pixel scale is not 1 it draws the text directly
 * instead.
 */
#include "ui/FastDraw.h"

#include <algorithm>
#include <cmath>

void fillRoundedRows (juce::Graphics& g, juce::Rectangle<float> r, float radius, float scale)
{
    // The radius is clamped to half the shorter side, so the corners never overlap.
    radius = std::min ({ radius, 0.5f * r.getWidth(), 0.5f * r.getHeight() });
    const float top = r.getY(), bottom = r.getBottom();
    if (radius <= 0.0f || scale <= 0.0f)
    {
        g.fillRect (r);
        return;
    }
    // The area between a corner's circle and its square, on one side, from the rounded edge's v0 to v1 (distances
    // into the corner from where the sides run straight, 0..radius).
    const auto cut = [radius] (float v0, float v1) {
        // circle(v) is the area under the arc √(r² − t²) from t = 0 to v, so cut returns the
        // square's area minus the circle's area over that span.
        const auto circle = [radius] (float v) {
            const float s = std::sqrt (std::max (0.0f, radius * radius - v * v));
            return 0.5f * (v * s + radius * radius * std::asin (std::min (1.0f, v / radius)));
        };
        return radius * (v1 - v0) - (circle (v1) - circle (v0));
    };
    const float straightFrom = top + radius, straightTo = bottom - radius;
    float y = top;
    // The 64-strip cap bounds the work for very tall rectangles at a high scale.
    for (int rows = 0; y < bottom && rows < 64; ++rows)
    {
        // The next device-pixel boundary: with y = 10.2 and scale 2, floor(20.4) + 1 = 21, giving
        // 10.5.
        float next = (std::floor (y * scale) + 1.0f) / scale;
        if (next <= y)
            next = (std::floor (y * scale) + 2.0f) / scale;
        // In the straight middle the strip jumps to the last pixel boundary before the lower
        // corner, so the whole middle is drawn as one rectangle.
        if (y >= straightFrom)
            next = std::max (next, std::floor (straightTo * scale) / scale);
        next = std::min (next, bottom);
        float inset = 0.0f;
        if (y < straightFrom)
            inset += cut (straightFrom - std::min (next, straightFrom), straightFrom - y);
        if (next > straightTo)
            inset += cut (std::max (y, straightTo) - straightTo, next - straightTo);
        // Dividing the cut area by the strip's height turns it into an average horizontal inset
        // for each side.
        inset /= next - y;
        g.fillRect (juce::Rectangle<float> (r.getX() + inset, y, r.getWidth() - 2.0f * inset, next - y));
        y = next;
    }
}

void TextImage::setText (const juce::String& newText)
{
    if (newText != shown)
    {
        shown = newText;
        image = {};
    }
}

void TextImage::draw (juce::Graphics& g, juce::Rectangle<int> box, juce::Justification justification)
{
    if (shown.isEmpty())
        return;
    // At any other scale the cached pixels would be resampled, so the text is drawn directly.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (shown, box, justification, false);
        return;
    }
    if (image.isNull() || box != laidIn || justification != laidAs)
    {
        // Laid out as drawText lays it out, and drawn at the same place in the image's own pixels.
        juce::GlyphArrangement glyphs;
        glyphs.addCurtailedLineOfText (font, shown, 0.0f, 0.0f, static_cast<float> (box.getWidth()), false);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), static_cast<float> (box.getX()), static_cast<float> (box.getY()),
                              static_cast<float> (box.getWidth()), static_cast<float> (box.getHeight()), justification);
        // The 2 px margin keeps antialiased glyph edges inside the image.
        const auto bounds = glyphs.getBoundingBox (0, -1, true).expanded (2.0f).getSmallestIntegerContainer();
        laidIn = box;
        laidAs = justification;
        image = {};
        if (bounds.isEmpty())
            return;
        image = juce::Image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
        juce::Graphics drawn (image);
        // Shifting the origin lets the glyphs, laid out in box coordinates, land inside the image;
        // at remembers where to place the image again.
        drawn.setOrigin (-bounds.getPosition());
        drawn.setColour (colour);
        glyphs.draw (drawn);
        at = bounds.getPosition();
    }
    // The image is drawn only when it meets the clip region.
    if (! image.isNull() && g.clipRegionIntersects (image.getBounds() + at))
    {
        g.setOpacity (1.0f);
        g.drawImageAt (image, at.x, at.y);
    }
}
