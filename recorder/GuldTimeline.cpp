/*
 * Draws and drives the GULD strip: a row of buttons (bookmark, recall, WAV and MIDI drag-out)
 * above a waveform area that maps one full ring onto its width, oldest frame at the left. The
 * selection follows the newest 7680 / tempo seconds of recording until the user presses in the
 * area; a double-click returns it to following. scene() gathers everything painted into a Scene;
 * paint draws only from the cached `shown`, and timerCallback compares a fresh scene with it to
 * repaint just the regions that changed before replacing it. Exports build a GuldExport from the
 * selection and report success or failure in the subtitle for about four seconds.
 */
#include "recorder/GuldTimeline.h"

#include "ui/FastDraw.h"
#include "ui/Sprak.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace gj
{

namespace
{
    // Read as UTF-8 so the Swedish letters in the literals come through intact.
    juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

    // One decimal, as juce::String (value, 1) writes it, but without building a stream on every tick.
    juce::String oneDecimal (double value)
    {
        std::array<char, 48> text {};
        const auto [end, error] = std::to_chars (text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1);
        // Falls back to juce::String when to_chars reports an error, such as a value too long for
        // the buffer.
        return error == std::errc() ? juce::String (text.data(), static_cast<size_t> (end - text.data())) : juce::String (value, 1);
    }

    juce::Colour dim (juce::Colour c)
    {
        // Each channel is divided by 1.3 and alpha kept; e.g. a red of 130 becomes 100.
        return juce::Colour (static_cast<juce::uint8> (c.getRed() / 1.3), static_cast<juce::uint8> (c.getGreen() / 1.3),
                             static_cast<juce::uint8> (c.getBlue() / 1.3), c.getAlpha());
    }

    // Whether the clip reaches into a corner square of a rounded rectangle with whole-pixel edges. Away from its
    // corners such a shape covers whole pixels only, so a plain rectangle draws the same pixels without a path.
    bool clipTouchesCorners (const juce::Graphics& g, juce::Rectangle<int> r, float radius)
    {
        const auto clip = g.getClipBounds();
        for (const auto& corner : cornerSquares (r, static_cast<int> (std::ceil (radius))))
            if (clip.intersects (corner))
                return true;
        return false;
    }

    void fillRounded (juce::Graphics& g, juce::Rectangle<int> r, float radius)
    {
        // Only when the clip reaches a corner is the path needed; otherwise the plain rectangle
        // gives the same pixels.
        if (clipTouchesCorners (g, r, radius))
            g.fillRoundedRectangle (r.toFloat(), radius);
        else
            g.fillRect (r);
    }
} // namespace

// ---------------------------------------------------------------------------------------------------------------

void DragOutButton::mouseDrag (const juce::MouseEvent& e)
{
    Button::mouseDrag (e);
    // A drag begins only after more than 5 px of movement, once per gesture, and only when a maker
    // is set.
    if (dragging || juce::roundToInt (e.getDistanceFromDragStart()) <= 5 || ! makeFile)
        return;

    dragging = true;
    // The file is made when the drag begins, so it holds the selection as it is at that moment.
    const auto file = makeFile();
    if (file.existsAsFile())
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this,
                                                                    [this] { dragging = false; });
    else
        dragging = false;
}

void DragOutButton::mouseUp (const juce::MouseEvent& e)
{
    Button::mouseUp (e);
    // Little movement and a release inside the button count as a click: the file is saved, and
    // onSaved runs only if one was made.
    if (juce::roundToInt (e.getDistanceFromDragStart()) <= 5 && makeFile && getLocalBounds().contains (e.getPosition()))
    {
        const auto file = makeFile();
        if (file.existsAsFile() && onSaved)
            onSaved (file);
    }
    dragging = false;
}

void DragOutButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lnf = getLookAndFeel();
    lnf.drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);
    g.setColour (findColour (juce::TextButton::textColourOffId));
    // Half the button's height, capped at 13 points.
    g.setFont (juce::Font (std::min (getHeight() * 0.5f, 13.0f), juce::Font::bold));
    g.drawFittedText (getButtonText(), getLocalBounds().reduced (4, 0), juce::Justification::centred, 1);
}

// ---------------------------------------------------------------------------------------------------------------

