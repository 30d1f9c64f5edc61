#include "ui/LaneStrip.h"

#include "processor/ParameterLayout.h"
#include "ui/ArmColours.h"
#include "ui/Sprak.h"

#include <cmath>

namespace
{
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

juce::String laneTitle (int lane) { return sprak::tr (utf8 (fl::laneName (lane))); }
} // namespace

LaneStrip::LaneStrip (fl::FlisProcessor& p, int laneIndex, std::function<void (int)> open)
    : dice (sprak::tr ("Slumpa ") + laneTitle (laneIndex)
            + sprak::tr (utf8 (": nya inställningar inom gränser som passar spåret, och ett nytt mönster."))),
      processor (p),
      lane (laneIndex),
      openWorkshop (std::move (open))
{
    auto& state = processor.parameters;
    const auto colour = ArmColours::lane (lane);

    // Kick: level and the kick's own sound; other lanes: level, drift, density, colour.
    const bool kick = lane == fl::kKickLane;
    const juce::String captions[4] { sprak::tr (utf8 ("NIVÅ")), kick ? "TON" : "DRIFT",
                                     sprak::tr (utf8 (kick ? "LÄNGD" : "TÄTHET")), kick ? "KLICK" : sprak::tr (utf8 ("FÄRG")) };
    const juce::String ids[4] { fl::lid (lane, fl::pid::lane::niva), kick ? fl::pid::kTon : fl::lid (lane, fl::pid::lane::drift),
                                kick ? fl::pid::kLangd : fl::lid (lane, fl::pid::lane::tathet),
                                kick ? fl::pid::kKlick : fl::lid (lane, fl::pid::lane::farg) };
    for (size_t k = 0; k < knobs.size(); ++k)
    {
        knobs[k].attach (state, ids[k], captions[k]);
        knobs[k].slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
        addAndMakeVisible (knobs[k]);
    }

    name.setButtonText (laneTitle (lane));
    name.setTooltip (sprak::tr (utf8 ("Öppna verkstaden för")) + " " + laneTitle (lane));
    name.setColour (juce::TextButton::buttonColourId, ArmColours::raised);
    name.setColour (juce::TextButton::textColourOffId, colour);
    name.onClick = [this] {
        if (openWorkshop)
            openWorkshop (lane);
    };
    addAndMakeVisible (name);

    toggle.setButtonText (kick ? "TYST" : "FRYS");
    toggle.setTooltip (utf8 (kick ? "Tysta kicken. Den muteras aldrig av sig själv: den är ankaret."
                                  : "Lås spåret som det är. Håll FRYS och tryck NÄSTA = ARV: nya varianter som ärver det frysta."));
    toggle.setClickingTogglesState (true);
    toggle.setColour (juce::TextButton::buttonOnColourId, ArmColours::concrete);
    toggle.attach (state, fl::lid (lane, kick ? fl::pid::lane::tyst : fl::pid::lane::frys));
    addAndMakeVisible (toggle);

    if (! kick)
    {
        nasta.setTooltip (utf8 ("Ny variant av bara det här spåret, med samma känsla."));
        nasta.onClick = [this] { processor.sendCommand ({ fl::Command::nextLane, lane, processor.session.nextRandom(), 0 }); };
        addAndMakeVisible (nasta);
    }

    dice.accent = colour;
    dice.onClick = [this] { processor.session.randomizeLane (lane); };
    addAndMakeVisible (dice);
}

void LaneStrip::setView (const fl::View& v)
{
    view = v;
    repaint (area);
}

void LaneStrip::resized()
{
    name.setBounds (4, 12, 66, 28);
    for (size_t k = 0; k < knobs.size(); ++k)
        knobs[k].setBounds (74 + 40 * static_cast<int> (k), 3, 40, 46);
    toggle.setBounds (238, 15, 44, 22);
    nasta.setBounds (286, 15, 50, 22);
    dice.setBounds (341, 15, 22, 22);
    area = { 368, 3, std::max (0, getWidth() - 372), std::max (0, getHeight() - 6) };
}

LaneStrip::Hits LaneStrip::hitsFor (const fl::View& v, int laneIndex, float ax, float aw)
{
    Hits hits;
    const auto l = static_cast<size_t> (laneIndex);
    const float stepW = aw / 26.0f;
    const float x0 = ax + 0.27f * aw;
    const float frac = v.position - std::floor (v.position);
    const auto& pattern = v.patterns[l];
    const int len = std::clamp (pattern.length, 1, fl::Pattern::kMaxSteps);
    const auto q = static_cast<int> (std::floor (v.stepPos[l]));
    const float g = 0.65f * v.laneGain[l] + 0.35f;

    for (int j = -7; j <= 19; ++j)
    {
        const int s = ((q + j) % len + len) % len;
        const auto& step = pattern.steps[static_cast<size_t> (s)];
        if (! step.on)
            continue;
        const float x = x0 + (static_cast<float> (step.nudge) * 0.01f + static_cast<float> (j) - frac) * stepW;
        if (x < ax + 2.0f || x > ax + aw - 4.0f)
            continue;
        hits.hit[static_cast<size_t> (hits.count++)] = { x, step.accent ? 0.86f : step.ghost ? 0.36f
                                                                                             : 0.62f,
                                                         j >= 0 ? g : 0.35f * g, step.rev };
    }
    return hits;
}

juce::String LaneStrip::caption (const fl::Pattern& pattern)
{
    auto text = juce::String (std::max (1, pattern.length)) + sprak::tr (" steg");
    if (pattern.colour > 0.05f)
        text += sprak::tr (utf8 (" · ljusare"));
    else if (pattern.colour < -0.05f)
        text += sprak::tr (utf8 (" · mörkare"));
    return text;
}

void LaneStrip::paint (juce::Graphics& g)
{
    const auto colour = ArmColours::lane (lane);
    g.setColour (ArmColours::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 5.0f);

    const auto a = area.toFloat();
    const float ax = a.getX(), ay = a.getY(), aw = a.getWidth(), ah = a.getHeight();
    g.setColour (ArmColours::ground);
    g.fillRoundedRectangle (a, 4.0f);
    if (area.isEmpty())
        return;

    // The grid follows the 16-step bar, whatever the lane's own length.
    const float stepW = aw / 26.0f;
    const float x0 = ax + 0.27f * aw;
    const float whole = std::floor (view.position);
    const float frac = view.position - whole;
    const auto base = static_cast<int64_t> (whole);
    for (int i = -7; i <= 19; ++i)
    {
        const float x = x0 + (static_cast<float> (i) - frac) * stepW;
        if (x < ax || x > ax + aw)
            continue;
        const int64_t n = base + i;
        if (n % 16 == 0)
        {
            g.setColour (ArmColours::line2);
            g.fillRect (x, ay + 2.0f, 1.0f, ah - 4.0f);
        }
        else if (n % 4 == 0)
        {
            g.setColour (ArmColours::line.withAlpha (static_cast<juce::uint8> (0x99)));
            g.fillRect (x, ay + 8.0f, 1.0f, ah - 16.0f);
        }
    }

    const auto hits = hitsFor (view, lane, ax, aw);
    const float width = std::max (3.0f, 0.55f * stepW);
    for (int h = 0; h < hits.count; ++h)
    {
        const auto& hit = hits.hit[static_cast<size_t> (h)];
        const float bottom = ay + ah - 4.0f;
        const float top = bottom - hit.height * (ah - 8.0f);
        g.setColour (colour.withAlpha (hit.alpha));
        g.fillRoundedRectangle (hit.x, top, width, bottom - top, 1.5f);
        if (hit.rev)
        {
            g.setColour (ArmColours::ground.withAlpha (hit.alpha));
            g.fillRect (hit.x, top, width, 2.0f);
        }
    }

    const auto l = static_cast<size_t> (lane);
    g.setColour (ArmColours::text.withAlpha (std::clamp (0.6f * view.flash[l] + 0.25f, 0.0f, 1.0f)));
    g.fillRect (x0 - 1.0f, ay + 1.0f, 2.0f, ah - 2.0f);

    const auto text = area.reduced (6, 3);
    g.setFont (juce::Font (9.0f, juce::Font::bold));
    g.setColour (ArmColours::muted);
    g.drawText (caption (view.patterns[l]), text, juce::Justification::topRight, false);
    if (resting (view, lane))
    {
        g.setColour (ArmColours::muted.withAlpha (static_cast<juce::uint8> (0xcc)));
        g.drawText (sprak::tr (utf8 ("vilar (Bågen)")), text, juce::Justification::bottomRight, false);
    }

    g.setColour (colour.withAlpha (static_cast<juce::uint8> (0xb2)));
    g.fillRect (ax + 2.0f, ay + ah - 2.0f, (aw - 4.0f) * std::clamp (1.4f * view.meter[l], 0.0f, 1.0f), 2.0f);

    if (lane != fl::kKickLane && toggle.getToggleState())
    {
        g.setColour (ArmColours::concrete.withAlpha (static_cast<juce::uint8> (0xcc)));
        g.drawRoundedRectangle (a.reduced (0.5f), 4.0f, 1.4f);
    }
}