GuldTimeline::GuldTimeline (const GuldRecorder& r, GuldPalette p) : recorder (r), palette (p)
{
    guld.setTooltip (utf8 ("Sätt ett bokmärke här och nu. Mönstret sparas också."));
    aterkalla.setTooltip (utf8 ("Spela vidare från bokmärket i markeringen."));
    wav.setTooltip (utf8 ("Dra ut markeringen till Bitwig som wav. Klick = spara i Musik/Brusverk."));
    midi.setTooltip (utf8 ("Dra ut markeringen som MIDI, ett spår per FLIS-spår."));

    guld.onClick = [this] {
        if (onBookmark)
            onBookmark();
    };
    aterkalla.onClick = [this] { recallBookmark(); };
    wav.makeFile = [this] { return makeWav(); };
    midi.makeFile = [this] { return makeMidi(); };
    // Both buttons share one handler, which reports the file and may reveal it.
    wav.onSaved = midi.onSaved = [this] (const juce::File& file) { saved (file); };

    for (auto* b : std::initializer_list<juce::Button*> { &guld, &aterkalla, &wav, &midi })
        addAndMakeVisible (*b);

    // Starts with the selection at the live end of the recording.
    followRecording();
}

void GuldTimeline::setShowMidi (bool show)
{
    showMidi = show;
    midi.setVisible (show);
    resized();
}

uint64_t GuldTimeline::oldest() const noexcept
{
    const uint64_t w = recorder.writePosition.load (std::memory_order_acquire);
    // The same oldest frame that held() computes: 0 until the ring has filled once.
    return w >= recorder.capacity ? w - recorder.capacity : 0;
}

void GuldTimeline::followRecording()
{
    if (userSelection)
        return;
    // The tempo is floored at 40 bpm, which caps the span at 192 s; at 120 bpm and 48 kHz, n is 64
    // s, or 3,072,000 frames.
    const double tempo = std::max (recorder.tempo.load(), 40.0);
    const auto n = static_cast<uint64_t> (7680.0 / tempo * recorder.sampleRate);
    const uint64_t w = recorder.writePosition.load (std::memory_order_acquire);
    end = w;
    // The n > w test keeps the unsigned subtraction from wrapping; oldest() keeps start on frames
    // the ring still holds.
    start = std::max (n > w ? 0 : w - n, oldest());
}

uint64_t GuldTimeline::frameAt (float x) const
{
    // A width below 2 px becomes 1, so the division never meets zero.
    const float width = area.getWidth() < 2 ? 1.0f : static_cast<float> (area.getWidth());
    const double t = std::clamp ((x - static_cast<float> (area.getX())) / width, 0.0f, 1.0f);
    // The area spans one full ring length from the oldest frame; e.g. capacity 1000 and x halfway
    // give oldest + 500. Until the ring fills, the right part is unrecorded, so the frame is
    // capped at the write position.
    const auto frame = oldest() + static_cast<uint64_t> (static_cast<double> (recorder.capacity) * t);
    return std::min (frame, recorder.writePosition.load (std::memory_order_acquire));
}

float GuldTimeline::xOf (uint64_t frame) const
{
    if (recorder.capacity == 0)
        return static_cast<float> (area.getX());
    // The inverse of frameAt: frames older than oldest() land on the left edge.
    const double t = static_cast<double> (frame - std::min (frame, oldest())) / static_cast<double> (recorder.capacity);
    return static_cast<float> (area.getX() + t * area.getWidth());
}

GuldExport GuldTimeline::selection() const
{
    return { recorder, start, end, productName, laneCount, laneName };
}

juce::File GuldTimeline::makeWav()
{
    juce::String error;
    const auto file = makeGuldWav (selection(), &error);
    // The error is set only when writing failed; an empty selection yields no file and no message.
    if (error.isNotEmpty())
        failed (error);
    return file;
}

juce::File GuldTimeline::makeMidi()
{
    juce::String error;
    const auto file = makeGuldMidi (selection(), &error);
    if (error.isNotEmpty())
        failed (error);
    return file;
}

void GuldTimeline::saved (const juce::File& file)
{
    statusText = sprak::tr ("Sparad: ") + file.getFileName();
    // The subtitle shows this status for just under four seconds from this stamp.
    statusTime = juce::Time::getMillisecondCounter();
    if (reveal)
        reveal (file);
    redraw();
}

void GuldTimeline::failed (const juce::String& why)
{
    statusText = sprak::tr ("Kunde inte spara: ") + why;
    statusTime = juce::Time::getMillisecondCounter();
    redraw();
}

void GuldTimeline::recallBookmark()
{
    if (! bookmarkAt || ! recall || bookmarkCount <= 0)
        return;

    int inside = -1, anywhere = -1;
    uint64_t insideAt = 0, anywhereAt = 0;
    // Chooses the latest valid bookmark inside [start, end], ends included, and otherwise the
    // latest anywhere; e.g. bookmarks at 100, 500 and 900 with a selection of 400 to 600 give 500,
    // and with 950 to 1000 give 900.
    for (int slot = 0; slot < bookmarkCount; ++slot)
    {
        const auto [position, valid] = bookmarkAt (slot);
        if (! valid)
            continue;
        if (position >= start && position <= end && (inside < 0 || position > insideAt))
        {
            inside = slot;
            insideAt = position;
        }
        if (anywhere < 0 || position > anywhereAt)
        {
            anywhere = slot;
            anywhereAt = position;
        }
    }
    const int chosen = inside >= 0 ? inside : anywhere;
    if (chosen < 0)
        return;
    recall (chosen);
    statusText = sprak::tr (utf8 ("Återkallat bokmärke"));
    statusTime = juce::Time::getMillisecondCounter();
    redraw();
}

juce::String GuldTimeline::lengthText() const
{
    // min keeps the length at zero if start were past end.
    const double seconds = recorder.sampleRate > 0.0 ? static_cast<double> (end - std::min (start, end)) / recorder.sampleRate : 0.0;
    // Beats per second are tempo / 60 and a bar is taken as four beats, hence 240: 8 s at 120 bpm
    // is 4 bars.
    const double bars = seconds * recorder.tempo.load() / 240.0;
    return oneDecimal (seconds) + utf8 (" s  ·  ") + oneDecimal (bars) + sprak::tr (" takter");
}

void GuldTimeline::resized()
{
    const int w = getWidth(), h = getHeight();
    // A 20 px right margin; b is both the area's width and the right edge the buttons line up
    // against.
    const int b = w <= 20 ? 0 : w - 20;
    const int row = std::min (std::max (h - 16, 0), 22);
    // Buttons are 86 px wide in 90 px steps; the row is 280 px for three buttons and 360 px for
    // four, placed against b.
    const int r = std::min (b, showMidi ? 360 : 280);
    int x = b - r + 12;
    for (auto* button : std::initializer_list<juce::Button*> { &guld, &aterkalla, &wav, &midi })
    {
        if (button == &midi && ! showMidi)
            continue;
        button->setBounds (x, 8, 86, row);
        x += 90;
    }
    // The waveform area sits 6 px below the button row and fills the height that remains.
    area = { 10, row + 14, b, std::max (0, std::max (h - 16, 0) - row - 6) };
    // The geometry changed, so the next paint rebuilds the cached scene.
    shownValid = false;
}

juce::String GuldTimeline::subtitleText() const
{
    if (statusText.isNotEmpty() && juce::Time::getMillisecondCounter() - statusTime <= 3999)
        return statusText;
    // Capacity is whole blocks, a little short of the exact length, so rounding gives back the
    // chosen minutes, e.g. 5.
    const int minutes = recorder.sampleRate > 0.0 ? juce::roundToInt (static_cast<double> (recorder.capacity) / recorder.sampleRate / 60.0) : 0;
    return sprak::tr (utf8 ("alltid på · senaste ")) + juce::String (minutes) + sprak::tr (utf8 (" min · markera och dra ut"));
}

// The length sits on a backing of the empty strip's colour, so that it stays legible over a loud waveform.
juce::Rectangle<float> GuldTimeline::lengthBacking (const juce::String& text) const
{
    const juce::Font font (9.5f);
    // Sized to the text, placed where paint draws it, padded, then kept inside the area's border.
    return juce::Rectangle<float> (font.getStringWidthFloat (text), font.getHeight())
        .withPosition (area.reduced (6, 4).getPosition().toFloat())
        .expanded (3.0f, 1.5f)
        .getIntersection (area.toFloat().reduced (1.0f));
}

GuldTimeline::Scene GuldTimeline::scene() const
{
    Scene s;
    s.subtitle = subtitleText();
    s.length = lengthText();
    // An empty area shows only the two texts.
    if (area.isEmpty())
        return s;
    s.x0 = xOf (start);
    s.x1 = xOf (end);

    // The waveform from the peak bytes, one column at a time; a resize waits until the columns are read.
    {
        // Holds reading() so size cannot reallocate `peaks` while the columns are read.
        const auto reading = recorder.reading();
        const uint64_t w = recorder.writePosition.load (std::memory_order_acquire);
        const uint64_t capacity = recorder.capacity.load();
        const uint64_t from = w >= capacity ? w - capacity : 0;
        const uint64_t blocks = capacity / GuldRecorder::kBlock;
        const float height = static_cast<float> (area.getHeight());
        s.columns.assign (static_cast<size_t> (area.getWidth()), 0.0f);
        for (int x = area.getX(); x < area.getRight() && blocks > 0; ++x)
        {
            // Each column covers capacity / width frames from the oldest; e.g. 1,024,000 frames
            // over 500 px is 2048 frames, two peak blocks.
            const auto columnStart = from + static_cast<uint64_t> (static_cast<double> (capacity) * (x - area.getX()) / area.getWidth());
            if (columnStart >= w)
                break; // nothing recorded here yet, nor in any column further right
            const auto columnEnd = from + static_cast<uint64_t> (static_cast<double> (capacity) * (x + 1 - area.getX()) / area.getWidth());
            // At least one frame, so a column narrower than a block still reads one peak byte;
            // never past what is recorded.
            const uint64_t stop = std::min (std::max (columnEnd, columnStart + 1), w);
            float largest = 0.0f;
            // Each step moves one block on in the ring.
            for (uint64_t f = columnStart, block = (f / GuldRecorder::kBlock) % blocks; f < stop; f += GuldRecorder::kBlock)
            {
                largest = std::max (largest, recorder.peaks[static_cast<size_t> (block)] / 255.0f);
                if (++block == blocks)
                    block = 0;
            }
            // A full-scale peak gives a half-height of 0.45 of the area, so the bar spans 90 % of
            // it around the middle.
            s.columns[static_cast<size_t> (x - area.getX())] = largest * 0.45f * height;
        }
    }

    if (bookmarkAt)
        for (int slot = 0; slot < bookmarkCount; ++slot)
        {
            const auto [position, valid] = bookmarkAt (slot);
            // Bookmarks on frames the ring has already overwritten are not drawn.
            if (valid && position >= oldest())
                s.bookmarks.push_back (xOf (position));
        }
    return s;
}

void GuldTimeline::redraw()
{
    // Rebuilds the cache at once and repaints the whole component.
    shown = scene();
    shownValid = true;
    repaint();
}

void GuldTimeline::paint (juce::Graphics& g)
{
    // After a resize the cache is stale; build it before drawing.
    if (! shownValid)
    {
        shown = scene();
        shownValid = true;
    }

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (palette.background);
    fillRounded (g, getLocalBounds(), 6.0f);
    // Away from the corners, the outline lies in the outermost pixels.
    if (clipTouchesCorners (g, getLocalBounds(), 6.0f) || ! getLocalBounds().reduced (1).contains (g.getClipBounds()))
    {
        g.setColour (palette.outline);
        g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);
    }

    const int row = std::min (std::max (getHeight() - 16, 0), 22);
    const int titleWidth = std::min (getWidth() - 24, 48);
    g.setColour (palette.title);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (sprak::tr ("GULD"), 12, 8, titleWidth, row, juce::Justification::centredLeft, false);

    g.setColour (palette.text);
    g.setFont (juce::Font (10.5f));
    // The subtitle fills the gap between title and first button; true truncates it with an
    // ellipsis when it does not fit.
    g.drawText (shown.subtitle, 12 + titleWidth + 8, 8, std::max (0, guld.getX() - titleWidth - 28), row, juce::Justification::centredLeft, true);

    const auto a = area.toFloat();
    g.setColour (dim (palette.background));
    fillRounded (g, area, 4.0f);
    if (area.isEmpty())
        return;

    const float x0 = shown.x0, x1 = shown.x1;
    g.setColour (palette.selection.withAlpha (static_cast<juce::uint8> (0x38)));
    g.fillRect (juce::Rectangle<float> (x0, a.getY(), std::max (0.0f, x1 - x0), a.getHeight()));
    g.setColour (palette.selection);
    g.drawVerticalLine (juce::roundToInt (x0), a.getY(), a.getBottom());
    g.drawVerticalLine (juce::roundToInt (x1), a.getY(), a.getBottom());

    // Only the columns inside the clip: a repaint of new audio covers a few of them.
    g.setColour (palette.waveform);
    const float middle = a.getCentreY();
    const auto clip = g.getClipBounds();
    // One column past each side of the clip, so a bar on the clip's edge is not left half drawn.
    const int left = std::max (area.getX(), clip.getX() - 1), right = std::min (area.getRight(), clip.getRight() + 1);
    for (int x = left; x < right && static_cast<size_t> (x - area.getX()) < shown.columns.size(); ++x)
        if (const float half = shown.columns[static_cast<size_t> (x - area.getX())]; half > 0.0f)
            g.fillRect (static_cast<float> (x), middle - half, 1.0f, 2.0f * half);

    for (const float x : shown.bookmarks)
    {
        juce::Path triangle;
        triangle.addTriangle (x - 5.0f, a.getY(), x + 5.0f, a.getY(), x, a.getY() + 8.0f);
        g.setColour (palette.bookmark);
        g.fillPath (triangle);
        g.drawVerticalLine (juce::roundToInt (x), a.getY(), a.getBottom());
    }

    g.setColour (palette.edge.withAlpha (static_cast<juce::uint8> (0x99)));
    // Marks the right edge, where the newest frame lands once the ring is full.
    g.drawVerticalLine (area.getRight() - 1, a.getY(), a.getBottom());

    g.setColour (dim (palette.background).withAlpha (static_cast<juce::uint8> (0xe6)));
    // The backing goes down before the text so that it sits behind it.
    g.fillRoundedRectangle (lengthBacking (shown.length), 3.0f);
    g.setColour (palette.text);
    g.setFont (juce::Font (9.5f));
    g.drawText (shown.length, area.reduced (6, 4), juce::Justification::topLeft, false);
}

void GuldTimeline::mouseDown (const juce::MouseEvent& e)
{
    if (! area.contains (e.getPosition()))
        return;
    // A press collapses the selection to one frame at the anchor and stops following the
    // recording.
    anchor = start = end = frameAt (static_cast<float> (e.x));
    userSelection = true;
    redraw();
}

void GuldTimeline::mouseDrag (const juce::MouseEvent& e)
{
    if (! userSelection)
        return;
    const uint64_t f = frameAt (static_cast<float> (e.x));
    // Start and end are ordered, so a drag works in either direction from the anchor.
    start = std::min (f, anchor);
    end = std::max (f, anchor);
    redraw();
}

void GuldTimeline::mouseDoubleClick (const juce::MouseEvent&)
{
    // A double-click hands the selection back to the recording.
    userSelection = false;
    followRecording();
    redraw();
}

void GuldTimeline::timerCallback()
{
    // Follow first, so the new scene shows the live selection.
    followRecording();
    if (! shownValid)
    {
        redraw();
        return;
    }
    const auto next = scene();
    const auto a = area.toFloat();
    // Repaints a horizontal span of the area at its full height, clipped to the area's left and
    // right edges.
    const auto column = [&] (float from, float to) {
        from = std::max (from, a.getX());
        to = std::min (to, a.getRight());
        if (to > from)
            repaint (juce::Rectangle<float> (from, a.getY(), to - from, a.getHeight()).getSmallestIntegerContainer());
    };

    if (next.subtitle != shown.subtitle)
        repaint (0, 0, std::max (0, guld.getX() - 2), area.getY());
    if (next.length != shown.length)
    {
        // Both the old and the new backing, since the text's width can change.
        repaint (lengthBacking (shown.length).expanded (1.0f).getSmallestIntegerContainer());
        repaint (lengthBacking (next.length).expanded (1.0f).getSmallestIntegerContainer());
    }
    // The selection's edges: what the fill gained or lost, and the lines at either place.
    for (const auto& [before, after] : { std::pair { shown.x0, next.x0 }, std::pair { shown.x1, next.x1 } })
        if (before != after)
            column (std::min (before, after) - 2.0f, std::max (before, after) + 2.0f);
    if (next.bookmarks != shown.bookmarks)
        for (const auto* marks : std::initializer_list<const std::vector<float>*> { &shown.bookmarks, &next.bookmarks })
            for (const float x : *marks)
                column (x - 6.0f, x + 6.0f);
    // The waveform: runs of columns whose height changed, joined across short gaps, and all of them as one
    // rectangle when there are many: a clip of many small pieces costs the renderer more than the pixels it saves.
    if (next.columns.size() != shown.columns.size())
        repaint (area);
    else
    {
        // At most four runs; a change within 16 columns of the last run extends it. A fifth
        // separate run sets count past the limit, which repaints one span from the first to the
        // last change; e.g. changes at 10, 20 and 100 give runs [10, 21) and [100, 101).
        std::array<std::pair<size_t, size_t>, 4> runs {};
        size_t count = 0, first = next.columns.size(), last = 0;
        for (size_t x = 0; x < next.columns.size(); ++x)
        {
            if (next.columns[x] == shown.columns[x])
                continue;
            first = std::min (first, x);
            last = x + 1;
            if (count > 0 && x <= runs[count - 1].second + 16)
                runs[count - 1].second = x + 1;
            else if (count < runs.size())
                runs[count++] = { x, x + 1 };
            else
                count = runs.size() + 1;
        }
        if (count > runs.size())
            column (a.getX() + static_cast<float> (first), a.getX() + static_cast<float> (last));
        else
            for (size_t r = 0; r < count; ++r)
                column (a.getX() + static_cast<float> (runs[r].first), a.getX() + static_cast<float> (runs[r].second));
    }
    // The next tick compares against the scene these repaints will draw.
    shown = next;
}

} // namespace gj
